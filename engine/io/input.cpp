// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/io/input.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

#include "engine/av/error.h"

extern "C" {
#include <libavutil/dict.h>
}

namespace engine::io {

namespace {

// Probing reads at most this much of a file and this much media time; enough for every ordinary file,
// and a broken header cannot make it read on.
constexpr int64_t kProbeBytes = 5'000'000;
constexpr int64_t kAnalyzeMicroseconds = 5'000'000;
constexpr int kMaxStreams = 256;
// What reading the header and then the stream info may read at most. Headers can be large (the index of a
// long MP4); stream info needs about kProbeBytes of packets. A file that needs more is broken.
constexpr int64_t kHeaderReadBudget = 256'000'000;
constexpr int64_t kStreamInfoReadBudget = 32'000'000;
// The WAV readers do not trust a PCM label: they have every reader look at the sound data for MPEG audio
// or DTS under it, as long as the probe size lets them, and the MPEG audio check tries every byte. A run
// of such frames (each a few kilobytes at most) shows in the first 16 kB; past that the check finds
// nothing new and only costs most of the time a short WAV takes to load.
constexpr int64_t kPcmContentCheckBytes = 16'384;

thread_local ReadBudget* t_budget = nullptr;

using IoOpenFn = int (*)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);

// The library's own io_open, which applies the protocol whitelist; every context starts with the same one.
IoOpenFn defaultIoOpen()
{
    static const IoOpenFn fn = [] {
        AVFormatContext* probe = avformat_alloc_context();
        IoOpenFn f = probe ? probe->io_open : nullptr;
        avformat_free_context(probe);
        return f;
    }();
    return fn;
}

// Demuxers open further files (playlist entries, concatenation lists, references inside a container)
// through io_open. Only the file the user chose may ever be opened, so a playlist hidden in a media file
// cannot pull in other files.
int guardedIoOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options)
{
    if (!url || !s->url || std::strcmp(url, s->url) != 0 || (flags & AVIO_FLAG_WRITE))
        return AVERROR(EPERM);
    return defaultIoOpen()(s, pb, url, flags, options);
}

// Readers that open other files or reach the network through contexts of their own, outside io_open's
// guard, or that can only ever work by doing so. Everything else the library can read stays readable.
constexpr std::array kRefusedReaders{"concat", "hls", "dash", "imf", "lavfi", "sdp", "rtsp", "rtp", "sap"};

bool isRefusedReader(const char* name)
{
    for (const char* refused : kRefusedReaders)
        if (std::strcmp(name, refused) == 0)
            return true;
    return false;
}

// The comma list of the readers that may be used, handed to the library as its format whitelist so that
// nested contexts (which inherit it) cannot use the refused ones either.
const std::string& readerWhitelist()
{
    static const std::string list = [] {
        std::string names;
        void* it = nullptr;
        while (const AVInputFormat* f = av_demuxer_iterate(&it)) {
            if (isRefusedReader(f->name))
                continue;
            if (!names.empty())
                names += ',';
            names += f->name; // may itself be a comma list ("mov,mp4,m4a,..."), which the match accepts
        }
        return names;
    }();
    return list;
}

// Names the refused reader that the file looks like, for the message; empty when it looks like none.
std::string refusedReaderOf(const std::string& path, const std::string& url)
{
    std::ifstream in(path, std::ios::binary);
    std::string head(4096 + AVPROBE_PADDING_SIZE, '\0');
    in.read(head.data(), 4096);
    AVProbeData probe{};
    probe.filename = url.c_str();
    probe.buf = reinterpret_cast<unsigned char*>(head.data());
    probe.buf_size = static_cast<int>(in.gcount());
    const AVInputFormat* f = av_probe_input_format(&probe, 1);
    return f && isRefusedReader(f->name) ? f->name : "";
}

int interrupterCallback(void* opaque)
{
    if (static_cast<Interrupter*>(opaque)->interrupted())
        return 1;
    return t_budget && t_budget->overspent() ? 1 : 0;
}

int interruptCallback(void* opaque)
{
    const auto* abort = static_cast<const std::atomic<bool>*>(opaque);
    if (abort && abort->load(std::memory_order_relaxed))
        return 1;
    return t_budget && t_budget->overspent() ? 1 : 0;
}

std::string quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

std::string openFailureText(const std::string& path, int code)
{
    // A reader that chose the file on a weak guess and then found nothing it knows says EINVAL.
    if (code == AVERROR_INVALIDDATA || code == AVERROR(EINVAL))
        return "The file " + quoted(path) + " is damaged or not in a media format that can be read.";
    if (code == AVERROR(ENOENT))
        return "The file " + quoted(path) + " does not exist.";
    if (code == AVERROR(EACCES) || code == AVERROR(EPERM))
        return "The file " + quoted(path) + " cannot be read: permission denied.";
    if (code == AVERROR_EXIT)
        return "Opening the file " + quoted(path) + " was cancelled.";
    return "The file " + quoted(path) + " cannot be opened: " + av::errorText(code) + ".";
}

// Checks what the headers claim against the sanity limits; returns the words for the first offence.
std::string limitsOffence(const AVFormatContext& ctx)
{
    for (unsigned i = 0; i < ctx.nb_streams; ++i) {
        const AVCodecParameters& par = *ctx.streams[i]->codecpar;
        if (par.codec_type == AVMEDIA_TYPE_VIDEO) {
            const int64_t w = par.width, h = par.height;
            if (w < 0 || h < 0 || w > kMaxPictureSide || h > kMaxPictureSide || w * h > kMaxPicturePixels)
                return "its video stream #" + std::to_string(i) + " claims a picture of " +
                       std::to_string(w) + " x " + std::to_string(h) +
                       " pixels, more than the largest size accepted (" + std::to_string(kMaxPictureSide) +
                       " pixels a side, " + std::to_string(kMaxPicturePixels) + " pixels in all)";
        } else if (par.codec_type == AVMEDIA_TYPE_AUDIO) {
            const int channels = par.ch_layout.nb_channels;
            if (channels < 0 || channels > kMaxChannels)
                return "its audio stream #" + std::to_string(i) + " claims " + std::to_string(channels) +
                       " channels, more than the " + std::to_string(kMaxChannels) + " accepted";
            if (par.frame_size < 0 || par.frame_size > kMaxSamplesPerFrame)
                return "its audio stream #" + std::to_string(i) + " claims " +
                       std::to_string(par.frame_size) + " samples per frame, more than the " +
                       std::to_string(kMaxSamplesPerFrame) + " accepted";
        }
    }
    return {};
}

// What the libraries said about a refusal that their error code does not tell: a picture beyond any
// size they accept, or more streams than allowed. Empty when they said neither.
std::string loggedOffence(const av::LogCapture& log)
{
    const std::string& text = log.text();
    if (const size_t at = text.find("Picture size "); at != std::string::npos) {
        long long w = 0, h = 0;
        if (std::sscanf(text.c_str() + at, "Picture size %lldx%lld is invalid", &w, &h) == 2)
            return "it claims a picture of " + std::to_string(w) + " x " + std::to_string(h) +
                   " pixels, more than the largest size accepted (" + std::to_string(kMaxPictureSide) +
                   " pixels a side, " + std::to_string(kMaxPicturePixels) + " pixels in all)";
    }
    if (log.contains("exceeds max_streams"))
        return "it holds more than the " + std::to_string(kMaxStreams) + " streams accepted";
    return {};
}

// The readers that check PCM sound for other audio under its label.
bool checksPcmContent(const AVFormatContext& ctx)
{
    const char* name = ctx.iformat ? ctx.iformat->name : "";
    if (std::strcmp(name, "wav") != 0 && std::strcmp(name, "w64") != 0)
        return false;
    for (unsigned i = 0; i < ctx.nb_streams; ++i)
        if (ctx.streams[i]->codecpar->codec_id != AV_CODEC_ID_PCM_S16LE)
            return false;
    return ctx.nb_streams > 0;
}

struct DictGuard {
    AVDictionary* dict = nullptr;
    ~DictGuard() { av_dict_free(&dict); }
};

} // namespace

ReadBudget::ReadBudget(const AVFormatContext* ctx, int64_t bytes)
    : m_ctx(ctx), m_bytes(bytes), m_outer(t_budget)
{
    if (m_ctx && m_ctx->pb)
        m_start = m_ctx->pb->bytes_read;
    t_budget = this;
}

ReadBudget::~ReadBudget()
{
    t_budget = m_outer;
}

bool ReadBudget::overspent()
{
    if (m_exceeded)
        return true;
    if (!m_ctx || !m_ctx->pb)
        return false;
    if (m_start < 0)
        m_start = m_ctx->pb->bytes_read;
    m_exceeded = m_ctx->pb->bytes_read - m_start > m_bytes;
    return m_exceeded;
}

void limitDecoder(AVCodecContext& codec)
{
    codec.max_pixels = kMaxPicturePixels;
    codec.max_samples = kMaxSamplesPerFrame;
}

av::InputFormatPtr openInput(const std::string& path, const OpenOptions& options, std::string& error)
{
    error.clear();
    if (path.empty()) {
        error = "No input file name was given.";
        return nullptr;
    }
    // Only regular files: a FIFO or a device under a media name would block or never end.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = openFailureText(path, AVERROR(errno));
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "The name " + quoted(path) + " is a folder, not a media file.";
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "The name " + quoted(path) + " is not a regular file.";
        return nullptr;
    }
    if (st.st_size == 0) {
        error = "The file " + quoted(path) + " is empty.";
        return nullptr;
    }

    const AVInputFormat* format = nullptr;
    if (!options.formatName.empty()) {
        format = av_find_input_format(options.formatName.c_str());
        if (!format) {
            error = "The input format \"" + options.formatName + "\" asked for " + quoted(path) +
                    " is not known.";
            return nullptr;
        }
    }

    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        error = "Out of memory while opening " + quoted(path) + ".";
        return nullptr;
    }
    raw->io_open = guardedIoOpen;
    if (options.interrupter) {
        raw->interrupt_callback.callback = interrupterCallback;
        raw->interrupt_callback.opaque = options.interrupter;
    } else {
        raw->interrupt_callback.callback = interruptCallback;
        raw->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(options.abort);
    }
    raw->probesize = kProbeBytes;
    raw->max_analyze_duration = kAnalyzeMicroseconds;
    raw->max_streams = kMaxStreams;

    DictGuard dict;
    for (const auto& [key, value] : options.demuxerOptions)
        av_dict_set(&dict.dict, key.c_str(), value.c_str(), 0);
    // Set last so that no caller option can widen them.
    av_dict_set(&dict.dict, "protocol_whitelist", "file", 0);
    av_dict_set(&dict.dict, "protocol_blacklist", nullptr, 0);
    av_dict_set(&dict.dict, "format_whitelist", readerWhitelist().c_str(), 0);

    // "file:" in front makes the whole name a path: "http:x.wav" or "a:b.wav" are files in the folder.
    const std::string url = "file:" + path;
    av::LogCapture log;
    bool headerTooLong = false;
    int ret;
    {
        ReadBudget budget(raw, kHeaderReadBudget); // never touches raw after the call: it may be freed
        ret = avformat_open_input(&raw, url.c_str(), format, &dict.dict);
        headerTooLong = budget.exceeded();
    }
    if (ret < 0 && headerTooLong) {
        error = "The file " + quoted(path) + " is damaged: no readable header was found in its first " +
                std::to_string(kHeaderReadBudget / 1'000'000) + " MB.";
        return nullptr;
    }
    if (ret < 0 && !loggedOffence(log).empty()) {
        error = "The file " + quoted(path) + " is refused: " + loggedOffence(log) + ".";
        return nullptr;
    }
    if (ret < 0) { // avformat_open_input frees the context on failure
        const std::string refused =
            format ? (isRefusedReader(format->name) ? format->name : "") : refusedReaderOf(path, url);
        error = refused.empty() ? openFailureText(path, ret)
                                : "The file " + quoted(path) + " is a playlist or list of other files (" +
                                      refused + "), which cannot be read as a media file.";
        return nullptr;
    }
    av::InputFormatPtr ctx(raw);

    if (const AVDictionaryEntry* unused = av_dict_get(dict.dict, "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
        error = std::string("The input option -") + unused->key + " is not known to the " +
                ctx->iformat->name + " reader of " + quoted(path) + ".";
        return nullptr;
    }
    if (std::string offence = limitsOffence(*ctx); !offence.empty()) {
        error = "The file " + quoted(path) + " is refused: " + offence + ".";
        return nullptr;
    }

    if (checksPcmContent(*ctx))
        ctx->probesize = std::min<int64_t>(ctx->probesize, kPcmContentCheckBytes);

    // The decoders that probing opens get the same limits as every other decoder.
    std::vector<AVDictionary*> streamOptions(ctx->nb_streams, nullptr);
    const std::string maxPixels = std::to_string(kMaxPicturePixels);
    const std::string maxSamples = std::to_string(kMaxSamplesPerFrame);
    for (auto*& o : streamOptions) {
        av_dict_set(&o, "max_pixels", maxPixels.c_str(), 0);
        av_dict_set(&o, "max_samples", maxSamples.c_str(), 0);
    }
    bool streamsTooLong = false;
    {
        ReadBudget budget(ctx.get(), kStreamInfoReadBudget);
        ret = avformat_find_stream_info(ctx.get(), streamOptions.empty() ? nullptr : streamOptions.data());
        streamsTooLong = budget.exceeded();
    }
    for (auto*& o : streamOptions)
        av_dict_free(&o);
    // A picture the decoders refused to size leaves its stream without one; say why.
    bool unsized = false;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVCodecParameters& par = *ctx->streams[i]->codecpar;
        unsized |= par.codec_type == AVMEDIA_TYPE_VIDEO && (par.width <= 0 || par.height <= 0);
    }
    if (std::string offence = unsized ? loggedOffence(log) : std::string(); !offence.empty()) {
        error = "The file " + quoted(path) + " is refused: " + offence + ".";
        return nullptr;
    }
    if (streamsTooLong) { // the library may still report success with what it saw before the interruption
        error = "The file " + quoted(path) + " is damaged: its streams could not be read within its first " +
                std::to_string(kStreamInfoReadBudget / 1'000'000) + " MB.";
        return nullptr;
    }
    if (ret < 0) {
        error = ret == AVERROR_EXIT
                    ? "Reading the file " + quoted(path) + " was cancelled."
                    : "The streams of " + quoted(path) + " cannot be read: " + av::errorText(ret) + ".";
        return nullptr;
    }
    if ((options.abort && options.abort->load()) ||
        (options.interrupter && options.interrupter->interrupted())) {
        error = "Reading the file " + quoted(path) + " was cancelled.";
        return nullptr;
    }
    if (ctx->nb_streams == 0) {
        error = "The file " + quoted(path) + " holds no audio, video or subtitle streams.";
        return nullptr;
    }
    if (std::string offence = limitsOffence(*ctx); !offence.empty()) {
        error = "The file " + quoted(path) + " is refused: " + offence + ".";
        return nullptr;
    }
    return ctx;
}

} // namespace engine::io
