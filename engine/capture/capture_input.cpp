// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/capture/capture_input.h"

#include <cstdarg>
#include <memory>
#include <mutex>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

#include "engine/av/error.h"
#include "engine/capture/capture_device.h"
#include "engine/capture/device_thread.h"
#include "engine/capture/screen_grabber.h"

namespace engine::capture {

namespace {

// The factory is set and read from any thread, always under this mutex.
std::mutex g_frameMutex;
CaptureFrameFactory g_frameFactory;

// Exact match on the device format's name; nullptr for any other name.
const DeviceFormat* deviceFor(const std::string& name)
{
    for (const DeviceFormat* d : {&screenCaptureFormat(), &videoCaptureFormat(), &waveCaptureFormat()})
        if (name == d->format->name)
            return d;
    return nullptr;
}

// Above this many bytes waiting for the encoder, new pictures are dropped rather than queued: a
// machine too slow to encode the screen must not fill its memory with it.
constexpr size_t kMaxQueuedBytes = size_t{256} << 20;

// The one context a task reads: the packets of every device, in the order they come. Each device is
// read on a thread of its own into the one queue; aborting the queue stops them all.
struct Group {
    // `ctx` is owned by the group and closed in its destructor. `firstStream` is the index of its
    // first stream in the group context, set in groupReadHeader.
    struct Part {
        AVFormatContext* ctx = nullptr;
        int firstStream = 0;
        std::unique_ptr<DeviceThread> thread;
    };
    io::Interrupter* interrupter = nullptr;
    DevicePackets queue; // before the parts, whose threads feed it
    std::vector<Part> parts;
    std::mutex mutex; // guards what follows
    // Device threads still reading. It is set at the first read, and the thread that brings it to
    // zero closes the queue.
    int running = 0;
    bool started = false;
    bool hasVideo = false;
    // Video packets handed to the reader; only compared with 2 when a recording finishes early.
    int videoDelivered = 0;
    // The first read failure of any device; later ones are dropped.
    std::string failure;

    // Every thread is stopped before any context is closed, so no thread reads a context being
    // freed. The message string is taken before the close, which nulls `p.ctx`.
    ~Group()
    {
        for (Part& p : parts)
            if (p.thread)
                p.thread->stop();
        for (Part& p : parts) {
            auto* said = static_cast<std::string*>(p.ctx->opaque);
            avformat_close_input(&p.ctx);
            delete said;
        }
    }

    bool closing() const { return queue.aborted(); }

    // Runs on the part's own thread until it is stopped, the device ends or a read fails.
    void readPart(Part& part)
    {
        av::PacketPtr pkt = av::makePacket();
        std::string failed;
        while (pkt && !part.thread->stopping()) {
            const int rc = av_read_frame(part.ctx, pkt.get());
            if (rc == AVERROR(EAGAIN))
                continue;
            if (rc < 0) {
                // End of stream, an interrupted read and anything during a stop are not failures.
                // The device's own words, kept through `opaque` by deviceLog, are preferred over
                // the code's text.
                if (rc != AVERROR_EOF && rc != AVERROR_EXIT && !part.thread->stopping()) {
                    std::string said = part.ctx->opaque ? *static_cast<std::string*>(part.ctx->opaque) : "";
                    failed = "Cannot read the capture input \"" + std::string(part.ctx->iformat->name) +
                             "\" (\"" + part.ctx->url + "\"): " + (said.empty() ? av::errorText(rc) : said);
                }
                break;
            }
            const bool video =
                part.ctx->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
            // Renumbers the stream into the group context's numbering.
            pkt->stream_index += part.firstStream;
            // Only pictures are dropped above the limit (256 MiB); sound is always queued.
            if (video && queue.cost() > kMaxQueuedBytes) {
                av_packet_unref(pkt.get());
                continue;
            }
            part.thread->deliver(std::move(pkt));
            pkt = av::makePacket();
        }
        // `failure` and `running` are shared by every device thread.
        std::lock_guard lock(mutex);
        if (failure.empty())
            failure = failed;
        // The last device to end ends the queue, which wakes the reader.
        if (--running == 0)
            queue.close();
    }
};

// The interrupt callback of each device context: 1 ends its blocking read. It fires when the queue
// is aborted or the task asks to stop.
int groupInterrupt(void* opaque)
{
    auto* group = static_cast<Group*>(opaque);
    if (group->closing())
        return 1;
    return group->interrupter && group->interrupter->interrupted() ? 1 : 0;
}

// The group context asks only the interrupter; its reads wait on the queue instead.
int interrupterCallback(void* opaque)
{
    auto* interrupter = static_cast<io::Interrupter*>(opaque);
    return interrupter && interrupter->interrupted() ? 1 : 0;
}

// The group context's private data. Its first member must be an AVClass pointer for FFmpeg's
// logging and options. `group` is filled in by groupReadHeader.
struct GroupState {
    const AVClass* cls = nullptr;
    Group* group = nullptr;
};

const AVClass kGroupClass = [] {
    AVClass c{};
    c.class_name = "CaptureGroup";
    c.item_name = av_default_item_name;
    c.option = nullptr;
    c.version = LIBAVUTIL_VERSION_INT;
    return c;
}();

// openCapture hands the group over in `s->opaque`. It is moved into the private data and `opaque`
// cleared, so nothing else reads it. Example: a screen with one stream then a sound input with one
// gives stream 0 with firstStream 0 and stream 1 with firstStream 1.
int groupReadHeader(AVFormatContext* s)
{
    auto* state = static_cast<GroupState*>(s->priv_data);
    state->group = static_cast<Group*>(s->opaque);
    s->opaque = nullptr;
    for (Group::Part& part : state->group->parts) {
        part.firstStream = int(s->nb_streams);
        for (unsigned i = 0; i < part.ctx->nb_streams; ++i) {
            const AVStream* from = part.ctx->streams[i];
            AVStream* st = avformat_new_stream(s, nullptr);
            if (!st || avcodec_parameters_copy(st->codecpar, from->codecpar) < 0)
                return AVERROR(ENOMEM);
            st->time_base = from->time_base;
            st->avg_frame_rate = from->avg_frame_rate;
            st->r_frame_rate = from->r_frame_rate;
            state->group->hasVideo |= from->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        }
    }
    return 0;
}

int groupReadPacket(AVFormatContext* s, AVPacket* pkt)
{
    Group& group = *static_cast<GroupState*>(s->priv_data)->group;
    std::unique_lock lock(group.mutex);
    // The devices start on the first read, not at open.
    if (!group.started) {
        // First read: the devices start delivering now, so nothing recorded before the task really
        // begins reaches the file.
        group.started = true;
        group.running = int(group.parts.size());
        // The mutex is released while threads start, since a thread that ends at once takes it at
        // the end of readPart.
        lock.unlock();
        for (Group::Part& part : group.parts)
            part.thread->start([&group, &part] { group.readPart(part); });
        lock.lock();
    }
    // The queue is waited on without the mutex, so device threads can end meanwhile.
    auto take = [&](std::chrono::milliseconds wait) {
        lock.unlock();
        const bool taken = takePacket(group.queue, pkt, wait) == Taken::Packet;
        lock.lock();
        if (taken)
            group.videoDelivered += s->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        return taken;
    };
    // When the wait for first pictures began; −1 until then.
    int64_t finishingSince = -1;
    for (;;) {
        // Queued packets go out before a failure is reported.
        if (take(std::chrono::milliseconds(0)))
            return 0;
        // The words for this are fetched with captureReadFailure.
        if (!group.failure.empty())
            return AVERROR(EIO);
        // The callback runs without the group's mutex so the device threads are not held while it
        // runs.
        lock.unlock();
        const bool stop = groupInterrupt(&group);
        lock.lock();
        if (take(std::chrono::milliseconds(0)))
            return 0; // what came meanwhile goes out first
        // Example: finishing with one picture delivered and a device still running returns
        // AVERROR_EXIT only after 2 s, from av_gettime_relative microseconds, taking packets in 50
        // ms waits meanwhile.
        if (stop) {
            // A recording finished before its first pictures waits a moment for two (the screen input
            // takes them at once when told to end; see SourceStage), so that the file has a picture.
            const bool awaitFirst = !group.closing() && group.hasVideo && group.videoDelivered < 2 &&
                                    group.interrupter && group.interrupter->finishing() && group.running > 0;
            const int64_t now = av_gettime_relative();
            if (awaitFirst && finishingSince < 0)
                finishingSince = now;
            if (!awaitFirst || now - finishingSince >= 2000000)
                return AVERROR_EXIT;
        } else if (group.running == 0) {
            // Every device has ended and the queue was empty.
            return AVERROR_EOF;
        }
        // Waits up to 50 ms for a packet, then checks everything again.
        if (take(std::chrono::milliseconds(50)))
            return 0;
    }
}

int groupReadClose(AVFormatContext* s)
{
    delete static_cast<GroupState*>(s->priv_data)->group;
    // Nulled so that captureReadFailure finds no group after the close.
    static_cast<GroupState*>(s->priv_data)->group = nullptr;
    return 0;
}

AVInputFormat makeGroupFormat()
{
    AVInputFormat f{};
    f.name = "capturegroup";
    f.long_name = "Capture devices read side by side";
    // AVFMT_NOFILE: no I/O context is opened for the "capture" URL.
    f.flags = AVFMT_NOFILE | AVFMT_NOTIMESTAMPS;
    f.priv_class = &kGroupClass;
    f.priv_data_size = sizeof(GroupState);
    f.read_header = groupReadHeader;
    f.read_packet = groupReadPacket;
    f.read_close = groupReadClose;
    return f;
}

// One record for the program; its address identifies group contexts in captureReadFailure.
const AVInputFormat kGroupFormat = makeGroupFormat();

std::string withoutLineEnd(std::string text)
{
    // Strips every trailing newline and carriage return, so CRLF endings go too.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Says which of a recording's inputs is meant, the screen, the camera or the sound, before the
// device's own names: a user who records the screen with its sound must learn which one failed.
std::string inputName(const CapturePart& part)
{
    const std::string& format = part.spec.formatName;
    const char* role = format == "screencapture" ? "the screen"
                       : format == "vfwcapture"  ? "the webcam"
                       : format == "wavecapture" ? "the sound input"
                                                 : "the capture input";
    return std::string(role) + " (\"" + format + "\", \"" + part.location + "\")";
}

// Every option value is checked against the device's table before anything opens, so that a wrong
// value is refused by name instead of as a bare "invalid argument" from the open.
bool checkOptions(const DeviceFormat& device, const CapturePart& part, AVDictionary* options,
                  std::string& error)
{
    // A scratch copy of the device's private state. Its class pointer is put first, as AVOptions
    // require, and its defaults are set, so that each value is parsed by the device's own table
    // without opening anything.
    void* probe = av_mallocz(size_t(device.privateSize));
    if (!probe) {
        error = "Out of memory";
        return false;
    }
    *static_cast<const AVClass**>(probe) = device.format->priv_class;
    av_opt_set_defaults(probe);
    bool ok = true;
    const AVDictionaryEntry* e = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX walks every entry; the walk stops at the first bad
    // one.
    while (ok && (e = av_dict_get(options, "", e, AV_DICT_IGNORE_SUFFIX))) {
        const int rc = av_opt_set(probe, e->key, e->value, 0);
        if (rc == AVERROR_OPTION_NOT_FOUND) {
            error = "The option -" + std::string(e->key) + " does not apply to " + inputName(part);
            ok = false;
        } else if (rc < 0) {
            error = "Invalid value \"" + std::string(e->value) + "\" for the option -" + e->key + " of " +
                    inputName(part);
            ok = false;
        }
    }
    // Frees the strings the options may have stored in the scratch copy before the block itself.
    av_opt_free(probe);
    av_free(probe);
    return ok;
}

AVFormatContext* openPart(const CapturePart& part, Group& group, std::string& error)
{
    const DeviceFormat* device = deviceFor(part.spec.formatName);
    if (!device) {
        error = "\"" + part.spec.formatName + "\" is not a capture input";
        return nullptr;
    }
    AVDictionary* options = nullptr;
    for (const auto& pass : part.spec.demuxerOptions)
        av_dict_set(&options, pass.name.c_str(), pass.value.c_str(), 0);
    // "-r" of an input is the device's frame rate.
    if (part.spec.frameRate && device != &waveCaptureFormat())
        av_dict_set(
            &options, "framerate",
            (std::to_string(part.spec.frameRate->num) + "/" + std::to_string(part.spec.frameRate->den))
                .c_str(),
            0);
    if (!checkOptions(*device, part, options, error)) {
        av_dict_free(&options);
        return nullptr;
    }
    // Error messages during the open land here through deviceLog. A failed open frees the context,
    // so the words must live outside it.
    std::string said;
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) {
        av_dict_free(&options);
        error = "Out of memory";
        return nullptr;
    }
    ctx->opaque = &said;
    // A device read also stops once the group's queue is aborted.
    ctx->interrupt_callback.callback = groupInterrupt;
    ctx->interrupt_callback.opaque = &group;
    ctx->flags |= AVFMT_FLAG_NOFILLIN;
    // On failure FFmpeg frees the context itself; the dictionary then holds only what no option
    // took.
    const int rc = avformat_open_input(&ctx, part.location.c_str(), device->format, &options);
    av_dict_free(&options);
    if (rc < 0) {
        said = withoutLineEnd(said);
        error = "Cannot open " + inputName(part) + ": " + (said.empty() ? av::errorText(rc) : said);
        return nullptr;
    }
    // Later messages of this device go to the part's own text, read when its reading fails.
    ctx->opaque = new std::string;
    return ctx;
}

} // namespace

bool isCaptureFormat(const std::string& formatName)
{
    return deviceFor(formatName) != nullptr;
}

bool isCaptureOption(const std::string& name)
{
    for (const DeviceFormat* d : {&screenCaptureFormat(), &videoCaptureFormat(), &waveCaptureFormat()}) {
        const AVClass* cls = d->format->priv_class;
        // Searches each device's option table by class alone, without an object.
        if (av_opt_find(&cls, name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
            return true;
    }
    return false;
}

av::InputFormatPtr openCapture(const std::vector<CapturePart>& parts, io::Interrupter* interrupter,
                               std::string& error)
{
    if (parts.empty()) {
        error = "No capture input to open";
        return nullptr;
    }
    // Until it is handed to the context, the unique_ptr owns the group. An early return destroys
    // it, which closes every part opened so far.
    auto group = std::make_unique<Group>();
    group->interrupter = interrupter;
    for (const CapturePart& part : parts) {
        AVFormatContext* ctx = openPart(part, *group, error);
        if (!ctx)
            return nullptr;
        // The thread is bound to the group's queue but starts only at the first read.
        group->parts.push_back({ctx, 0, std::make_unique<DeviceThread>(group->queue)});
    }
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) {
        error = "Out of memory";
        return nullptr;
    }
    Group* raw = group.get();
    // Carries the group to groupReadHeader.
    ctx->opaque = raw;
    ctx->interrupt_callback.callback = interrupterCallback;
    ctx->interrupt_callback.opaque = interrupter;
    ctx->flags |= AVFMT_FLAG_NOFILLIN;
    // From here the context owns the group (read_close deletes it), also when the open fails.
    group.release();
    const int rc = avformat_open_input(&ctx, "capture", &kGroupFormat, nullptr);
    if (rc < 0) {
        // The message names the first part only.
        error = "Cannot open " + inputName(parts.front()) + ": " + av::errorText(rc);
        return nullptr;
    }
    (void)raw;
    return av::InputFormatPtr(ctx);
}

std::string captureReadFailure(const AVFormatContext* ctx)
{
    // Empty for any context other than a group, or a group already closed.
    if (!ctx || ctx->iformat != &kGroupFormat)
        return {};
    Group* group = static_cast<const GroupState*>(ctx->priv_data)->group;
    if (!group)
        return {};
    // Device threads write `failure` under the same mutex.
    std::lock_guard lock(group->mutex);
    return group->failure;
}

bool screenSize(int& width, int& height, std::string& error)
{
    ScreenGrabber grabber;
    GrabArea area;
    // A grabber is connected only to learn the area; trailing newlines are cut from its error.
    if (!grabber.connect(error) || !grabber.prepare(area, error)) {
        while (!error.empty() && error.back() == '\n')
            error.pop_back();
        return false;
    }
    width = area.width;
    height = area.height;
    return true;
}

void setCaptureFrameFactory(CaptureFrameFactory factory)
{
    std::lock_guard lock(g_frameMutex);
    g_frameFactory = std::move(factory);
}

CaptureFrameFactory currentCaptureFrameFactory()
{
    std::lock_guard lock(g_frameMutex);
    // A copy is returned, so the caller uses it without holding the lock.
    return g_frameFactory;
}

void deviceLog(AVFormatContext* s, int level, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // Messages longer than 1023 characters are cut.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Passed through "%s" so that a '%' in the text is not read as a format.
    av_log(s->priv_data, level, "%s", text);
    // Each error-level message replaces the one kept before.
    if (level <= AV_LOG_ERROR && s->opaque)
        *static_cast<std::string*>(s->opaque) = withoutLineEnd(text);
}

bool readInterrupted(AVFormatContext* s)
{
    // False when the context has no interrupt callback.
    return s->interrupt_callback.callback && s->interrupt_callback.callback(s->interrupt_callback.opaque);
}

bool sleepUnlessInterrupted(AVFormatContext* s, int64_t us)
{
    // Example: 50000 µs sleeps 20000, 20000 and 10000, checking before each step and once after
    // the last.
    while (us > 0) {
        if (readInterrupted(s))
            return false;
        const int64_t step = std::min<int64_t>(us, 20000);
        av_usleep(unsigned(step));
        us -= step;
    }
    return !readInterrupted(s);
}

} // namespace engine::capture
