// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading a "-vf" filter-graph text the way libavfilter's parser reads it, and cutting it into
// libavfilter segments around the engine's own stages ("nativeeq", "nativehue"), wherever they stand.
// Pure functions over text; any thread may call them.

#include <string>
#include <string_view>
#include <vector>

namespace engine::filters {

struct GraphNode {
    std::string name;
    std::string args; // graph-level escapes removed; option-level escapes kept for the filter itself
    bool hasArgs = false;
    int inputs = 1;
    int outputs = 1;
    bool native = false;
};

// A link inside one segment. from == -1: the segment's input (the task's frames or the previous
// native stage); to == -1: the segment's output (the next native stage or the encoder).
struct GraphLink {
    int from = -1;
    int fromPad = 0;
    int to = -1;
    int toPad = 0;
};

struct GraphSegment {
    std::vector<int> nodes; // indexes into SplitGraph::nodes, in text order
    std::vector<GraphLink> links;
};

// segments.size() == natives.size() + 1; natives[k] stands between segments k and k+1.
struct SplitGraph {
    std::vector<GraphNode> nodes;
    std::vector<GraphSegment> segments;
    std::vector<int> natives;
};

// Parses `text` (one input, one output, as a simple "-vf" graph) and splits it. Filter names are
// checked against this build's libavfilter. Returns false with `error` in words on any fault.
bool splitGraph(std::string_view text, SplitGraph& graph, std::string& error);

// Escapes a file path for use as a filter option value inside a filter-graph text (both the
// option level and the graph level), and so that a double quote cannot end a quoted "-vf" value:
// no file name can change the graph. Example: "movie=" + escapeFilterPath(p) + " [watermark]".
std::string escapeFilterPath(std::string_view path);

// Reads one token the way av_get_token does: skips leading blanks, stops at an unescaped,
// unquoted character of `terms`, removes escapes and quotes, trims trailing blanks.
std::string readToken(std::string_view& text, std::string_view terms);

} // namespace engine::filters
