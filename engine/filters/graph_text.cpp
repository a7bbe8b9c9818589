// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/filters/graph_text.h"

#include <algorithm>
#include <charconv>
#include <optional>

extern "C" {
#include <libavfilter/avfilter.h>
}

#include "engine/filters/native_stage.h"

namespace engine::filters {

namespace {

// The characters skipped before tokens and labels and trimmed from the end of tokens.
constexpr std::string_view kBlanks = " \n\t\r";

bool isBlank(char c)
{
    return kBlanks.find(c) != std::string_view::npos;
}

void skipBlanks(std::string_view& text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
}

// One pad waiting to be linked, as in libavfilter's parser: an output of node `node` (or, while
// node == -1, a label that no output has yet named).
struct Pending {
    // Empty for a filter's unlabelled outputs while they flow along a chain.
    std::string label;
    int node = -1;
    int pad = 0;
};

// Links output pad fromPad of node from to input pad toPad of node to; all are global node ids.
struct Edge {
    int from, fromPad, to, toPad;
};

// Removes and returns the first entry with this label. Output labels are inserted at the front of
// openOutputs, so an input label finds the most recently named output.
std::optional<Pending> takeLabel(std::vector<Pending>& list, const std::string& label)
{
    auto it = std::find_if(list.begin(), list.end(), [&](const Pending& p) { return p.label == label; });
    if (it == list.end())
        return std::nullopt;
    Pending found = *it;
    list.erase(it);
    return found;
}

// Expects text to start at '['. The label is read with readToken, so quotes and escapes are
// removed and blanks are trimmed; "[ ]" is rejected as empty.
bool readLabel(std::string_view& text, std::string& label, std::string& error)
{
    text.remove_prefix(1); // '['
    label = readToken(text, "]");
    if (label.empty()) {
        error = "A link label in the filter graph is empty";
        return false;
    }
    if (text.empty() || text.front() != ']') {
        error = "A link label in the filter graph is not closed with \"]\"";
        return false;
    }
    text.remove_prefix(1);
    return true;
}

// How many inputs and outputs a filter has. Filters whose pads depend on their options are
// accepted only where the count follows plainly from them.
bool padCounts(GraphNode& node, std::string& error)
{
    // Native stages are never looked up in libavfilter and always have one input and one output.
    if (NativeStage::isNative(node.name)) {
        node.native = true;
        node.inputs = node.outputs = 1;
        return true;
    }
    const AVFilter* filter = avfilter_get_by_name(node.name.c_str());
    if (!filter) {
        error = "No such filter: \"" + node.name + "\"";
        return false;
    }
    // Pad count 0 is the filter's inputs and 1 its outputs.
    node.inputs = int(avfilter_filter_pad_count(filter, 0));
    node.outputs = int(avfilter_filter_pad_count(filter, 1));
    if (node.name == "movie") {
        // secureMovieArgs refuses "s" and "streams", so a movie node keeps its single output.
        node.outputs = 1;
        return true;
    }
    if (node.name == "split") {
        int n = 2;
        if (node.hasArgs) {
            // The arguments must be a whole decimal number from 1 to 16: "split=3" gives 3
            // outputs, while "split=3x" fails because ptr stops before the end.
            auto [ptr, ec] = std::from_chars(node.args.data(), node.args.data() + node.args.size(), n);
            if (ec != std::errc() || ptr != node.args.data() + node.args.size() || n < 1 || n > 16) {
                error = "The filter \"split\" needs a number of outputs from 1 to 16";
                return false;
            }
        }
        node.outputs = n;
        return true;
    }
    // Other filters with dynamic pads are refused because their counts cannot be known before they
    // are created.
    if (filter->flags & (AVFILTER_FLAG_DYNAMIC_INPUTS | AVFILTER_FLAG_DYNAMIC_OUTPUTS)) {
        error = "The filter \"" + node.name + "\" cannot be used in a video filter text";
        return false;
    }
    return true;
}

// libavfilter's graph parser, over our own nodes: the same label and chain rules, so the links
// found here are the links libavfilter would make from the same text.
bool parseGraph(std::string_view text, std::vector<GraphNode>& nodes, std::vector<Edge>& edges,
                std::vector<Pending>& openInputs, std::vector<Pending>& openOutputs, std::string& error)
{
    // current holds the pads waiting to be connected along a chain: the previous filter's outputs
    // that received no label.
    std::vector<Pending> current;
    char chr = 0;
    do {
        skipBlanks(text);
        // Labels before a filter: its inputs, then the previous filter's unlabelled outputs.
        std::vector<Pending> parsed;
        int pad = 0;
        while (!text.empty() && text.front() == '[') {
            std::string label;
            if (!readLabel(text, label, error))
                return false;
            // A label that an earlier output already named links to it directly; otherwise the
            // label waits for a later output, and pad here is unused because the input loop below
            // sets the pad.
            if (auto match = takeLabel(openOutputs, label))
                parsed.push_back(*match);
            else
                parsed.push_back({label, -1, pad});
            skipBlanks(text);
            ++pad;
        }
        // For "scale=640:360,[logo]overlay", overlay's pad 0 is [logo] and pad 1 is the output of
        // scale.
        parsed.insert(parsed.end(), current.begin(), current.end());
        current = std::move(parsed);

        GraphNode node;
        // The name ends at '=', ',', ';' or '[', so "scale[a]" names scale and leaves the label to
        // be read as an output.
        node.name = readToken(text, "=,;[");
        if (node.name.empty()) {
            error = "A filter name is missing in the filter graph";
            return false;
        }
        if (!text.empty() && text.front() == '=') {
            text.remove_prefix(1);
            // The arguments end at brackets, ',' or ';' outside quotes and escapes; readToken
            // removes the graph-level escapes.
            node.args = readToken(text, "[],;");
            node.hasArgs = true;
        }
        if (!padCounts(node, error))
            return false;
        if (nodes.size() >= 256) {
            error = "The filter graph has too many filters";
            return false;
        }
        const int id = int(nodes.size());
        nodes.push_back(node);

        // When nothing is pending, in keeps node -1 and an empty label and becomes an unlabelled
        // open input; this is how the first filter of "scale=640:360" receives the graph's main
        // input.
        for (int p = 0; p < node.inputs; ++p) {
            Pending in;
            if (!current.empty()) {
                in = current.front();
                current.erase(current.begin());
            }
            if (in.node >= 0)
                edges.push_back({in.node, in.pad, id, p});
            else
                openInputs.push_back({in.label, id, p});
        }
        // Pads left over mean more inputs were given than the filter has.
        if (!current.empty()) {
            error = "Too many inputs specified for the \"" + node.name + "\" filter";
            return false;
        }
        for (int p = 0; p < node.outputs; ++p)
            current.push_back({"", id, p});

        skipBlanks(text);
        // Output labels are given to the pending outputs in order. A label already waiting as an
        // input makes an edge; otherwise it is stored at the front of openOutputs.
        while (!text.empty() && text.front() == '[') {
            std::string label;
            if (!readLabel(text, label, error))
                return false;
            if (current.empty()) {
                error = "No output pad can be associated to link label \"" + label + "\"";
                return false;
            }
            Pending out = current.front();
            current.erase(current.begin());
            if (auto match = takeLabel(openInputs, label))
                edges.push_back({out.node, out.pad, match->node, match->pad});
            else
                openOutputs.insert(openOutputs.begin(), {label, out.node, out.pad});
            skipBlanks(text);
        }
        skipBlanks(text);
        chr = text.empty() ? 0 : text.front();
        if (chr)
            text.remove_prefix(1);
        // ';' ends a chain, so its unlabelled outputs become open outputs; after ',' they stay in
        // current and feed the next filter.
        if (chr == ';') {
            openOutputs.insert(openOutputs.end(), current.begin(), current.end());
            current.clear();
        }
    } while (chr == ',' || chr == ';');
    // Any character other than ',' or ';' after a filter stops the parse, and the rest of the text
    // is quoted in the message.
    if (chr) {
        error = "Unable to read the filter graph from \"" + std::string(1, chr) + std::string(text) + "\"";
        return false;
    }
    openOutputs.insert(openOutputs.end(), current.begin(), current.end());
    return true;
}

} // namespace

std::string readToken(std::string_view& text, std::string_view terms)
{
    skipBlanks(text);
    std::string out;
    size_t end = 0; // characters up to here are protected from trimming
    size_t i = 0;
    while (i < text.size() && terms.find(text[i]) == std::string_view::npos) {
        char c = text[i++];
        if (c == '\\' && i < text.size()) {
            out += text[i++];
            end = out.size();
        } else if (c == '\'') {
            // Quoted text is copied without escapes up to the closing quote; when the quote is
            // never closed, end does not move.
            while (i < text.size() && text[i] != '\'')
                out += text[i++];
            if (i < text.size()) {
                ++i;
                end = out.size();
            }
        } else {
            out += c;
        }
    }
    while (out.size() > end && isBlank(out.back()))
        out.pop_back();
    // The text is left at the terminator, which callers remove themselves.
    text.remove_prefix(i);
    return out;
}

bool splitGraph(std::string_view text, SplitGraph& graph, std::string& error)
{
    graph = {};
    std::vector<Edge> edges;
    std::vector<Pending> openInputs, openOutputs;
    if (!parseGraph(text, graph.nodes, edges, openInputs, openOutputs, error))
        return false;
    // An unconnected label also counts here: "split[a][b]" leaves two open outputs and is refused.
    if (openInputs.size() != 1 || openOutputs.size() != 1) {
        error = "The video filter graph must have exactly one input and one output (it has " +
                std::to_string(openInputs.size()) + " and " + std::to_string(openOutputs.size()) + ")";
        return false;
    }
    const int n = int(graph.nodes.size());
    // Order the nodes so that every edge goes forward; a loop cannot be split or run.
    std::vector<int> indegree(size_t(n), 0), order;
    for (const Edge& e : edges)
        ++indegree[size_t(e.to)];
    for (int i = 0; i < n; ++i)
        if (indegree[size_t(i)] == 0)
            order.push_back(i);
    for (size_t k = 0; k < order.size(); ++k)
        for (const Edge& e : edges)
            if (e.from == order[k] && --indegree[size_t(e.to)] == 0)
                order.push_back(e.to);
    // Nodes that never reach in-degree 0 lie on a cycle.
    if (int(order.size()) != n) {
        error = "The filter graph has a loop";
        return false;
    }
    // A node's segment is the number of native stages on the way from the graph's input; nodes
    // the input does not reach (a "movie" source) join the segment of the node they feed.
    std::vector<int> seg(size_t(n), -1);
    // Segments are counted with max along every path, so "scale,nativeeq,hue" puts scale and
    // nativeeq in 0 and hue in 1.
    seg[size_t(openInputs[0].node)] = 0;
    for (int id : order) {
        for (const Edge& e : edges)
            if (e.to == id && seg[size_t(e.from)] >= 0)
                seg[size_t(id)] = std::max(seg[size_t(id)], seg[size_t(e.from)] +
                                                                (graph.nodes[size_t(e.from)].native ? 1 : 0));
    }
    // The walk runs in reverse order so a consumer is placed before its unreached producer: in
    // "movie=...[wm];[in][wm]overlay" movie takes overlay's segment, and a node that feeds nothing
    // placed falls back to 0.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        int id = *it;
        if (seg[size_t(id)] >= 0)
            continue;
        for (const Edge& e : edges)
            if (e.from == id && seg[size_t(e.to)] >= 0)
                seg[size_t(id)] = seg[size_t(e.to)];
        if (seg[size_t(id)] < 0)
            seg[size_t(id)] = 0;
    }
    for (int id : order)
        if (graph.nodes[size_t(id)].native)
            graph.natives.push_back(id);
    std::sort(graph.natives.begin(), graph.natives.end(),
              [&](int a, int b) { return seg[size_t(a)] < seg[size_t(b)]; });
    // Two native stages on parallel branches get the same count, and one of them then fails this
    // check.
    for (size_t k = 0; k < graph.natives.size(); ++k)
        if (seg[size_t(graph.natives[k])] != int(k)) {
            error =
                "The stages \"nativeeq\" and \"nativehue\" must stand one after another on the main chain";
            return false;
        }
    graph.segments.resize(graph.natives.size() + 1);
    for (int id = 0; id < n; ++id)
        if (!graph.nodes[size_t(id)].native)
            graph.segments[size_t(seg[size_t(id)])].nodes.push_back(id);

    // These count each native stage's links, which are checked below to be exactly one in and one
    // out.
    std::vector<int> nativeIn(size_t(n), 0), nativeOut(size_t(n), 0);
    auto link = [&](int segment, GraphLink l) { graph.segments[size_t(segment)].links.push_back(l); };
    const Pending& in = openInputs[0];
    const Pending& out = openOutputs[0];
    // When the graph's input goes straight into a native stage, segment 0 is a plain
    // source-to-sink link.
    if (graph.nodes[size_t(in.node)].native)
        ++nativeIn[size_t(in.node)], link(0, {-1, 0, -1, 0});
    else
        link(0, {-1, 0, in.node, in.pad});
    const int last = int(graph.natives.size());
    if (graph.nodes[size_t(out.node)].native) {
        ++nativeOut[size_t(out.node)];
        if (seg[size_t(out.node)] + 1 != last) {
            error = "The filter graph's output must follow its last native stage";
            return false;
        }
        link(last, {-1, 0, -1, 0});
    } else {
        if (seg[size_t(out.node)] != last) {
            error = "The filter graph's output must follow its last native stage";
            return false;
        }
        link(last, {out.node, out.pad, -1, 0});
    }
    // A native stage's output must land in the next segment and any other edge must stay within
    // its segment. In "split[a][b];[a]nativeeq[c];[b][c]overlay", split is in 0 and overlay in 1,
    // so the edge from split to overlay is refused.
    for (const Edge& e : edges) {
        const bool fromNative = graph.nodes[size_t(e.from)].native;
        const bool toNative = graph.nodes[size_t(e.to)].native;
        const int sFrom = seg[size_t(e.from)] + (fromNative ? 1 : 0);
        const int sTo = seg[size_t(e.to)];
        if (sFrom != sTo) {
            error = "The filter graph cannot be cut around its native stages";
            return false;
        }
        if (fromNative)
            ++nativeOut[size_t(e.from)];
        if (toNative)
            ++nativeIn[size_t(e.to)];
        // Endpoints on a native stage become -1, that is, the segment's source or sink.
        link(sTo, {fromNative ? -1 : e.from, fromNative ? 0 : e.fromPad, toNative ? -1 : e.to,
                   toNative ? 0 : e.toPad});
    }
    for (int id : graph.natives)
        if (nativeIn[size_t(id)] != 1 || nativeOut[size_t(id)] != 1) {
            error = "The stage \"" + graph.nodes[size_t(id)].name + "\" must have one input and one output";
            return false;
        }
    return true;
}

// Two passes: "a:b" becomes "a\:b" at the option level and then "a\\:b" at the graph level.
// readToken turns that back into "a\:b", and the filter's option parser reads "a:b".
std::string escapeFilterPath(std::string_view path)
{
    // Option level: the filter reads "\" "'" ":" as syntax; "=" could make the value look like a key.
    std::string level1;
    for (char c : path) {
        if (c == '\\' || c == '\'' || c == ':' || c == '=' || isBlank(c))
            level1 += '\\';
        level1 += c;
    }
    // Graph level: "[" "]" "," ";" end or label a filter; the double quote would end a quoted "-vf".
    std::string level2;
    for (char c : level1) {
        if (c == '\\' || c == '\'' || c == '[' || c == ']' || c == ',' || c == ';' || c == '"' || isBlank(c))
            level2 += '\\';
        level2 += c;
    }
    return level2;
}

} // namespace engine::filters
