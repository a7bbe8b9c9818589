// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/filters/graph_text.h"

#include <gtest/gtest.h>

using namespace engine::filters;

namespace {

// Maps each node index stored in the segment to that node's name, in segment order. The segment
// index is not range-checked, so it must be below g.segments.size().
std::vector<std::string> segmentNames(const SplitGraph& g, size_t segment)
{
    std::vector<std::string> names;
    for (int id : g.segments[segment].nodes)
        names.push_back(g.nodes[size_t(id)].name);
    return names;
}

TEST(GraphSplit, CutsAChainAroundNativeStagesWhereverTheyStand)
{
    SplitGraph g;
    std::string error;
    // Both native stages come before the ordinary filters, so the segments before each native are
    // empty and all three ordinary filters fall into the third segment. There is one segment more
    // than there are natives.
    ASSERT_TRUE(splitGraph("nativeeq=10:0,nativehue=0:-20,yadif,crop=620:480:10:0,scale=640:480", g, error))
        << error;
    ASSERT_EQ(g.natives.size(), 2u);
    // A node's args keep only the text after '='. Here that is "10:0" for the first native stage.
    EXPECT_EQ(g.nodes[size_t(g.natives[0])].args, "10:0");
    EXPECT_EQ(g.nodes[size_t(g.natives[1])].name, "nativehue");
    ASSERT_EQ(g.segments.size(), 3u);
    EXPECT_TRUE(segmentNames(g, 0).empty());
    EXPECT_TRUE(segmentNames(g, 1).empty());
    EXPECT_EQ(segmentNames(g, 2), (std::vector<std::string>{"yadif", "crop", "scale"}));

    // The same SplitGraph is filled a second time, so the call must replace what the first chain
    // left. The native stage in the middle cuts vflip off from scale.
    ASSERT_TRUE(splitGraph("vflip,nativeeq=1:2,scale=320:240", g, error)) << error;
    EXPECT_EQ(segmentNames(g, 0), std::vector<std::string>{"vflip"});
    EXPECT_EQ(segmentNames(g, 1), std::vector<std::string>{"scale"});
}

TEST(GraphSplit, KeepsTheOverlaySourceWithTheOverlay)
{
    SplitGraph g;
    std::string error;
    // The C++ literal "\\\\:" puts two backslashes and a colon into the graph text. The
    // graph-level reading leaves one backslash for the filter's own option parsing.
    ASSERT_TRUE(splitGraph("movie=/tmp/a\\\\:b.png [watermark]; [in] [watermark] overlay=10:20, "
                           "nativeeq=5:5,scale=640:480 [out]",
                           g, error))
        << error;
    // The movie source is not split off from the overlay it feeds. So one native stage still gives
    // exactly two segments.
    ASSERT_EQ(g.segments.size(), 2u);
    EXPECT_EQ(segmentNames(g, 0), (std::vector<std::string>{"movie", "overlay"}));
    EXPECT_EQ(segmentNames(g, 1), std::vector<std::string>{"scale"});
    // The movie's argument lost the graph-level escape only.
    EXPECT_EQ(g.nodes[0].args, "/tmp/a\\:b.png");
    // The graph input feeds overlay's first pad, the movie its second.
    bool mainToFirstPad = false;
    // Movie is node 0 and overlay node 1. A link with from == -1 stands for the graph input.
    for (const GraphLink& l : g.segments[0].links)
        if (l.from == -1 && l.to == 1 && l.toPad == 0)
            mainToFirstPad = true;
    EXPECT_TRUE(mainToFirstPad);
}

TEST(GraphSplit, RefusesGraphsItCannotRun)
{
    // Each entry is a graph the splitter cannot run. They are: an unknown filter, a trailing
    // comma, two unconnected chains, unconnected split outputs, a native stage between labels, a
    // label cycle, an unfinished label, and a movie routed through a native stage.
    const char* bad[] = {"nosuchfilter",
                         "scale=1:2,",
                         "[a] scale=1:2 [b]; [c] vflip [d]",
                         "split [a][b]",
                         "[in] nativeeq=1:1 [x]; [x] [in2] overlay [out]",
                         "[x] null [y]; [y] null [x]",
                         "scale=1:2 [",
                         "movie=a.png [wm]; [wm] nativeeq=1:1 [w2]; [in][w2] overlay [out]"};
    for (const char* text : bad) {
        SplitGraph g;
        std::string error;
        EXPECT_FALSE(splitGraph(text, g, error)) << text;
        // A refusal alone is not enough; it must also leave a message behind.
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(FilterPathEscape, NoFileNameCanChangeTheGraph)
{
    const char* names[] = {"/tmp/plain.png",       "/tmp/it's.png",    "/tmp/a,b.png",
                           "/tmp/c:d.png",         "/tmp/[x].png",     "/tmp/semi;colon.png",
                           "/tmp/back\\slash.png", "/tmp/quote\".png", "/tmp/ lead and trail ",
                           "/tmp/eq=1.png",        "/tmp/Звук ♪.png",  "/tmp/all '\",:;[]\\= .png"};
    for (const char* name : names) {
        std::string text = "movie=" + escapeFilterPath(name) +
                           " [watermark]; [in] [watermark] overlay=1:2, "
                           "scale=320:240 [out]";
        SplitGraph g;
        std::string error;
        ASSERT_TRUE(splitGraph(text, g, error)) << name << ": " << error;
        // Three nodes means movie, overlay and scale only. Any separator leaking out of the file
        // name would add or split a node.
        ASSERT_EQ(g.nodes.size(), 3u) << name;
        EXPECT_EQ(g.nodes[0].name, "movie");
        // The filter's own (option-level) reading gives back the file name exactly.
        std::string_view args = g.nodes[0].args;
        // readToken stops at an unescaped ':' and advances args past the token. args left empty
        // proves the whole argument was that one name.
        EXPECT_EQ(readToken(args, ":"), name);
        EXPECT_TRUE(args.empty()) << name;
    }
}

} // namespace
