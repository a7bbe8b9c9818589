// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A DVD title as an engine input: the cells of the chosen chapters read through libdvdread and fed,
// as one program stream, to the MPEG-PS demuxer. Owns what sits under the demuxer (the disc, the
// VOB file, the I/O context) and what follows the decoders for a DVD: the chosen audio stream
// only, time stamps made continuous from 0 across cells, the sub-picture burned into the picture,
// the sound mixed to the asked channel count, deinterlacing.
//
// One object per opened input, used by the one thread that reads that input. It must outlive the
// format context open() hands out.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/av/ptr.h"
#include "engine/dvd/dvd_input_text.h"
#include "engine/dvd/title_map.h"

struct dvd_reader_s;
struct dvd_file_s;

namespace engine::dvd {

class DvdTitleInput {
public:
    using Interrupted = std::function<bool()>;
    using FrameOut = std::function<bool(AVFrame&)>;

    ~DvdTitleInput();
    DvdTitleInput(const DvdTitleInput&) = delete;
    DvdTitleInput& operator=(const DvdTitleInput&) = delete;

    // Opens the "opendvd:" text. `format` receives the demuxer's context, whose I/O this object
    // owns; only the video stream and the chosen audio stream are left as audio or video streams in
    // it, and its start is 0 and its duration the chapters' playing time. `interrupted` (may be
    // empty) is asked between reads. Null with `error` in words on failure.
    static std::unique_ptr<DvdTitleInput> open(const std::string& text, Interrupted interrupted,
                                               av::InputFormatPtr& format, std::string& error);

    const DvdTitleRequest& request() const { return m_request; }
    int videoStream() const { return m_videoIndex; }
    int audioStream() const { return m_audioIndex; }
    int64_t durationUs() const;

    // av_read_frame for this input: packets of the video and the chosen audio stream only, with
    // time stamps continuous from 0. Sub-picture packets are taken in on the way.
    int readPacket(AVPacket* packet);
    // Moves the reading to the video object unit at or before `us` from the start of the chapters.
    int seek(int64_t us);

    // Treats a decoded frame as the request asks and hands what comes out to `out` (a deinterlaced
    // picture comes out one frame late). Output frames carry their time in best_effort_timestamp.
    // False when `out` returned false or on an error (then `error` says which).
    bool process(AVFrame& frame, bool video, const FrameOut& out, std::string& error);
    // Hands out the pictures the deinterlacer still holds, at the end of the input.
    bool flush(const FrameOut& out, std::string& error);
    // The channel layout audio frames come out of process() with.
    void outputLayout(AVChannelLayout& layout) const;

private:
    struct Subpicture {
        int64_t start90k = 0;
        int64_t end90k = 0; // INT64_MAX until the next one starts
        AVSubtitle sub{};
    };

    DvdTitleInput() = default;
    bool openTitle(std::string& error);
    bool openDemuxer(av::InputFormatPtr& format, std::string& error);
    static int readIo(void* opaque, uint8_t* buf, int size);
    static int64_t seekIo(void* opaque, int64_t offset, int whence);
    static int interruptCb(void* opaque);
    int readBytes(uint8_t* buf, int size);
    bool readSectors(uint32_t sector, int count);
    // The first presentation time of the video object unit whose navigation pack is at `sector`.
    bool navTime(uint32_t sector, int64_t& ptm);
    size_t cellAtByte(int64_t pos) const;
    void fixTimes(AVPacket& packet);
    void takeSubpicture(AVPacket& packet);
    void burnSubpictures(AVFrame& frame);
    bool deinterlace(AVFrame* frame, const FrameOut& out, std::string& error);
    bool mixAudio(AVFrame& frame, const FrameOut& out, std::string& error);
    std::string where() const;

    DvdTitleRequest m_request;
    DvdTitleMap m_map;
    std::vector<DvdCell> m_cells;      // the chosen chapters' cells
    std::vector<int64_t> m_cellByte;   // where each cell starts in the byte stream the demuxer reads
    std::vector<int64_t> m_cellStart;  // where each cell starts in time, 90 kHz from 0
    std::vector<int64_t> m_cellOrigin; // the raw time stamp that stands for m_cellStart; INT64_MIN unknown
    int64_t m_total90k = 0;
    int64_t m_size = 0;
    int64_t m_pos = 0;
    size_t m_lastCell = 0;
    Interrupted m_interrupted;

    dvd_reader_s* m_dvd = nullptr;
    dvd_file_s* m_vobs = nullptr;
    uint32_t m_vobBlocks = 0;
    std::vector<uint8_t> m_cache; // sectors read last, for reads smaller than a run of sectors
    uint32_t m_cacheSector = 0;
    int m_cacheCount = 0;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr; // not owned

    int m_videoIndex = -1;
    int m_audioIndex = -1;
    av::CodecContextPtr m_subDecoder;
    std::deque<Subpicture> m_subpictures;
    av::FilterGraphPtr m_graph;
    AVFilterContext* m_graphIn = nullptr;
    AVFilterContext* m_graphOut = nullptr;
    av::SwrPtr m_swr;
    AVChannelLayout m_swrIn{};
    av::FramePtr m_work;
};

} // namespace engine::dvd
