// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Probing and single-frame decoding of one media file at a time: what the loading window, the
// properties window and thumbnails need. Not thread-safe: one thread at a time uses a Decoder; several
// Decoders may work on threads of their own (the loader reads files on worker threads).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/av/ptr.h"
#include "engine/image.h"

namespace engine::dvd {
class DvdTitleInput;
}

namespace engine {

// All times are microseconds unless the field says "raw" (in the stream's own time base).
struct FileStreamInfo {
    int64_t StartTime = 0;
    int64_t Duration = 0;  // measured from the packets when the header does not say; 0 when unknown
    int64_t BitRate = 0;   // bit/s, 0 = unknown
    int64_t TimeStamp = 0; // creation time, microseconds since 1970-01-01 UTC; 0 = none
    int Year = 0;
    int Track = 0;
    std::string Title;
    std::string Author;
    std::string Copyright;
    std::string Comment;
    std::string Album;
    std::string Genre;
};

struct VideoStreamInfo {
    std::string Language;  // ISO 639 code from the stream's tags, "" when none
    std::string CodecName; // FFmpeg's short codec name ("h264")
    int64_t StartTime = 0; // raw
    int64_t StartTimeScaled = 0;
    int64_t Duration = 0;       // raw; 0 when the stream does not say
    int64_t DurationScaled = 0; // microseconds; the file's duration when the stream does not say
    int64_t BitRate = 0;        // bit/s, 0 = unknown
    int Height = 0;
    int Width = 0;
    double AspectRatio = 0.0; // display aspect ratio (width / height with the sample aspect applied)
    AVPixelFormat PixFmt = AV_PIX_FMT_NONE;
    AVRational FrameRate{0, 1};
};

struct AudioStreamInfo {
    std::string Language;
    std::string CodecName;
    int64_t StartTime = 0; // raw
    int64_t StartTimeScaled = 0;
    int64_t Duration = 0; // raw
    int64_t DurationScaled = 0;
    int64_t BitRate = 0;
    int Channels = 0;
    int SampleRate = 0;
    AVSampleFormat SampleFormat = AV_SAMPLE_FMT_NONE;
    // The precision of lossless integer sound as stored (16, 24); 0 for lossy or floating-point sound,
    // whose precision the file does not fix.
    int Bits = 0;
    // The codec throws sound away (MP3, AAC, Vorbis...): converting it to another lossy codec loses more.
    bool Lossy = false;
};

class Decoder {
public:
    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Opens a local file or an "opendvd:" DVD title (closing any open one). True when it holds at least one
    // audio or video stream (a cover picture alone does not count); otherwise false with lastErrMsg() naming
    // the file and saying why.
    bool loadFile(const std::string& path, const std::string& formatName = "");
    void closeFile();
    bool isOpen() const { return m_ctx != nullptr; }
    const std::string& lastErrMsg() const { return m_lastErr; }

    FileStreamInfo fileStreamInfo() const;
    int streamCount() const;
    bool isAudioStream(int stream) const;
    // A picture attached to a sound file (its cover) is no video stream: such a file is a sound file.
    bool isVideoStream(int stream) const;
    bool isAttachedPicture(int stream) const;
    bool isSubtitleStream(int stream) const;
    // Records of a stream of the other kind, or of no stream, are empty (all zero).
    VideoStreamInfo videoStreamInfo(int stream) const;
    AudioStreamInfo audioStreamInfo(int stream) const;

    // Moves to the key frame at or before `us` from the start of the file. `flags` are added to
    // AVSEEK_FLAG_* of the seek (0 = the usual backward seek).
    bool seek(int64_t us, int flags = 0);
    // Decodes the next frame of `stream`; false at its end or on an error (lastErrMsg says which).
    bool decode(int stream);
    // Decodes the next key frame of `stream`, decoding only intra frames on the way.
    bool decodeNextKeyFrame(int stream);
    // The last decoded video frame as an RGB picture of the frame's size, in the picture's bitsPerPixel
    // (24 unless it is 32). False when no video frame has been decoded.
    bool copyToBitmap(Image& image);
    // The last decoded frame; null before the first one. Owned by the decoder.
    const AVFrame* currentFrame() const;

    // A description of the open file for a person: format, duration, bit rate, tags and every stream.
    std::string fileInfoText() const;

    // The open file's context, for callers that need more than the records above.
    const AVFormatContext* context() const { return m_ctx.get(); }

private:
    bool decodeFrame(int stream, bool keyOnly);
    AVCodecContext* codecFor(int stream);
    bool fail(std::string message);
    const AVStream* streamAt(int stream) const;

    int readPacket();

    // Declared before the context: a DVD title owns the I/O its demuxer reads through.
    std::unique_ptr<dvd::DvdTitleInput> m_dvd;
    av::InputFormatPtr m_ctx;
    std::string m_path;
    std::string m_lastErr;
    int64_t m_durationUs = 0;                  // stated by the file, else measured on loading; 0 when unknown
    bool m_durationGuessed = false;            // the file stated only a guess from its bit rate
    std::vector<av::CodecContextPtr> m_codecs; // per stream, opened on first decode
    std::vector<bool> m_draining;              // per stream: end of file sent to the decoder
    av::FramePtr m_frame;
    av::PacketPtr m_packet;
    bool m_haveVideoFrame = false;
    bool m_readEnd = false; // av_read_frame reached the end since the last seek
    av::SwsPtr m_sws;
};

// Where a picture of srcWidth x srcHeight is drawn inside a box of boxWidth x boxHeight, keeping its shape:
// a picture narrower than the box fills its height, a wider one its width, centred; halves round to even.
struct Placement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
Placement fitInto(int srcWidth, int srcHeight, int boxWidth, int boxHeight);

// The list thumbnail of an open file's video stream: the key frame at the middle of `durationUs`, scaled
// with averaging into a black box of `width` x `height` where fitInto() places it. A picture that cannot be
// decoded leaves the box black; the result is never null.
Image makeThumbnail(Decoder& decoder, int videoStream, int64_t durationUs, int width = 50, int height = 37);

} // namespace engine
