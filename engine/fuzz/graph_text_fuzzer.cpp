// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary text to the "-vf" graph splitter. Besides crashes, checks the shape it promises:
// one more segment than native stages, every link inside the graph, one way in and out of each segment.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/filters/graph_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The escape round trip: any name read back by the option-level reader is the name.
    const std::string escaped = engine::filters::escapeFilterPath(text);
    std::string_view graphLevel(escaped);
    std::string optionLevel = engine::filters::readToken(graphLevel, "[],;");
    std::string_view rest(optionLevel);
    if (!graphLevel.empty() || engine::filters::readToken(rest, ":") != text || !rest.empty())
        std::abort();

    engine::filters::SplitGraph graph;
    std::string error;
    if (!engine::filters::splitGraph(text, graph, error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (graph.segments.size() != graph.natives.size() + 1)
        std::abort();
    const int n = int(graph.nodes.size());
    for (const auto& segment : graph.segments) {
        int ins = 0, outs = 0;
        for (const auto& link : segment.links) {
            if (link.from < -1 || link.from >= n || link.to < -1 || link.to >= n)
                std::abort();
            ins += link.from == -1;
            outs += link.to == -1;
        }
        if (ins != 1 || outs != 1)
            std::abort();
    }
    return 0;
}
