// SPDX-License-Identifier: GPL-3.0-or-later
// The "vfwcapture" input: a camera through V4L2 (/dev/video0 to /dev/video9). A thread of its own
// takes the driver's frames as they come and drops some once the engine falls behind, so that the
// driver never waits for us.

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/time.h>
}

#include "engine/capture/capture_device.h"
#include "engine/capture/device_thread.h"
#include "engine/util/rational.h"

namespace engine::capture {

namespace {

// Device nodes /dev/video0 through /dev/video9 are probed; an index outside 0 to kDevices-1 is
// never opened.
constexpr int kDevices = 10;
// Number of memory-mapped buffers asked of the driver with VIDIOC_REQBUFS; the driver may grant
// another count, and the mapping vector is sized to what it returns.
constexpr int kBuffers = 4;

// One driver buffer mapped into this process; start stays MAP_FAILED until mmap succeeds, which is
// how closeState tells which entries to unmap.
struct Mapped {
    void* start = MAP_FAILED;
    size_t length = 0;
};

// The driver's frames on their way to the reader. The thread is declared last: it stops first.
struct VideoShared {
    DevicePackets packets;
    DeviceThread thread{packets};
};

// Private data of the input, allocated by the library at priv_data_size bytes; cls comes first, as
// AVOptions need, and videoSize and framerate are filled from kOptions.
struct VideoState {
    const AVClass* cls;
    // The camera's descriptor; -1 while none is open.
    int fd;
    VideoShared* shared;
    // Heap-owned mappings indexed by the driver's buffer index.
    std::vector<Mapped>* buffers;
    // Counts every dequeued frame, kept or dropped; its value modulo 4 picks the drop threshold in
    // capture().
    int64_t frameNum;
    // Copied from max_picture_buffer; zero or less turns dropping off, because fullness is then
    // taken as 0.
    int64_t bufferLimit;
    char* videoSize;
    char* framerate;
};

#define OFFSET(x) offsetof(VideoState, x)
#define DEC AV_OPT_FLAG_DECODING_PARAM
// Without video_size the driver's current size is kept; framerate defaults to "ntsc", which
// av_parse_video_rate reads as 30000/1001.
const AVOption kOptions[] = {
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
    {nullptr, nullptr, 0, AV_OPT_TYPE_INT, {.i64 = 0}, 0, 0, 0, nullptr},
};
#undef OFFSET
#undef DEC

const AVClass kClass = [] {
    AVClass c{};
    c.class_name = "VFW indev";
    c.item_name = av_default_item_name;
    c.option = kOptions;
    c.version = LIBAVUTIL_VERSION_INT;
    c.category = AV_CLASS_CATEGORY_DEVICE_VIDEO_INPUT;
    return c;
}();

// Repeats an ioctl that a signal interrupted (EINTR); any other failure returns -1 with errno left
// for the caller.
int ioctlRetry(int fd, unsigned long request, void* arg)
{
    int rc;
    do
        rc = ioctl(fd, request, arg);
    while (rc < 0 && errno == EINTR);
    return rc;
}

// A device node that answers as a video capture device; -1 otherwise.
int openCamera(int index, v4l2_capability& caps)
{
    const std::string path = "/dev/video" + std::to_string(index);
    // O_NONBLOCK makes VIDIOC_DQBUF return at once when no frame is ready, which is why capture()
    // polls the descriptor before it dequeues.
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    memset(&caps, 0, sizeof caps);
    const uint32_t wanted = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    // When V4L2_CAP_DEVICE_CAPS is set, device_caps describes this node alone, so it is tested
    // instead of the whole device's capabilities; both capture and streaming I/O must be present.
    if (ioctlRetry(fd, VIDIOC_QUERYCAP, &caps) < 0 ||
        ((caps.capabilities & V4L2_CAP_DEVICE_CAPS ? caps.device_caps : caps.capabilities) & wanted) !=
            wanted) {
        close(fd);
        return -1;
    }
    return fd;
}

void listCameras(void* log, int level)
{
    for (int i = 0; i < kDevices; ++i) {
        v4l2_capability caps;
        const int fd = openCamera(i, caps);
        if (fd < 0)
            continue;
        // caps.version packs major, minor and patch into three bytes; 0x050f02 prints as 5.15.2.
        av_log(log, level, "VFW Driver device #%d %s %u.%u.%u\n", i, reinterpret_cast<const char*>(caps.card),
               (caps.version >> 16) & 0xff, (caps.version >> 8) & 0xff, caps.version & 0xff);
        close(fd);
    }
}

// Logs the message at error level and returns code, so a caller can write return fail(...).
int fail(AVFormatContext* s, const std::string& message, int code)
{
    deviceLog(s, AV_LOG_ERROR, "%s", message.c_str());
    return code;
}

// Tears down in dependency order: the thread stops first because it dequeues from fd and reads the
// mappings, streaming stops before munmap, and the descriptor closes last. Each field is reset, so
// a second call does nothing.
void closeState(VideoState* st)
{
    if (st->shared)
        st->shared->thread.stop();
    if (st->fd >= 0) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        ioctlRetry(st->fd, VIDIOC_STREAMOFF, &type);
    }
    if (st->buffers) {
        for (Mapped& m : *st->buffers)
            if (m.start != MAP_FAILED)
                munmap(m.start, m.length);
        delete st->buffers;
        st->buffers = nullptr;
    }
    if (st->fd >= 0)
        close(st->fd);
    st->fd = -1;
    delete st->shared;
    st->shared = nullptr;
}

// The driver's frames, stamped in milliseconds from the first one. The fuller the engine's buffer, the
// more frames are dropped: every fourth from 62 %, every second from 75 %, three of four from 87 %.
void capture(VideoState* st)
{
    // Indexed by frameNum % 4, and a frame is dropped once fullness reaches its slot's value; at
    // 80 %, slots 0 and 1 (62, 75) drop while 2 and 3 keep.
    static const int thresholds[4] = {62, 75, 87, 100};
    VideoShared& shared = *st->shared;
    int64_t firstUs = -1;
    while (!shared.thread.stopping()) {
        pollfd p{st->fd, POLLIN, 0};
        // Wakes every 100 ms even with no frame, so a stop request is noticed; a timeout or a poll
        // error just loops.
        if (poll(&p, 1, 100) <= 0)
            continue;
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        if (ioctlRetry(st->fd, VIDIOC_DQBUF, &buf) < 0)
            continue;
        const int64_t nowUs = av_gettime_relative();
        if (firstUs < 0)
            firstUs = nowUs;
        // Engine buffer fill in percent: a cost of 700 against a limit of 1000 gives 70.
        const int64_t fullness =
            st->bufferLimit > 0 ? int64_t(shared.packets.cost()) * 100 / st->bufferLimit : 0;
        const int threshold = thresholds[st->frameNum++ % 4];
        if (fullness >= threshold) {
            av_log(st, AV_LOG_ERROR, "real-time buffer %d%% full! frame dropped!\n", int(fullness));
        } else if (buf.index < st->buffers->size()) {
            av::PacketPtr pkt = av::makePacket();
            if (pkt && av_new_packet(pkt.get(), int(buf.bytesused)) >= 0) {
                memcpy(pkt->data, (*st->buffers)[buf.index].start, buf.bytesused);
                // Milliseconds since the first dequeued frame, matching the stream's 1/1000 time
                // base; the first frame gets 0 and dropped frames still advance the clock.
                pkt->pts = pkt->dts = (nowUs - firstUs) / 1000;
                shared.thread.deliver(std::move(pkt));
            }
        }
        // The buffer goes back to the driver whether the frame was kept, dropped or failed to
        // copy; otherwise the driver runs out of buffers and stops filling them.
        ioctlRetry(st->fd, VIDIOC_QBUF, &buf);
    }
}

// Raw fourccs map to a pixel format with the rawvideo codec; MJPEG, JPEG and DV map to a
// compressed codec with no pixel format; anything else returns false.
bool mapFormat(uint32_t fourcc, AVCodecID& codec, AVPixelFormat& format)
{
    codec = AV_CODEC_ID_RAWVIDEO;
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
        format = AV_PIX_FMT_YUYV422;
        return true;
    case V4L2_PIX_FMT_UYVY:
        format = AV_PIX_FMT_UYVY422;
        return true;
    case V4L2_PIX_FMT_YUV420:
        format = AV_PIX_FMT_YUV420P;
        return true;
    case V4L2_PIX_FMT_BGR24:
        format = AV_PIX_FMT_BGR24;
        return true;
    case V4L2_PIX_FMT_RGB24:
        format = AV_PIX_FMT_RGB24;
        return true;
    case V4L2_PIX_FMT_GREY:
        format = AV_PIX_FMT_GRAY8;
        return true;
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
        codec = AV_CODEC_ID_MJPEG;
        format = AV_PIX_FMT_NONE;
        return true;
    case V4L2_PIX_FMT_DV:
        codec = AV_CODEC_ID_DVVIDEO;
        format = AV_PIX_FMT_NONE;
        return true;
    default:
        return false;
    }
}

int readHeader(AVFormatContext* s)
{
    auto* st = static_cast<VideoState*>(s->priv_data);
    st->fd = -1;
    // The probe tells "no camera at all" apart from "the chosen camera failed", which gets its own
    // message and a listing at info level.
    listCameras(st, AV_LOG_DEBUG);
    bool any = false;
    for (int i = 0; i < kDevices && !any; ++i) {
        v4l2_capability caps;
        const int fd = openCamera(i, caps);
        if (fd >= 0) {
            any = true;
            close(fd);
        }
    }
    if (!any)
        return fail(s, "No VFW device found\n", AVERROR(ENODEV));
    const char* name = s->url ? s->url : "";
    const int index = atoi(name); // not a number: the first camera, as before
    v4l2_capability caps;
    // Opens the requested index up to ten times, stopping at the first success; an out-of-range
    // index keeps fd at -1 and ends in the failure below.
    for (int attempt = 0; attempt < 10 && st->fd < 0; ++attempt)
        st->fd = index >= 0 && index < kDevices ? openCamera(index, caps) : -1;
    if (st->fd < 0) {
        listCameras(st, AV_LOG_INFO);
        return fail(s, "Could not connect to device #" + std::string(name) + ".\n", AVERROR(ENODEV));
    }
    int rc = AVERROR(EIO);
    // do/while(false) lets each failure break to the shared cleanup after the loop, which releases
    // whatever was set up so far.
    do {
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // Starting from the driver's current format means that, without video_size, only the rate
        // request changes anything.
        if (ioctlRetry(st->fd, VIDIOC_G_FMT, &fmt) < 0) {
            rc = fail(s, "Could not set Video Format.\n", AVERROR(EIO));
            break;
        }
        av_log(st, AV_LOG_DEBUG, "width %u height %u fourcc %.4s\n", fmt.fmt.pix.width, fmt.fmt.pix.height,
               reinterpret_cast<const char*>(&fmt.fmt.pix.pixelformat));
        AVRational rate{0, 1};
        // The rate must parse and be positive; it feeds both VIDIOC_S_PARM and the stream's frame
        // rates.
        if (av_parse_video_rate(&rate, st->framerate ? st->framerate : "") < 0 || !util::positive(rate)) {
            rc = fail(
                s, "Could not parse framerate \"" + std::string(st->framerate ? st->framerate : "") + "\".\n",
                AVERROR(EINVAL));
            break;
        }
        if (st->videoSize) {
            int w = 0, h = 0;
            if (av_parse_video_size(&w, &h, st->videoSize) < 0) {
                rc = fail(s, "Couldn't parse video size.\n", AVERROR(EINVAL));
                break;
            }
            fmt.fmt.pix.width = unsigned(w);
            fmt.fmt.pix.height = unsigned(h);
        }
        // The driver may adjust the size; fmt then holds what it chose, and those are the
        // dimensions the stream reports.
        if (ioctlRetry(st->fd, VIDIOC_S_FMT, &fmt) < 0) {
            rc = fail(s, "Could not set Video Format.\n", AVERROR(EIO));
            break;
        }
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // V4L2 takes time per frame, the inverse of the rate: 30000/1001 fps becomes 1001/30000 s.
        parm.parm.capture.timeperframe.numerator = unsigned(rate.den);
        parm.parm.capture.timeperframe.denominator = unsigned(rate.num);
        ioctlRetry(st->fd, VIDIOC_S_PARM, &parm); // a camera with a fixed rate keeps its own
        AVCodecID codec;
        AVPixelFormat pixel;
        if (!mapFormat(fmt.fmt.pix.pixelformat, codec, pixel)) {
            rc = fail(s, "Unknown compression type. Please report verbose (-v 9) debug information.\n",
                      AVERROR_PATCHWELCOME);
            break;
        }
        v4l2_requestbuffers req{};
        req.count = kBuffers;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (ioctlRetry(st->fd, VIDIOC_REQBUFS, &req) < 0 || req.count == 0) {
            rc = fail(s, "Could not set video stream callback.\n", AVERROR(EIO));
            break;
        }
        // Each buffer is queried for its offset and length, mapped shared, then queued so the
        // driver can fill it; the first failure ends the loop, and cleanup unmaps those already
        // mapped.
        st->buffers = new std::vector<Mapped>(req.count);
        bool mapped = true;
        for (unsigned i = 0; i < req.count && mapped; ++i) {
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            buf.index = i;
            mapped = ioctlRetry(st->fd, VIDIOC_QUERYBUF, &buf) >= 0;
            if (mapped) {
                Mapped& m = (*st->buffers)[i];
                m.length = buf.length;
                m.start = mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, st->fd, buf.m.offset);
                mapped = m.start != MAP_FAILED && ioctlRetry(st->fd, VIDIOC_QBUF, &buf) >= 0;
            }
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (!mapped || ioctlRetry(st->fd, VIDIOC_STREAMON, &type) < 0) {
            rc = fail(s, "Could not start capture sequence.\n", AVERROR(EIO));
            break;
        }
        AVStream* stream = avformat_new_stream(s, nullptr);
        if (!stream) {
            rc = AVERROR(ENOMEM);
            break;
        }
        stream->time_base = AVRational{1, 1000};
        stream->avg_frame_rate = stream->r_frame_rate = rate;
        AVCodecParameters* par = stream->codecpar;
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = codec;
        par->format = pixel;
        par->width = int(fmt.fmt.pix.width);
        par->height = int(fmt.fmt.pix.height);
        st->bufferLimit = s->max_picture_buffer;
        // The shared state and thread come last, once fd, buffers and bufferLimit are in place,
        // because capture() reads them from its own thread.
        st->shared = new VideoShared;
        st->shared->thread.start([st] { capture(st); });
        return 0;
    } while (false);
    closeState(st);
    return rc;
}

int readPacket(AVFormatContext* s, AVPacket* pkt)
{
    auto* st = static_cast<VideoState*>(s->priv_data);
    // Waits up to a second, or not at all with AVFMT_FLAG_NONBLOCK; anything but a packet, timeout
    // or end alike, returns EAGAIN.
    const auto wait = std::chrono::milliseconds(s->flags & AVFMT_FLAG_NONBLOCK ? 0 : 1000);
    if (takePacket(st->shared->packets, pkt, wait) != Taken::Packet)
        return AVERROR(EAGAIN);
    return pkt->size;
}

int readClose(AVFormatContext* s)
{
    closeState(static_cast<VideoState*>(s->priv_data));
    return 0;
}

// AVFMT_NOFILE because the input opens its own device; the url only carries the camera index.
AVInputFormat makeFormat()
{
    AVInputFormat f{};
    f.name = "vfwcapture";
    f.long_name = "VfW video capture";
    f.flags = AVFMT_NOFILE;
    f.priv_class = &kClass;
    f.priv_data_size = sizeof(VideoState);
    f.read_header = readHeader;
    f.read_packet = readPacket;
    f.read_close = readClose;
    return f;
}

const AVInputFormat kFormat = makeFormat();
// Pairs the input with the size of its private data.
const DeviceFormat kDevice{&kFormat, int(sizeof(VideoState))};

} // namespace

const DeviceFormat& videoCaptureFormat()
{
    return kDevice;
}

} // namespace engine::capture
