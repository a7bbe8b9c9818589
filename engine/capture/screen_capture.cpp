// SPDX-License-Identifier: GPL-3.0-or-later
// The "screencapture" input: an area of the X11 screen at a steady frame rate.

#include <cinttypes>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/time.h>
}

#include "engine/capture/capture_device.h"
#include "engine/capture/screen_grabber.h"
#include "engine/util/rational.h"

namespace engine::capture {

namespace {

// Bits of "capture_flags"; the option's default sets all three.
constexpr int kShowFrame = 1;
constexpr int kClient = 2;
constexpr int kCursor = 4;

// The format's priv_data, filled through kOptions by field offset. Each field's type must match
// its option's type: strings are char* and flags are int.
struct ScreenState {
    const AVClass* cls;
    ScreenGrabber* grabber;
    CaptureFrame* frame;
    AVRational timeBase;
    // Example at 25 fps: the period is 40000 µs. A clock of 1,000,000 µs gives 25,000,000, and one
    // step of 1,000,000 moves the slot to 1,040,000 µs.
    int64_t timeFrame; // the next frame's time in millionths of a frame period
    int64_t timeStart;
    int started;
    int xOff, yOff;
    int cursor;
    int size;
    int width, height, bpp;
    int client;
    int showFrame;
    // Packets returned so far; the first two are not cut short by an interruption.
    int64_t delivered;
    char* inputType;
    int captureFlags;
    char* captureOffset;
    char* videoSize;
    char* framerate;
};

#define OFFSET(x) offsetof(ScreenState, x)
#define DEC AV_OPT_FLAG_DECODING_PARAM
const AVOption kOptions[] = {
    {"input_type",
     "one of {hwnd, title, desktop}, default desktop",
     OFFSET(inputType),
     AV_OPT_TYPE_STRING,
     {.str = "desktop"},
     0,
     0,
     DEC,
     nullptr},
    {"video_size",
     "A string describing frame size, such as 640x480 or hd720.",
     OFFSET(videoSize),
     AV_OPT_TYPE_STRING,
     {.str = nullptr},
     0,
     0,
     DEC,
     nullptr},
    {"framerate", nullptr, OFFSET(framerate), AV_OPT_TYPE_STRING, {.str = "ntsc"}, 0, 0, DEC, nullptr},
    {"capture_offset",
     "%d,%d: offset on x and y against the final source window",
     OFFSET(captureOffset),
     AV_OPT_TYPE_STRING,
     {.str = nullptr},
     0,
     0,
     DEC,
     nullptr},
    {"capture_flags",
     nullptr,
     OFFSET(captureFlags),
     AV_OPT_TYPE_FLAGS,
     {.i64 = kShowFrame | kClient | kCursor},
     0,
     INT_MAX,
     DEC,
     "capture_flags"},
    {"showframe", "show frame", 0, AV_OPT_TYPE_CONST, {.i64 = kShowFrame}, 0, 0, DEC, "capture_flags"},
    {"client",
     "capture client dc instead of window dc",
     0,
     AV_OPT_TYPE_CONST,
     {.i64 = kClient},
     0,
     0,
     DEC,
     "capture_flags"},
    {"cursor", "capture cursor", 0, AV_OPT_TYPE_CONST, {.i64 = kCursor}, 0, 0, DEC, "capture_flags"},
    {nullptr, nullptr, 0, AV_OPT_TYPE_INT, {.i64 = 0}, 0, 0, 0, nullptr},
};
#undef OFFSET
#undef DEC

// Gives the option table and a log name to av_opt and av_log.
const AVClass kClass = [] {
    AVClass c{};
    c.class_name = "ScreenCaptureFormat";
    c.item_name = av_default_item_name;
    c.option = kOptions;
    c.version = LIBAVUTIL_VERSION_INT;
    c.category = AV_CLASS_CATEGORY_DEVICE_VIDEO_INPUT;
    return c;
}();

// Two decimal numbers and one comma between them, nothing else.
bool parseOffset(const char* text, int& x, int& y)
{
    // errno is reset because strtol sets it only on overflow. Leading spaces before either number
    // pass, as strtol skips them. "10,20" gives (10,20), while "10", "10,", "10,20x" and "a,5" are
    // rejected. The range checks matter where long is wider than int.
    char* end = nullptr;
    errno = 0;
    const long a = strtol(text, &end, 10);
    if (end == text || *end != ',' || errno)
        return false;
    const char* second = end + 1;
    const long b = strtol(second, &end, 10);
    if (end == second || *end != '\0' || errno || a < INT_MIN || a > INT_MAX || b < INT_MIN || b > INT_MAX)
        return false;
    x = int(a);
    y = int(b);
    return true;
}

// Logs and hands back the code, so each error path is a single return.
int fail(AVFormatContext* s, const std::string& message, int code)
{
    deviceLog(s, AV_LOG_ERROR, "%s", message.c_str());
    return code;
}

void closeState(ScreenState* st)
{
    // The frame goes before the grabber, and both pointers are nulled so a second call deletes
    // nothing twice.
    delete st->frame;
    st->frame = nullptr;
    delete st->grabber;
    st->grabber = nullptr;
}

// Validates the options, connects to X, resolves the window, lets prepare() cut the area and
// choose the pixel format, then declares one raw video stream. The grabber stays in a unique_ptr
// until the end, so any early return frees it.
int readHeader(AVFormatContext* s)
{
    auto* st = static_cast<ScreenState*>(s->priv_data);
    const char* name = s->url ? s->url : "";
    const std::string type = st->inputType ? st->inputType : "";
    auto grabber = std::make_unique<ScreenGrabber>();
    GrabArea area;
    std::string error;
    // An empty input_type counts as "desktop".
    if (type != "desktop" && !type.empty() && type != "hwnd" && type != "title")
        return fail(s, "Invalid capture input type: \"" + type + "\", it should be hwnd, title or desktop\n",
                    AVERROR(EINVAL));
    if (type == "hwnd") {
        char* end = nullptr;
        // With "hwnd" the url is a decimal window id. An empty url or trailing characters fail, so
        // "0x1a" stops at the x and is rejected.
        const unsigned long id = strtoul(name, &end, 10);
        if (!*name || *end)
            return fail(
                s, "Invalid capture parameter: \"" + std::string(name) + "\", it should be a window handle\n",
                AVERROR(EINVAL));
        area.window = id;
    }
    AVRational rate{0, 1};
    // Names and numbers both parse: "ntsc" gives 30000/1001 and "25" gives 25/1.
    if (av_parse_video_rate(&rate, st->framerate ? st->framerate : "") < 0)
        return fail(
            s, "Could not parse framerate \"" + std::string(st->framerate ? st->framerate : "") + "\".\n",
            AVERROR(EINVAL));
    if (!util::positive(rate))
        return fail(s, "Invalid frame rate\n", AVERROR(EINVAL));
    // One frame period in seconds, for example 1001/30000 for ntsc.
    st->timeBase = av_inv_q(rate);
    if (st->videoSize) {
        if (av_parse_video_size(&area.width, &area.height, st->videoSize) < 0)
            return fail(s, "Couldn't parse video size.\n", AVERROR(EINVAL));
        if (area.width <= 0 || area.height <= 0)
            return fail(s, "Invalid frame size\n", AVERROR(EINVAL));
        area.sizeGiven = true;
    }
    if (st->captureOffset && !parseOffset(st->captureOffset, area.x, area.y))
        return fail(s, "Couldn't parse capture-offset.\n", AVERROR(EINVAL));
    st->showFrame = (st->captureFlags & kShowFrame) != 0;
    st->client = (st->captureFlags & kClient) != 0;
    st->cursor = (st->captureFlags & kCursor) != 0;
    area.client = st->client != 0;

    // The later window lookups and prepare() need the display connection.
    if (!grabber->connect(error))
        return fail(s, error, AVERROR(EIO));
    if (type == "title") {
        if (!grabber->findWindowByTitle(name, area.window))
            return fail(s, "Could not find window: \"" + std::string(name) + "\"\n", AVERROR(EINVAL));
    } else if (area.window && !grabber->windowExists(area.window)) {
        // Uses the same words prepare() uses for an unreachable window, so both cases read alike
        // in the log.
        return fail(s, "Couldn't get window DC (error 3)\n", AVERROR(EIO));
    }
    if (!grabber->prepare(area, error))
        return fail(s, error, error.rfind("Couldn't get window DC", 0) == 0 ? AVERROR(EIO) : AVERROR(EINVAL));
    st->xOff = area.x;
    st->yOff = area.y;
    st->width = area.width;
    st->height = area.height;
    st->bpp = grabber->bitsPerPixel();
    st->size = grabber->frameBytes();
    deviceLog(s, AV_LOG_DEBUG, "Using %s copies, size %dx%dx%d, lines of %d bytes\n",
              grabber->usesSharedMemory() ? "shared memory" : "XGetImage", st->width, st->height, st->bpp,
              grabber->lineBytes());

    AVStream* stream = avformat_new_stream(s, nullptr);
    if (!stream)
        return AVERROR(ENOMEM);
    // Microsecond time base; readPacket sets each packet's duration in these units.
    stream->time_base = AVRational{1, 1000000};
    stream->avg_frame_rate = stream->r_frame_rate = rate;
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_RAWVIDEO;
    par->width = st->width;
    par->height = st->height;
    par->format = grabber->pixelFormat();
    // Bytes per frame × 8 × frames per second, rounded. Example: a size of 1,228,800 bytes at 25
    // fps gives 245,760,000 bits per second.
    par->bit_rate = int64_t(double(st->size) * 8 * av_q2d(rate) + 0.5);
    if (st->showFrame) {
        // The frame is made only when "showframe" is set and a factory exists. It is made here, on
        // the task's thread.
        if (CaptureFrameFactory factory = currentCaptureFrameFactory()) {
            CaptureArea where;
            grabber->rootPosition(where.x, where.y);
            where.width = st->width;
            where.height = st->height;
            where.window = area.window;
            where.client = area.client;
            st->frame = factory(where).release();
        }
    }
    st->grabber = grabber.release();
    // Provisional only: the first readPacket restarts the clock, so the time between the header
    // and the first read is not counted as missed slots.
    st->timeFrame = int64_t(double(av_gettime()) / av_q2d(st->timeBase));
    if (type == "title")
        deviceLog(s, AV_LOG_INFO, "Found window %s, ", name);
    deviceLog(s, AV_LOG_INFO, "ready for capturing %ix%ix%i at (%i,%i)\n", st->width, st->height, st->bpp,
              st->xOff, st->yOff);
    return 0;
}

// Paced reading: each call moves one slot ahead, sleeps until that slot's wall time, then copies
// the screen. The call returns the packet's byte size, or an error code.
int readPacket(AVFormatContext* s, AVPacket* pkt)
{
    auto* st = static_cast<ScreenState*>(s->priv_data);
    // One frame period in microseconds; timeFrame counts millionths of it.
    const double periodUs = 1e6 * av_q2d(st->timeBase);
    auto slotUs = [&](int64_t slot) { return int64_t(double(slot) * av_q2d(st->timeBase)); };
    // The first read restarts the clock and tells the frame that capture has begun, once.
    if (!st->started) {
        st->timeFrame = int64_t(double(av_gettime()) / av_q2d(st->timeBase));
        st->timeStart = av_gettime();
        st->started = 1;
        if (st->frame)
            st->frame->started();
    }
    st->timeFrame += 1000000;
    for (;;) {
        // The slot's time in µs minus now; zero or less means the slot is due or already past.
        const int64_t delay = slotUs(st->timeFrame) - av_gettime();
        if (delay <= 0) {
            // Behind by more than a period (a slow copy, or a pause that held the read): the slots
            // that passed are skipped, never made up for with a burst of pictures.
            if (double(delay) < -periodUs) {
                // Example: with a 40000 µs period and a delay of -130000 µs, missed = 3, so three
                // slots are skipped and this picture is taken now.
                const int64_t missed = int64_t(double(-delay) / periodUs);
                st->timeFrame += missed * 1000000;
            }
            break;
        }
        // A recording ended before its first pictures still gets two at once (one stays in the file;
        // the frame-rate conversion holds back the last): a file without any would be no recording.
        if (!sleepUnlessInterrupted(s, delay)) {
            // With fewer than two pictures delivered, a sleep that does not finish still leads on
            // to a grab.
            if (st->delivered >= 2)
                return AVERROR_EXIT;
            break;
        }
    }
    // After two pictures, an interruption ends the stream even when no wait was needed.
    if (st->delivered >= 2 && readInterrupted(s))
        return AVERROR_EXIT;
    const int rc = av_new_packet(pkt, st->size);
    if (rc < 0)
        return AVERROR(EIO);
    std::string error;
    // The packet is released on failure so the caller gets no half-filled picture.
    if (!st->grabber->grab(pkt->data, error)) {
        av_packet_unref(pkt);
        deviceLog(s, AV_LOG_ERROR, "%s", error.c_str());
        return AVERROR(EIO);
    }
    if (st->cursor && !st->grabber->drawCursor(pkt->data, error)) {
        // The picture goes out without the pointer; so do the rest of the recording's.
        deviceLog(s, AV_LOG_WARNING, "%s", error.c_str());
        // Cleared so later frames skip the pointer without warning again.
        st->cursor = 0;
    }
    // Truncated to whole µs: for ntsc, 1e6 × 1001/30000 gives 33366.
    pkt->duration = int64_t(periodUs); // the stream counts microseconds
    ++st->delivered;
    // The byte count is positive, which marks success.
    return st->size;
}

int readClose(AVFormatContext* s)
{
    closeState(static_cast<ScreenState*>(s->priv_data));
    return 0;
}

int readHeaderSafely(AVFormatContext* s)
{
    // On failure the partly built state is torn down here, so a failed header leaves no grabber or
    // frame behind.
    const int rc = readHeader(s);
    if (rc < 0)
        closeState(static_cast<ScreenState*>(s->priv_data));
    return rc;
}

AVInputFormat makeFormat()
{
    AVInputFormat f{};
    f.name = "screencapture";
    f.long_name = "Screen capture using GDI";
    // AVFMT_NOFILE: the url is not opened as a file, and readHeader reads it as a window id or
    // title.
    f.flags = AVFMT_NOFILE;
    f.priv_class = &kClass;
    f.priv_data_size = sizeof(ScreenState);
    f.read_header = readHeaderSafely;
    f.read_packet = readPacket;
    f.read_close = readClose;
    return f;
}

const AVInputFormat kFormat = makeFormat();
// Pairs the format with the size of its private state.
const DeviceFormat kDevice{&kFormat, int(sizeof(ScreenState))};

} // namespace

const DeviceFormat& screenCaptureFormat()
{
    return kDevice;
}

} // namespace engine::capture
