// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/filters/graph.h"

#include <algorithm>
#include <filesystem>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

#include "engine/av/error.h"
#include "engine/io/input.h"
#include "engine/util/rational.h"

namespace engine::filters {

namespace {

// Formats a rational as libavfilter option text, for example {1, 25} becomes "1/25".
std::string rational(AVRational q)
{
    return std::to_string(q.num) + "/" + std::to_string(q.den);
}

// Characters that may form an option key; a run of them directly followed by '=' is read as a key,
// so "logo.png:loop=0" yields a keyless "logo.png" (the scan stops at ':') and then the key
// "loop".
bool isKeyChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '/';
}

// Option-level escape, the inner half of escapeFilterPath(): the graph level is never re-read here
// because filters are created from their option texts directly.
std::string escapeOption(const std::string& value)
{
    std::string out;
    // Puts a backslash before each character the option parser reads as syntax or as a blank, so
    // "a:b" becomes "a\:b" and stays one value.
    for (char c : value) {
        if (c == '\\' || c == '\'' || c == ':' || c == '=' || c == ' ' || c == '\t' || c == '\n' || c == '\r')
            out += '\\';
        out += c;
    }
    return out;
}

// Formats that read other files or URLs named inside the file.
bool opensOtherFiles(const std::string& format)
{
    // Compared against the first name of the probed format, so an alias list is cut to its first
    // entry before the lookup.
    static const char* const names[] = {
        "hls",    "applehttp",          "dash",     "concat", "ffconcat", "imf", "tee",
        "image2", "webm_dash_manifest", "mpegdash", "sdp",    "rtsp"};
    for (const char* name : names)
        if (format == name)
            return true;
    return false;
}

} // namespace

// Walks the colon-separated options; the first keyless token becomes the file name and any later
// keyless one is rejected. Keys that would choose the demuxer, its options, the size or the
// streams are refused, and every other option is re-escaped and kept. The file is then probed
// through io::openInput to learn its real format.
std::string secureMovieArgs(const std::string& args, std::string& error)
{
    std::string_view rest(args);
    std::string file;
    std::string kept;
    // Counts keyless tokens; only the first may stand without a key.
    int positional = 0;
    while (!rest.empty()) {
        size_t k = 0;
        while (k < rest.size() && isKeyChar(rest[k]))
            ++k;
        std::string key;
        // A key needs at least one key character and an '=' right after it; otherwise the whole
        // token, '=' included, is read as a value.
        if (k > 0 && k < rest.size() && rest[k] == '=') {
            key = std::string(rest.substr(0, k));
            rest.remove_prefix(k + 1);
        }
        // readToken removes quotes and escapes, so the value is raw here and has to be escaped
        // again before it is kept.
        std::string value = readToken(rest, ":");
        if (!rest.empty())
            rest.remove_prefix(1); // ':'
        if (key.empty()) {
            if (positional++ != 0) {
                error = "The filter \"movie\" takes options after its file name only as key=value";
                return {};
            }
            key = "filename";
        }
        if (key == "filename") {
            file = value;
        } else if (key == "f" || key == "format_name" || key == "format_opts" || key == "s" ||
                   key == "streams") {
            error = "The option \"" + key + "\" of the filter \"movie\" is not supported";
            return {};
        } else {
            kept += ":" + key + "=" + escapeOption(value);
        }
    }
    if (file.empty()) {
        error = "The filter \"movie\" needs a file name";
        return {};
    }
    std::string openError;
    io::OpenOptions options;
    // Probing opens the file with default options, so the format checked below is the one the
    // demuxer actually detects rather than one the text claims.
    av::InputFormatPtr probe = io::openInput(file, options, openError);
    if (!probe) {
        error = "The overlay picture cannot be read: " + openError;
        return {};
    }
    // A demuxer's name can be a comma-separated list of aliases, for example
    // "mov,mp4,m4a,3gp,3g2,mj2", which is cut to "mov".
    std::string format = probe->iformat->name;
    if (auto comma = format.find(','); comma != std::string::npos)
        format.resize(comma);
    // image2 is allowed only when the file name has no '%', because a '%' pattern makes image2
    // read a numbered series of other files.
    if (opensOtherFiles(format) && !(format == "image2" && file.find('%') == std::string::npos)) {
        error = "The overlay file \"" + file + "\" is not a picture or video file";
        return {};
    }
    std::error_code ec;
    // The "file:" prefix makes the filter open the name as a local file, and format_name pins the
    // probed demuxer. For "logo.png:loop=0" the result has the shape
    // "filename=file\:/abs/logo.png:format_name=<probed>:loop=0".
    std::string absolute = std::filesystem::absolute(file, ec).string();
    return "filename=" + escapeOption("file:" + absolute) + ":format_name=" + escapeOption(format) + kept;
}

VideoChain::VideoChain() = default;
VideoChain::~VideoChain() = default;

bool VideoChain::init(const std::string& text, const VideoParams& input, const ChainOutput& output,
                      std::string& error)
{
    // Both lists are cleared so that a second init rebuilds everything from scratch.
    m_segments.clear();
    m_natives.clear();
    // With no text there is one segment holding a single source-to-sink link, so frames get only
    // the output's rate, size and format steps.
    if (text.empty()) {
        m_split = {};
        m_split.segments.resize(1);
        m_split.segments[0].links.push_back({-1, 0, -1, 0});
    } else if (!splitGraph(text, m_split, error)) {
        return false;
    }
    // Stages are created in the order of m_split.natives, so m_natives[k] sits between segments k
    // and k+1, which feed() relies on.
    for (int id : m_split.natives) {
        const GraphNode& node = m_split.nodes[size_t(id)];
        auto stage = NativeStage::create(node.name, node.args, error);
        if (!stage)
            return false;
        m_natives.push_back(std::move(stage));
    }
    // Each segment is built for what the previous segment's sink delivers, so a scale in segment 0
    // changes the size that segment 1's source expects.
    VideoParams params = input;
    m_segments.resize(m_split.segments.size());
    for (size_t i = 0; i < m_segments.size(); ++i) {
        if (!buildSegment(i, params, output, error))
            return false;
        const Segment& seg = m_segments[i];
        params.width = av_buffersink_get_w(seg.sink);
        params.height = av_buffersink_get_h(seg.sink);
        params.format = AVPixelFormat(av_buffersink_get_format(seg.sink));
        params.sampleAspect = av_buffersink_get_sample_aspect_ratio(seg.sink);
        params.timeBase = av_buffersink_get_time_base(seg.sink);
        // The rate is replaced only when the sink reports a positive one; otherwise the earlier
        // rate carries on.
        if (const std::optional<AVRational> rate = util::positive(av_buffersink_get_frame_rate(seg.sink)))
            params.frameRate = *rate;
    }
    // After the last segment, params describes the frames the encoder receives.
    m_output = params;
    return true;
}

bool VideoChain::buildSegment(size_t index, const VideoParams& in, const ChainOutput& out, std::string& error)
{
    Segment& seg = m_segments[index];
    // Kept so that feed() can work out where the last frame ends in this segment's time base.
    seg.timeBase = in.timeBase;
    seg.frameRate = in.frameRate;
    seg.endPts = AV_NOPTS_VALUE;
    seg.graph.reset(avfilter_graph_alloc());
    if (!seg.graph) {
        error = "Out of memory while building the video filters";
        return false;
    }
    AVFilterGraph* g = seg.graph.get();
    g->nb_threads = out.threads;
    // Scalers that libavfilter inserts for format conversion use bicubic scaling.
    av_opt_set(g, "scale_sws_opts", "flags=bicubic", 0);
    // An rc of 0 means there is no libav error text to add, only the message.
    auto fail = [&](const std::string& what, int rc) {
        error = what + (rc < 0 ? ": " + av::errorText(rc) : std::string());
        return false;
    };
    // A sample aspect that util::positive does not accept falls back to 1:1.
    const AVRational sar = util::positive(in.sampleAspect).value_or(AVRational{1, 1});
    // The pixel format is passed as its integer enum value, for example
    // "video_size=1920x1080:pix_fmt=0:time_base=1/25:pixel_aspect=1/1".
    std::string srcArgs = "video_size=" + std::to_string(in.width) + "x" + std::to_string(in.height) +
                          ":pix_fmt=" + std::to_string(int(in.format)) +
                          ":time_base=" + rational(in.timeBase) + ":pixel_aspect=" + rational(sar);
    if (util::positive(in.frameRate))
        srcArgs += ":frame_rate=" + rational(in.frameRate);
    int rc = avfilter_graph_create_filter(&seg.source, avfilter_get_by_name("buffer"), "in", srcArgs.c_str(),
                                          nullptr, g);
    if (rc < 0)
        return fail("Cannot create the video filter input", rc);

    // The sink is allocated but not yet initialised, so that pix_fmts can be set before
    // avfilter_init_str.
    seg.sink = avfilter_graph_alloc_filter(g, avfilter_get_by_name("buffersink"), "out");
    if (!seg.sink)
        return fail("Cannot create the video filter output", 0);
    const bool last = index + 1 == m_segments.size();
    // A segment that is not last feeds a native stage and is limited to the formats it accepts;
    // the last one is limited to the encoder's formats, and an empty list leaves the format open.
    std::vector<AVPixelFormat> formats = last ? out.formats : NativeStage::acceptedFormats();
    if (!formats.empty()) {
        // av_opt_set_int_list reads the list up to this terminator.
        formats.push_back(AV_PIX_FMT_NONE);
        rc = av_opt_set_int_list(seg.sink, "pix_fmts", formats.data(), AV_PIX_FMT_NONE,
                                 AV_OPT_SEARCH_CHILDREN);
        if (rc < 0)
            return fail("Cannot set the video filter output formats", rc);
    }
    if ((rc = avfilter_init_str(seg.sink, nullptr)) < 0)
        return fail("Cannot create the video filter output", rc);

    // Indexed by global node id; only this segment's ids are filled in, and links index the vector
    // by those ids.
    std::vector<AVFilterContext*> contexts(m_split.nodes.size(), nullptr);
    for (int id : m_split.segments[index].nodes) {
        const GraphNode& node = m_split.nodes[size_t(id)];
        std::string args = node.args;
        if (node.name == "movie" || node.name == "amovie") {
            args = secureMovieArgs(node.args, error);
            // An empty result means secureMovieArgs has already set the error.
            if (args.empty())
                return false;
        }
        // The node id keeps instance names unique when a filter appears twice.
        std::string instance = node.name + "_" + std::to_string(id);
        rc =
            avfilter_graph_create_filter(&contexts[size_t(id)], avfilter_get_by_name(node.name.c_str()),
                                         instance.c_str(), node.hasArgs ? args.c_str() : nullptr, nullptr, g);
        if (rc < 0)
            return fail("Cannot set up the video filter \"" + node.name + "\" with \"" + node.args + "\"",
                        rc);
        // splitGraph computed its links from padCounts' numbers; if the created filter disagrees
        // (for example split=3 with other than 3 outputs), those links would point at the wrong
        // pads.
        if (int(contexts[size_t(id)]->nb_inputs) != node.inputs ||
            int(contexts[size_t(id)]->nb_outputs) != node.outputs)
            return fail(
                "The video filter \"" + node.name + "\" has an unexpected number of inputs or outputs", 0);
    }
    // The output's own needs come after the text's filters: constant rate, then size.
    AVFilterContext* tail = seg.sink;
    // Filled with fps first and scale second, then walked in reverse: scale is linked to the sink,
    // then fps to scale, and tail ends at fps, so the text's output runs through fps, then scale,
    // then the sink.
    std::vector<std::pair<const char*, std::string>> extra;
    if (last && out.frameRate)
        extra.emplace_back("fps", "fps=" + rational(*out.frameRate));
    if (last && out.width > 0 && out.height > 0)
        extra.emplace_back("scale", std::to_string(out.width) + ":" + std::to_string(out.height));
    for (auto it = extra.rbegin(); it != extra.rend(); ++it) {
        AVFilterContext* ctx = nullptr;
        rc = avfilter_graph_create_filter(&ctx, avfilter_get_by_name(it->first), nullptr, it->second.c_str(),
                                          nullptr, g);
        if (rc < 0 || (rc = avfilter_link(ctx, 0, tail, 0)) < 0)
            return fail(std::string("Cannot set up the video filter \"") + it->first + "\"", rc);
        tail = ctx;
    }
    for (const GraphLink& link : m_split.segments[index].links) {
        // -1 stands for this segment's buffer source on the input side and for tail on the output
        // side.
        AVFilterContext* from = link.from < 0 ? seg.source : contexts[size_t(link.from)];
        AVFilterContext* to = link.to < 0 ? tail : contexts[size_t(link.to)];
        if ((rc = avfilter_link(from, unsigned(link.fromPad), to, unsigned(link.toPad))) < 0)
            return fail("Cannot link the video filters", rc);
    }
    // Configuring negotiates formats and sizes across the graph and adds conversion filters where
    // needed.
    if ((rc = avfilter_graph_config(g, nullptr)) < 0)
        return fail("Cannot configure the video filters", rc);
    return true;
}

bool VideoChain::send(AVFrame* frame, const std::function<bool(AVFrame&)>& emit, std::string& error)
{
    // Every frame enters at segment 0; feed() carries it through the later segments.
    return feed(0, frame, emit, error);
}

// Pushes one frame or the end into segment index, then drains its sink. Each drained frame is
// emitted when index is the last segment, or else passed through native stage index and fed into
// the next segment by recursion.
bool VideoChain::feed(size_t index, AVFrame* frame, const std::function<bool(AVFrame&)>& emit,
                      std::string& error)
{
    Segment& seg = m_segments[index];
    int rc = 0;
    if (frame) {
        if (frame->pts != AV_NOPTS_VALUE) {
            // A frame's own duration is in its stream's time base, which the chain does not know;
            // the last picture lasts one period of the input's rate.
            const int64_t duration = util::framePeriod(seg.frameRate, seg.timeBase).value_or(0);
            const int64_t end = frame->pts + std::max<int64_t>(duration, 0);
            if (seg.endPts == AV_NOPTS_VALUE || end > seg.endPts)
                seg.endPts = end;
        }
        // KEEP_REF leaves the caller's reference in place; the source takes a reference of its
        // own.
        rc = av_buffersrc_add_frame_flags(seg.source, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    } else if (seg.endPts != AV_NOPTS_VALUE) {
        rc = av_buffersrc_close(seg.source, seg.endPts, AV_BUFFERSRC_FLAG_PUSH);
    } else {
        // When no timestamp was ever seen, the end is signalled without an end time.
        rc = av_buffersrc_add_frame_flags(seg.source, nullptr, 0);
    }
    if (rc < 0) {
        error = "The video filters refused a frame: " + av::errorText(rc);
        return false;
    }
    // One frame is reused for every drained output and unreferenced after each.
    av::FramePtr out = av::makeFrame();
    for (;;) {
        rc = av_buffersink_get_frame(seg.sink, out.get());
        // EAGAIN means the segment needs more input before it can give more output.
        if (rc == AVERROR(EAGAIN))
            return true;
        if (rc == AVERROR_EOF)
            return index + 1 == m_segments.size() || feed(index + 1, nullptr, emit, error);
        if (rc < 0) {
            error = "The video filters failed: " + av::errorText(rc);
            return false;
        }
        bool go = true;
        if (index + 1 == m_segments.size()) {
            go = emit(*out);
        } else {
            // The native stage works in place, and the sink's frame may share buffers with other
            // filters, so it gets a private copy when needed.
            if ((rc = av_frame_make_writable(out.get())) < 0) {
                error = "Out of memory in the video filters";
                return false;
            }
            m_natives[index]->process(*out);
            // The next segment keeps its own reference (KEEP_REF), so out is still owned here and
            // is unreferenced below.
            go = feed(index + 1, out.get(), emit, error);
        }
        av_frame_unref(out.get());
        // Stops on an error further down or when emit asks to stop.
        if (!go)
            return false;
    }
}

} // namespace engine::filters
