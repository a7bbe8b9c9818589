// SPDX-License-Identifier: GPL-3.0-or-later
// The "wavecapture" input: PCM from an ALSA capture device, read on a thread of its own as a sound
// card's driver would deliver it, and dropped while the recording is paused.

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include <alsa/asoundlib.h>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

#include "engine/capture/capture_device.h"
#include "engine/capture/device_thread.h"
#include "engine/filters/native_stage.h"

namespace engine::capture {

namespace {

// Frame size advertised in the stream parameters; reads themselves are sized by bufsize.
constexpr int kFrameSize = 4096;

// What the device thread and the reader share. The thread is declared last: it stops first.
struct WaveShared {
    // Set by the first readPacket; until then record() discards what it reads.
    std::atomic<bool> started{false};
    DevicePackets packets;
    DeviceThread thread{packets};
};

// cls comes first as AVOptions need; the option fields are filled from kOptions, the rest by
// readHeader.
struct WaveState {
    const AVClass* cls;
    int sampleRate;
    int channels;
    char* sampleFmt;
    // Bytes wanted per read; readHeader turns values below 1 into 4096 and rounds down to whole
    // sample frames.
    int bufsize;
    int pausePointer; // a live-value id, not an address: see the option's help text
    // Set by readHeader from sample_fmt: 8 with PCM_U8 or 16 with PCM_S16LE.
    int bits;
    AVCodecID codec;
    // ALSA handle; null while nothing is open.
    snd_pcm_t* pcm;
    WaveShared* shared;
    AVFormatContext* owner;
};

#define OFFSET(x) offsetof(WaveState, x)
#define DEC AV_OPT_FLAG_DECODING_PARAM
// Defaults: 44100 Hz, two channels, s16, 4096 bytes per read, no pause flag.
const AVOption kOptions[] = {
    {"sample_rate",
     "set audio sampling rate (in Hz)",
     OFFSET(sampleRate),
     AV_OPT_TYPE_INT,
     {.i64 = 44100},
     0,
     INT_MAX,
     DEC,
     nullptr},
    {"channels",
     "set number of audio channels",
     OFFSET(channels),
     AV_OPT_TYPE_INT,
     {.i64 = 2},
     0,
     INT_MAX,
     DEC,
     nullptr},
    {"sample_fmt",
     "set sample format",
     OFFSET(sampleFmt),
     AV_OPT_TYPE_STRING,
     {.str = "s16"},
     0,
     0,
     DEC,
     nullptr},
    {"bufsize",
     "waveIn buffer size",
     OFFSET(bufsize),
     AV_OPT_TYPE_INT,
     {.i64 = 4096},
     0,
     INT_MAX,
     DEC,
     nullptr},
    // The program shares its pause flag with a running recording through the engine's registry of
    // live values; the option carries that value's id. No option text can name a memory address.
    {"pause_pointer",
     "id of the live value that pauses the recording while nonzero (0: none)",
     OFFSET(pausePointer),
     AV_OPT_TYPE_INT,
     {.i64 = 0},
     INT_MIN,
     INT_MAX,
     DEC,
     nullptr},
    {nullptr, nullptr, 0, AV_OPT_TYPE_INT, {.i64 = 0}, 0, 0, 0, nullptr},
};
#undef OFFSET
#undef DEC

const AVClass kClass = [] {
    AVClass c{};
    c.class_name = "WaveCaptureFormat";
    c.item_name = av_default_item_name;
    c.option = kOptions;
    c.version = LIBAVUTIL_VERSION_INT;
    c.category = AV_CLASS_CATEGORY_DEVICE_AUDIO_INPUT;
    return c;
}();

int fail(AVFormatContext* s, const std::string& message, int code)
{
    deviceLog(s, AV_LOG_ERROR, "%s", message.c_str());
    return code;
}

// The thread stops before the handle is dropped and closed, since record() reads from it; fields
// are reset, so a repeat call does nothing.
void closeState(WaveState* st)
{
    if (st->shared)
        st->shared->thread.stop();
    if (st->pcm) {
        snd_pcm_drop(st->pcm);
        snd_pcm_close(st->pcm);
        st->pcm = nullptr;
    }
    delete st->shared;
    st->shared = nullptr;
}

// The device thread: what a sound card's driver does with its buffers. Data that comes before the
// first read, or while the pause flag is set, is dropped.
void record(WaveState* st, int blockAlign, int64_t bufferBytes)
{
    WaveShared& shared = *st->shared;
    std::vector<uint8_t> buffer(static_cast<size_t>(bufferBytes));
    // One read asks for at most this many sample frames: 4096 bytes at a block alignment of 4 give
    // 1024.
    const snd_pcm_uframes_t frames = snd_pcm_uframes_t(bufferBytes / blockAlign);
    const int64_t bytesPerSecond = int64_t(st->sampleRate) * blockAlign;
    const int64_t begin = av_gettime_relative();
    int64_t total = 0;
    while (!shared.thread.stopping()) {
        // Waits up to 100 ms, so a stop request is noticed; a timeout returns 0 and loops.
        const int ready = snd_pcm_wait(st->pcm, 100);
        if (ready == 0)
            continue;
        snd_pcm_sframes_t got = snd_pcm_readi(st->pcm, buffer.data(), frames);
        // The handle is non-blocking, so a read with nothing ready returns -EAGAIN.
        if (got == -EAGAIN)
            continue;
        // snd_pcm_recover prepares the stream again after an overrun or a suspend, without
        // printing (silent flag 1).
        if (got < 0)
            got = snd_pcm_recover(st->pcm, int(got), 1);
        if (got < 0) {
            av_log(st, AV_LOG_ERROR, "%s\n", snd_strerror(int(got)));
            // An error recovery cannot clear ends the thread with its message; readPacket later
            // hands that text to the caller.
            shared.thread.finish(snd_strerror(int(got)));
            return;
        }
        if (got == 0)
            continue;
        const int bytes = int(got) * blockAlign;
        // A device that does not keep time (a plug-in without a clock) is held to the real one, so
        // the recording never runs ahead of the pictures beside it.
        total += bytes;
        // Time the audio read so far should take, minus one buffer: at 44100 Hz stereo s16 (176400
        // B/s) with 4096-byte reads, the first read is due at 0 µs and the second at about 23219
        // µs, so if only 5 ms have passed it sleeps about 18 ms.
        const int64_t dueUs = total * 1000000 / bytesPerSecond - bufferBytes * 1000000 / bytesPerSecond;
        const int64_t aheadUs = dueUs - (av_gettime_relative() - begin);
        if (aheadUs > 0)
            av_usleep(unsigned(std::min<int64_t>(aheadUs, 1000000)));
        if (!shared.started) {
            av_log(st, AV_LOG_DEBUG, "not started, skip wave data %d bytes\n", bytes);
            continue;
        }
        // While the live value is nonzero the data is read and thrown away, so the device keeps
        // draining and resumes without a backlog.
        if (st->pausePointer != 0 && engine::filters::LiveValues::read(st->pausePointer, 0) != 0)
            continue;
        av::PacketPtr pkt = av::makePacket();
        if (!pkt || av_new_packet(pkt.get(), bytes) < 0) {
            av_log(st, AV_LOG_ERROR, "av_new_packet() error\n");
            shared.thread.finish("av_new_packet() error");
            return;
        }
        memcpy(pkt->data, buffer.data(), size_t(bytes));
        shared.thread.deliver(std::move(pkt));
    }
}

int readHeader(AVFormatContext* s)
{
    auto* st = static_cast<WaveState*>(s->priv_data);
    st->owner = s;
    const char* name = s->url ? s->url : "";
    char* end = nullptr;
    errno = 0;
    // The whole url must be a decimal number in int range: empty text, trailing characters and
    // overflow are all rejected.
    const long device = strtol(name, &end, 10);
    if (!*name || *end || errno || device < INT_MIN || device > INT_MAX)
        return fail(s, "Invalid device identifier: \"" + std::string(name) + "\"\n", AVERROR(EINVAL));
    const std::string format = st->sampleFmt ? st->sampleFmt : "";
    snd_pcm_format_t pcmFormat;
    if (format == "u8") {
        st->bits = 8;
        st->codec = AV_CODEC_ID_PCM_U8;
        pcmFormat = SND_PCM_FORMAT_U8;
    } else if (format == "s16" || format.empty()) {
        st->bits = 16;
        st->codec = AV_CODEC_ID_PCM_S16LE;
        pcmFormat = SND_PCM_FORMAT_S16_LE;
    } else {
        return fail(s, "Invalid sample format: \"" + format + "\", it should be u8 or s16\n",
                    AVERROR(EINVAL));
    }
    if (st->bufsize < 1)
        st->bufsize = 4096;
    if (st->sampleRate <= 0)
        return fail(s, "Invalid sample rate " + std::to_string(st->sampleRate) + "\n", AVERROR(EINVAL));
    if (st->channels <= 0)
        return fail(s, "Invalid channels " + std::to_string(st->channels) + "\n", AVERROR(EINVAL));
    // A nonzero pause id must name an existing live value at open time; record() then reads it
    // with 0 as the default.
    if (st->pausePointer != 0 && !engine::filters::LiveValues::contains(st->pausePointer))
        return fail(s, "Invalid pause flag: no live value " + std::to_string(st->pausePointer) + "\n",
                    AVERROR(EINVAL));

    // "-1" is the system's default device; 0, 1, ... are the sound cards, converted as needed.
    const std::string pcmName = device < 0 ? "default" : "plughw:" + std::to_string(device);
    // "2" opens "plughw:2", and any negative number opens "default"; the handle is non-blocking,
    // and ENOENT or ENODEV are reported as no device.
    int rc = snd_pcm_open(&st->pcm, pcmName.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (rc < 0) {
        st->pcm = nullptr;
        if (rc == -ENOENT || rc == -ENODEV)
            return fail(s, "No wave audio recording devices found.\n", AVERROR(ENODEV));
        return fail(s, "Cannot open the sound device \"" + pcmName + "\": " + snd_strerror(rc) + "\n",
                    AVERROR(EIO));
    }
    int blockAlign = st->channels * st->bits / 8;
    if (blockAlign == 0)
        blockAlign = 1;
    // Rounds bufsize down to whole sample frames, keeping at least one: 4095 with a block
    // alignment of 4 gives 4092.
    const int64_t bufferBytes = std::max(st->bufsize / blockAlign, 1) * blockAlign;
    // The device's own buffer holds half a second, so that a busy reader loses nothing.
    rc = snd_pcm_set_params(st->pcm, pcmFormat, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(st->channels),
                            unsigned(st->sampleRate), 1, 500000);
    // The capture stream is started here, so record() finds data from its first wait.
    if (rc >= 0)
        rc = snd_pcm_start(st->pcm);
    if (rc < 0) {
        deviceLog(s, AV_LOG_ERROR, "%s\n", snd_strerror(rc));
        closeState(st);
        return AVERROR(EIO);
    }
    // Created only after the device is configured; on the stream failure below, closeState deletes
    // it before any thread has started.
    st->shared = new WaveShared;

    AVStream* stream = avformat_new_stream(s, nullptr);
    if (!stream) {
        deviceLog(s, AV_LOG_ERROR, "Cannot add stream.\n");
        closeState(st);
        return AVERROR(ENOMEM);
    }
    stream->time_base = AVRational{1, 1000000};
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = st->codec;
    av_channel_layout_default(&par->ch_layout, st->channels);
    par->sample_rate = st->sampleRate;
    par->block_align = blockAlign;
    par->format = st->bits == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
    par->bits_per_coded_sample = st->bits;
    par->frame_size = kFrameSize;
    // For example, 44100 Hz × 2 channels × 16 bits gives 1411200 bit/s.
    par->bit_rate = int64_t(st->sampleRate) * st->channels * st->bits;
    // blockAlign and bufferBytes are captured by value; st stays valid until readClose stops the
    // thread.
    st->shared->thread.start([st, blockAlign, bufferBytes] { record(st, blockAlign, bufferBytes); });
    deviceLog(s, AV_LOG_INFO, "ready for recording...\n");
    return 0;
}

int readPacket(AVFormatContext* s, AVPacket* pkt)
{
    auto* st = static_cast<WaveState*>(s->priv_data);
    WaveShared& shared = *st->shared;
    // The first read lets record() start delivering; data read before it is discarded.
    shared.started = true;
    const bool nonBlocking = s->flags & AVFMT_FLAG_NONBLOCK;
    switch (takePacket(shared.packets, pkt, std::chrono::milliseconds(nonBlocking ? 0 : 1000))) {
    case Taken::Packet:
        return pkt->size;
    case Taken::None:
        av_log(st, AV_LOG_DEBUG, "%s",
               nonBlocking ? "non-block, need read again\n" : "wait timeout, need read again\n");
        return AVERROR(EAGAIN);
    case Taken::Ended:
        break;
    }
    // An ended thread with no failure text means end of file; otherwise the text is written into
    // s->opaque when set, which is taken to be a std::string, and EIO is returned.
    const std::string failure = shared.thread.failure();
    if (failure.empty())
        return AVERROR_EOF;
    if (s->opaque)
        *static_cast<std::string*>(s->opaque) = failure;
    return AVERROR(EIO);
}

int readClose(AVFormatContext* s)
{
    closeState(static_cast<WaveState*>(s->priv_data));
    return 0;
}

AVInputFormat makeFormat()
{
    AVInputFormat f{};
    f.name = "wavecapture";
    // AVFMT_NOFILE because the input opens its own ALSA device; the url carries only its number.
    f.long_name = "Wave capture using waveIn functions";
    f.flags = AVFMT_NOFILE;
    f.priv_class = &kClass;
    f.priv_data_size = sizeof(WaveState);
    f.read_header = readHeader;
    f.read_packet = readPacket;
    f.read_close = readClose;
    return f;
}

const AVInputFormat kFormat = makeFormat();
const DeviceFormat kDevice{&kFormat, int(sizeof(WaveState))};

} // namespace

// Returns the same static descriptor on every call.
const DeviceFormat& waveCaptureFormat()
{
    return kDevice;
}

} // namespace engine::capture
