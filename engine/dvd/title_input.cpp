// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/dvd/title_input.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <dvdread/dvd_reader.h>

#include "engine/av/error.h"
#include "engine/dvd/shared/dvd_handles.h"
#include "engine/io/input.h"
#include "engine/util/rational.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

namespace engine::dvd {

namespace {

// DVD sector size, the unit in which DVDReadBlocks reads and cells are addressed.
constexpr int kSector = 2048;
// Sectors per read run: the cache and the demuxer's I/O buffer each hold one run of 64 KiB.
constexpr int kReadSectors = 32;
// Probing reads this much of the title: about ten seconds of a DVD at its highest rate, so that an
// audio stream that starts a little after the picture is still found.
constexpr int64_t kProbeBytes = 12'000'000;
// The demuxer's analysis window, matched to the ten seconds the probe size covers.
constexpr int64_t kAnalyzeMicroseconds = 10'000'000;
// A navigation pack is searched for this far from where a seek guessed; a video object unit is
// at most a second long, far less than this even at the highest rate.
constexpr int kNavSearchSectors = 1024;
// A seek steps backwards at most this many times, doubling its step each time, before it settles
// for the cell's start.
constexpr int kSeekSteps = 24;
// Program stream clocks are 33 bits wide, so times repeat every 2^33 ticks.
constexpr int64_t kWrap = int64_t{1} << 33;

// The difference of two 33-bit program stream times, across a wrap of the clock.
int64_t tickDelta(int64_t ts, int64_t origin)
{
    // Brings the difference into [-2^32, 2^32). Example: ts 5 and origin 2^33-10 give 15 - 2^33
    // after the remainder, then 15 after adding kWrap.
    int64_t d = (ts - origin) % kWrap;
    if (d < 0)
        d += kWrap;
    // A difference of half the clock range or more is taken as a time before the origin.
    if (d >= kWrap / 2)
        d -= kWrap;
    return d;
}

// Reads four bytes big-endian; the caller must have checked that all four lie inside the sector.
uint32_t be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The sub-picture colours, stored as Y, Cr, Cb, as the "RRGGBB,..." list the decoder takes.
std::string paletteText(const std::array<uint32_t, 16>& palette)
{
    // Each entry holds Y in bits 16–23, Cr in 8–15 and Cb in 0–7, converted with the BT.601
    // studio-range formulas. Example: Y 16 with Cr and Cb 128 gives 000000; Y 235 gives ffffff.
    std::string text;
    // Six hex digits and the terminator; the clamp keeps each colour to two digits.
    char item[8];
    for (uint32_t ycrcb : palette) {
        const double y = (ycrcb >> 16) & 0xff, cr = ((ycrcb >> 8) & 0xff) - 128.0,
                     cb = (ycrcb & 0xff) - 128.0;
        const auto clamp = [](double v) { return int(std::clamp(v + 0.5, 0.0, 255.0)); };
        const double yy = 1.164 * (y - 16);
        std::snprintf(item, sizeof item, "%02x%02x%02x", clamp(yy + 1.596 * cr),
                      clamp(yy - 0.813 * cr - 0.391 * cb), clamp(yy + 2.018 * cb));
        if (!text.empty())
            text += ',';
        text += item;
    }
    return text;
}

} // namespace

// The I/O buffer is freed through m_io because the demuxer may have replaced it, and
// avio_context_free does not free it. The format context handed out by open reads through m_io, so
// it has to go before this input does.
DvdTitleInput::~DvdTitleInput()
{
    for (Subpicture& s : m_subpictures)
        avsubtitle_free(&s.sub);
    if (m_io) {
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    if (m_vobs)
        DVDCloseFile(m_vobs);
    if (m_dvd)
        DVDClose(m_dvd);
    av_channel_layout_uninit(&m_swrIn);
}

std::string DvdTitleInput::where() const
{
    return "title " + std::to_string(m_request.title) + " of the DVD \"" + m_request.path + "\"";
}

// Order matters: the request is parsed and stored, openTitle builds the cell map and opens the
// VOBs, and only then does openDemuxer read through them.
std::unique_ptr<DvdTitleInput> DvdTitleInput::open(const std::string& text, Interrupted interrupted,
                                                   av::InputFormatPtr& format, std::string& error)
{
    std::unique_ptr<DvdTitleInput> input(new DvdTitleInput);
    auto request = parseDvdInput(text, error);
    if (!request)
        return nullptr;
    input->m_request = *request;
    input->m_interrupted = std::move(interrupted);
    // One scratch frame shared by mixAudio and deinterlace; each unreferences it after handing it
    // on.
    input->m_work = av::makeFrame();
    if (!input->openTitle(error) || !input->openDemuxer(format, error)) {
        format.reset(); // its I/O belongs to the input, which goes now
        return nullptr;
    }
    return input;
}

// Checks the request against the title map (ids of 0 mean none wanted), keeps the cells of the
// chosen chapters, opens the VOB files, and lays the cells end to end as one byte stream and one
// timeline.
bool DvdTitleInput::openTitle(std::string& error)
{
    const DvdTitleRequest& r = m_request;
    if (!readTitleMap(r.path, r.title, m_map, error))
        return false;
    if (r.toChapter > m_map.chapterCount) {
        error = "The value " + std::to_string(r.toChapter) + " of ToChapter is beyond the " +
                std::to_string(m_map.chapterCount) + " chapter(s) of " + where() + ".";
        return false;
    }
    if (r.audioId != 0 &&
        std::find(m_map.audioIds.begin(), m_map.audioIds.end(), r.audioId) == m_map.audioIds.end()) {
        error = "The value " + std::to_string(r.audioId) + " of AudioID names no audio stream of " + where() +
                ".";
        return false;
    }
    if (r.subtitleId != 0 && std::find(m_map.subtitleIds.begin(), m_map.subtitleIds.end(), r.subtitleId) ==
                                 m_map.subtitleIds.end()) {
        error = "The value " + std::to_string(r.subtitleId) + " of SubtitleID names no subtitle stream of " +
                where() + ".";
        return false;
    }
    // Cells keep title order; chapters are matched inclusively at both ends.
    for (const DvdCell& cell : m_map.cells)
        if (cell.chapter >= r.fromChapter && cell.chapter <= r.toChapter)
            m_cells.push_back(cell);
    if (m_cells.empty()) {
        error = "Chapters " + std::to_string(r.fromChapter) + " to " + std::to_string(r.toChapter) + " of " +
                where() + " hold no video: the title's description is damaged.";
        return false;
    }

    // The raw handle is owned from here by this object and closed in the destructor.
    m_dvd = openDvd(r.path).release();
    if (m_dvd)
        m_vobs = DVDOpenFile(m_dvd, m_map.titleSet, DVD_READ_TITLE_VOBS);
    const ssize_t blocks = m_vobs ? DVDFileSize(m_vobs) : -1;
    if (blocks <= 0) {
        error = "The video files (VOB) of " + where() + " cannot be opened.";
        return false;
    }
    // Sector numbers are kept as uint32_t, so the size is cut to fit.
    m_vobBlocks = uint32_t(std::min<ssize_t>(blocks, UINT32_MAX));
    m_cache.resize(size_t(kReadSectors) * kSector);
    for (size_t i = 0; i < m_cells.size(); ++i) {
        const DvdCell& cell = m_cells[i];
        // Every cell is checked before any read, so readBytes and seek can address cell sectors
        // without further bounds checks.
        if (cell.lastSector >= m_vobBlocks || cell.firstSector > cell.lastSector) {
            error = "The description of " + where() + " is damaged: cell " + std::to_string(i + 1) +
                    " lies beyond the end of its video files.";
            return false;
        }
        // m_cellByte and m_cellStart give where each cell begins in the joined byte stream and on
        // the 90 kHz timeline. Example: cells of 100 and 50 sectors lasting 90000 and 45000 ticks
        // give bytes [0, 204800], a size of 307200, and starts [0, 90000].
        m_cellByte.push_back(m_size);
        m_cellStart.push_back(m_total90k);
        m_size += (int64_t(cell.lastSector) - cell.firstSector + 1) * kSector;
        m_total90k += cell.duration90k;
        int64_t ptm = 0;
        // INT64_MIN marks a cell whose origin is unknown; fixTimes takes it from the cell's first
        // timed packet instead.
        m_cellOrigin.push_back(navTime(cell.firstSector, ptm) ? ptm : INT64_MIN);
    }
    // seek clamps its target to m_total90k - 1, which needs a positive total.
    if (m_total90k <= 0) {
        error = "The description of " + where() + " gives chapters " + std::to_string(r.fromChapter) +
                " to " + std::to_string(r.toChapter) + " no playing time: it is damaged.";
        return false;
    }
    return true;
}

// Returns at once when the whole range is already cached. Otherwise it reads one run of 1 to 32
// sectors, cut at the end of the file. The run may come back shorter than asked for, so callers
// size their copies from m_cacheCount.
bool DvdTitleInput::readSectors(uint32_t sector, int count)
{
    if (m_cacheCount > 0 && sector >= m_cacheSector &&
        sector + uint32_t(count) <= m_cacheSector + uint32_t(m_cacheCount))
        return true;
    count = std::clamp(count, 1, kReadSectors);
    if (sector >= m_vobBlocks)
        return false;
    count = int(std::min<uint32_t>(uint32_t(count), m_vobBlocks - sector));
    const ssize_t got = DVDReadBlocks(m_vobs, int(sector), size_t(count), m_cache.data());
    // A failed read empties the cache so that no later hit returns stale sectors.
    if (got <= 0) {
        m_cacheCount = 0;
        return false;
    }
    m_cacheSector = sector;
    m_cacheCount = int(got);
    return true;
}

// Reads the first presentation time of the video object unit that starts at `sector`. It returns
// false unless the sector begins with an MPEG-2 pack header, a system header and a presentation
// control packet.
bool DvdTitleInput::navTime(uint32_t sector, int64_t& ptm)
{
    // A whole run when the sector is not at hand: a seek looks at the sectors after this one next.
    const bool cached =
        m_cacheCount > 0 && sector >= m_cacheSector && sector - m_cacheSector < uint32_t(m_cacheCount);
    if (!cached && !readSectors(sector, kReadSectors))
        return false;
    const uint8_t* p = m_cache.data() + size_t(sector - m_cacheSector) * kSector;
    // Pack header, system header, then the private stream 2 packet of the presentation control
    // information, whose general part gives the unit's first presentation time 12 bytes in.
    if (be32(p) != 0x1BA || (p[4] & 0xC0) != 0x40)
        return false;
    // An MPEG-2 pack header is 14 bytes plus as many stuffing bytes as the low three bits of byte
    // 13 give.
    const size_t system = 14 + (p[13] & 7);
    if (system + 6 > kSector || be32(p + system) != 0x1BB)
        return false;
    // The system header's length follows its start code in two bytes, after a 6-byte prefix.
    const size_t pci = system + 6 + ((size_t(p[system + 4]) << 8) | p[system + 5]);
    // Stream 0xBF with sub-stream 0 is the control information. The bound covers the four bytes
    // read at pci + 19.
    if (pci + 7 + 16 > kSector || be32(p + pci) != 0x1BF || p[pci + 6] != 0x00)
        return false;
    ptm = be32(p + pci + 7 + 12);
    return true;
}

// The last cell starting at or before `pos`. With starts [0, 204800], position 204799 gives cell 0
// and 204800 gives cell 1; a position before the first start gives 0.
size_t DvdTitleInput::cellAtByte(int64_t pos) const
{
    const auto it = std::upper_bound(m_cellByte.begin(), m_cellByte.end(), pos);
    return it == m_cellByte.begin() ? 0 : size_t(it - m_cellByte.begin() - 1);
}

// The demuxer's read callback. It maps the stream position to a cell, sector and offset, fills the
// cache from there, and returns a possibly short count of bytes copied from the cache.
int DvdTitleInput::readBytes(uint8_t* buf, int size)
{
    // Checked on every read so that a cancel stops a blocking demuxer call.
    if (m_interrupted && m_interrupted())
        return AVERROR_EXIT;
    if (m_pos >= m_size)
        return AVERROR_EOF;
    const size_t c = cellAtByte(m_pos);
    const DvdCell& cell = m_cells[c];
    const int64_t inCell = m_pos - m_cellByte[c];
    const uint32_t sector = cell.firstSector + uint32_t(inCell / kSector);
    const int offset = int(inCell % kSector);
    // The run is cut at the cell's last sector so that a fresh read holds no sectors of the next
    // area on disc.
    const int left = int(std::min<int64_t>(cell.lastSector - sector + 1, kReadSectors));
    if (!readSectors(sector, left))
        return AVERROR(EIO);
    // Bytes cached from the current offset to the end of the cached run.
    const int64_t available = int64_t(m_cacheSector + uint32_t(m_cacheCount) - sector) * kSector - offset;
    const int n = int(std::min<int64_t>(size, std::min<int64_t>(available, m_size - m_pos)));
    std::memcpy(buf, m_cache.data() + size_t(sector - m_cacheSector) * kSector + size_t(offset), size_t(n));
    m_pos += n;
    return n;
}

int DvdTitleInput::readIo(void* opaque, uint8_t* buf, int size)
{
    return static_cast<DvdTitleInput*>(opaque)->readBytes(buf, size);
}

int64_t DvdTitleInput::seekIo(void* opaque, int64_t offset, int whence)
{
    auto* self = static_cast<DvdTitleInput*>(opaque);
    // AVSEEK_SIZE asks for the length of the joined stream.
    if (whence & AVSEEK_SIZE)
        return self->m_size;
    int64_t target = offset;
    // AVSEEK_FORCE is masked off: any position in the stream can be reached, so it changes
    // nothing.
    if ((whence & ~AVSEEK_FORCE) == SEEK_CUR)
        target += self->m_pos;
    else if ((whence & ~AVSEEK_FORCE) == SEEK_END)
        target += self->m_size;
    // m_size itself is accepted; readBytes then reports end of file.
    if (target < 0 || target > self->m_size)
        return AVERROR(EINVAL);
    self->m_pos = target;
    return target;
}

// Returning nonzero makes libavformat abandon a blocking call.
int DvdTitleInput::interruptCb(void* opaque)
{
    const auto* self = static_cast<const DvdTitleInput*>(opaque);
    return self->m_interrupted && self->m_interrupted() ? 1 : 0;
}

// Builds a read-only custom AVIO over readBytes and seekIo and opens it with the MPEG program
// stream demuxer. It keeps one video stream, the requested audio stream and the requested
// sub-picture stream, and gives video and audio the timeline built in openTitle.
bool DvdTitleInput::openDemuxer(av::InputFormatPtr& format, std::string& error)
{
    constexpr int kIoBuffer = kReadSectors * kSector;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBuffer));
    if (buffer)
        m_io = avio_alloc_context(buffer, kIoBuffer, 0, this, readIo, nullptr, seekIo);
    AVFormatContext* raw = m_io ? avformat_alloc_context() : nullptr;
    if (!raw) {
        // When only the format context failed, m_io already owns the buffer and the destructor
        // frees it.
        if (!m_io)
            av_free(buffer);
        error = "Out of memory while opening " + where() + ".";
        return false;
    }
    raw->pb = m_io;
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    raw->interrupt_callback = {interruptCb, this};
    raw->probesize = kProbeBytes;
    raw->max_analyze_duration = kAnalyzeMicroseconds;
    raw->max_streams = 64;
    // The data come only through pb; this text only names the input.
    const std::string url = formatDvdInput(m_request);
    int rc = avformat_open_input(&raw, url.c_str(), av_find_input_format("mpeg"), nullptr);
    if (rc < 0) { // frees the context, not the I/O
        error = rc == AVERROR_EXIT
                    ? "Opening " + where() + " was cancelled."
                    : "The video of " + where() + " cannot be read: " + av::errorText(rc) + ".";
        return false;
    }
    // `format` owns the context from here, and m_format is only an alias for it.
    format.reset(raw);
    m_format = raw;
    rc = avformat_find_stream_info(raw, nullptr);
    if (rc < 0) {
        error = "The streams of " + where() + " cannot be read: " + av::errorText(rc) + ".";
        return false;
    }
    // The first video stream is taken. For audio only the low byte of the demuxer's id is
    // compared, the form that audioStreamId gives.
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        const AVStream* st = raw->streams[i];
        const AVMediaType type = st->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && m_videoIndex < 0)
            m_videoIndex = int(i);
        else if (type == AVMEDIA_TYPE_AUDIO && m_request.audioId != 0 && (st->id & 0xff) == m_request.audioId)
            m_audioIndex = int(i);
    }
    if (m_videoIndex < 0) {
        error = "No video stream was found in " + where() + ".";
        return false;
    }
    if (m_request.audioId != 0 && m_audioIndex < 0) {
        char id[16];
        std::snprintf(id, sizeof id, "0x%X", unsigned(m_request.audioId));
        error = std::string("The audio stream ") + id + " (AudioID=" + std::to_string(m_request.audioId) +
                ") was not found in the first seconds of " + where() + ".";
        return false;
    }
    // A width or height beyond io::kMaxPictureSide is rejected.
    if (const std::string offence =
            [&] {
                const AVCodecParameters& par = *raw->streams[m_videoIndex]->codecpar;
                return par.width > io::kMaxPictureSide || par.height > io::kMaxPictureSide ? "x" : "";
            }();
        !offence.empty()) {
        error = "The picture size of " + where() + " is beyond what a DVD holds: it is damaged.";
        return false;
    }
    // The other streams are hidden from everything that looks for audio or video, and the demuxer
    // skips them; the sub-picture stream is read here, not handed out.
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        AVStream* st = raw->streams[i];
        // The sub-picture stream keeps being demuxed for takeSubpicture, but as data.
        const bool subtitle = m_request.subtitleId != 0 && st->id == m_request.subtitleId &&
                              st->codecpar->codec_id == AV_CODEC_ID_DVD_SUBTITLE;
        if (int(i) == m_videoIndex || int(i) == m_audioIndex) {
            // fixTimes rebases their packets onto the joined timeline, so they start at 0 and last
            // the chosen chapters' total.
            st->start_time = 0;
            st->duration = av_rescale_q(m_total90k, {1, 90000}, st->time_base);
            continue;
        }
        st->codecpar->codec_type = AVMEDIA_TYPE_DATA;
        if (!subtitle)
            st->discard = AVDISCARD_ALL;
    }
    raw->start_time = 0;
    raw->duration = durationUs();
    return true;
}

int64_t DvdTitleInput::durationUs() const
{
    // Example: 90000 ticks give 1,000,000 microseconds.
    return av_rescale(m_total90k, AV_TIME_BASE, 90000);
}

void DvdTitleInput::outputLayout(AVChannelLayout& layout) const
{
    // The layout is released first because av_channel_layout_default overwrites it.
    av_channel_layout_uninit(&layout);
    av_channel_layout_default(&layout, m_request.audioChannels);
}

// Moves a packet's times onto the joined timeline: the cell's start plus the distance from the
// cell's origin, across clock wraps. Example: cell start 90000, origin 2000000 and raw pts 2045000
// give 135000 ticks, rescaled back to the stream's time base.
void DvdTitleInput::fixTimes(AVPacket& packet)
{
    // A packet without a byte position is timed in the cell of the last one that had one.
    if (packet.pos >= 0)
        m_lastCell = cellAtByte(packet.pos);
    const size_t c = m_lastCell;
    const AVStream* st = m_format->streams[packet.stream_index];
    int64_t& origin = m_cellOrigin[c];
    const auto raw = [&](int64_t ts) { return av_rescale_q(ts, st->time_base, {1, 90000}); };
    if (origin == INT64_MIN) // a cell without a navigation pack starts where its first packet does
        origin = raw(packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts);
    // The origin stays unknown while packets carry no time, and those packets keep their times
    // unchanged.
    if (origin == INT64_MIN)
        return;
    for (int64_t* ts : {&packet.pts, &packet.dts})
        if (*ts != AV_NOPTS_VALUE)
            *ts = av_rescale_q(m_cellStart[c] + tickDelta(raw(*ts), origin), {1, 90000}, st->time_base);
}

// Returns only video and audio packets. Sub-picture packets are decoded into m_subpictures and
// dropped, and all other packets are dropped.
int DvdTitleInput::readPacket(AVPacket* packet)
{
    for (;;) {
        const int rc = av_read_frame(m_format, packet);
        if (rc < 0)
            return rc;
        const AVStream* st = m_format->streams[packet->stream_index];
        if (packet->stream_index == m_videoIndex || packet->stream_index == m_audioIndex) {
            fixTimes(*packet);
            return 0;
        }
        if (m_request.subtitleId != 0 && st->id == m_request.subtitleId &&
            st->codecpar->codec_id == AV_CODEC_ID_DVD_SUBTITLE) {
            fixTimes(*packet);
            takeSubpicture(*packet);
        }
        av_packet_unref(packet);
    }
}

int DvdTitleInput::seek(int64_t us)
{
    // Microseconds to ticks, kept inside the title. Example: 2,500,000 µs gives 225000.
    const int64_t target = std::clamp<int64_t>(av_rescale(us, 90000, AV_TIME_BASE), 0, m_total90k - 1);
    // The cell whose start is the last one at or before the target.
    size_t c = size_t(std::upper_bound(m_cellStart.begin(), m_cellStart.end(), target) - m_cellStart.begin());
    c = c == 0 ? 0 : c - 1;
    const DvdCell& cell = m_cells[c];
    const int64_t sectors = int64_t(cell.lastSector) - cell.firstSector + 1;
    const int64_t length = std::max<int64_t>(cell.duration90k, 1);
    const int64_t into = target - m_cellStart[c];
    // A guess in proportion to the time, a second early, then back until a navigation pack's time
    // is at or before the target, so the key picture before the target is read.
    int64_t guess = into * sectors / length - sectors * 90000 / length;
    // The first step is 16 sectors or 1/64 of the cell, whichever is more, and it doubles each
    // round so that a bad guess is soon corrected.
    int64_t step = std::max<int64_t>(16, sectors / 64);
    int64_t chosen = 0;
    // When the guess reaches the cell's start or the steps run out, chosen stays 0 and the seek
    // goes to the start of the cell.
    for (int i = 0; i < kSeekSteps && guess > 0; ++i) {
        bool found = false;
        // Each round scans forward up to 1024 sectors, but stops at the first navigation pack it
        // finds.
        const int64_t end = std::min<int64_t>(sectors, guess + kNavSearchSectors);
        for (int64_t s = guess; s < end && !found; ++s) {
            int64_t ptm = 0;
            if (!navTime(cell.firstSector + uint32_t(s), ptm))
                continue;
            found = true;
            // A pack counts only when its time is known against the cell's origin and is not past
            // the target; without an origin the seek ends at the cell's start.
            if (m_cellOrigin[c] != INT64_MIN && tickDelta(ptm, m_cellOrigin[c]) <= into)
                chosen = s;
        }
        if (chosen > 0)
            break;
        guess -= step;
        step *= 2;
    }
    // Packets read after the seek that carry no byte position are timed in this cell.
    m_lastCell = c;
    // Sub-pictures and deinterlacer state from before the seek are dropped, and the graph is built
    // again from the next frame.
    for (Subpicture& s : m_subpictures)
        avsubtitle_free(&s.sub);
    m_subpictures.clear();
    m_graph.reset();
    // A byte seek in the joined stream, which readBytes maps back to cells.
    return av_seek_frame(m_format, -1, m_cellByte[c] + chosen * kSector, AVSEEK_FLAG_BYTE);
}

// The decoder is made on the first packet, with the title's palette. If the decoder cannot be made
// or a packet decodes to nothing, the sub-picture is dropped without an error.
void DvdTitleInput::takeSubpicture(AVPacket& packet)
{
    if (!m_subDecoder) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
        if (!codec)
            return;
        av::CodecContextPtr ctx(avcodec_alloc_context3(codec));
        if (!ctx)
            return;
        ctx->pkt_timebase = m_format->streams[packet.stream_index]->time_base;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "palette", paletteText(m_map.palette).c_str(), 0);
        const int rc = avcodec_open2(ctx.get(), codec, &options);
        av_dict_free(&options);
        if (rc < 0)
            return;
        m_subDecoder = std::move(ctx);
    }
    Subpicture sp;
    int got = 0;
    if (avcodec_decode_subtitle2(m_subDecoder.get(), &sp.sub, &got, &packet) < 0 || !got)
        return;
    const AVRational tb = m_format->streams[packet.stream_index]->time_base;
    // Display times come in milliseconds and are turned into ticks at 90 ticks per millisecond.
    const int64_t at = packet.pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(packet.pts, tb, {1, 90000});
    sp.start90k = at + int64_t(sp.sub.start_display_time) * 90;
    // No end, an end not after the start, or UINT32_MAX leaves the sub-picture shown until a later
    // one cuts it.
    sp.end90k = sp.sub.end_display_time > sp.sub.start_display_time && sp.sub.end_display_time != UINT32_MAX
                    ? at + int64_t(sp.sub.end_display_time) * 90
                    : INT64_MAX;
    // A new sub-picture ends the previous one.
    if (!m_subpictures.empty() && m_subpictures.back().end90k > sp.start90k)
        m_subpictures.back().end90k = sp.start90k;
    m_subpictures.push_back(sp);
    // Pictures are decoded a little after their sub-pictures arrive; a few are enough to keep.
    while (m_subpictures.size() > 8) {
        avsubtitle_free(&m_subpictures.front().sub);
        m_subpictures.pop_front();
    }
}

// Blends each active sub-picture over a YUV 4:2:0 frame; other pixel formats are passed through
// untouched.
void DvdTitleInput::burnSubpictures(AVFrame& frame)
{
    const int64_t ts = frame.best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE || m_subpictures.empty() || frame.format != AV_PIX_FMT_YUV420P)
        return;
    const int64_t at = av_rescale_q(ts, m_format->streams[m_videoIndex]->time_base, {1, 90000});
    bool writable = false;
    for (const Subpicture& sp : m_subpictures) {
        if (at < sp.start90k || at >= sp.end90k)
            continue;
        for (unsigned r = 0; r < sp.sub.num_rects; ++r) {
            const AVSubtitleRect& rect = *sp.sub.rects[r];
            if (rect.type != SUBTITLE_BITMAP || !rect.data[0] || !rect.data[1])
                continue;
            // The frame is made writable once, and only when some bitmap covers it.
            if (!writable && av_frame_make_writable(&frame) < 0)
                return;
            writable = true;
            const auto* colours = reinterpret_cast<const uint32_t*>(rect.data[1]);
            for (int y = 0; y < rect.h; ++y) {
                const int fy = rect.y + y;
                if (fy < 0 || fy >= frame.height)
                    continue;
                for (int x = 0; x < rect.w; ++x) {
                    const int fx = rect.x + x;
                    if (fx < 0 || fx >= frame.width)
                        continue;
                    // data[0] holds palette indices and data[1] the 32-bit ARGB palette they
                    // index.
                    const uint32_t argb = colours[rect.data[0][y * rect.linesize[0] + x]];
                    const int a = int(argb >> 24);
                    if (a == 0)
                        continue;
                    const int R = (argb >> 16) & 0xff, G = (argb >> 8) & 0xff, B = argb & 0xff;
                    const int Y = ((66 * R + 129 * G + 25 * B + 128) >> 8) + 16;
                    uint8_t& py = frame.data[0][fy * frame.linesize[0] + fx];
                    // An alpha blend. Example: a = 128, py = 100 and Y = 200 give (12700 + 25600)
                    // / 255 = 150.
                    py = uint8_t((py * (255 - a) + Y * a) / 255);
                    // Chroma is shared by each 2×2 block and is written from its top-left pixel
                    // only.
                    if ((fx & 1) == 0 && (fy & 1) == 0) {
                        const int U = ((-38 * R - 74 * G + 112 * B + 128) >> 8) + 128;
                        const int V = ((112 * R - 94 * G - 18 * B + 128) >> 8) + 128;
                        uint8_t& pu = frame.data[1][(fy / 2) * frame.linesize[1] + fx / 2];
                        uint8_t& pv = frame.data[2][(fy / 2) * frame.linesize[2] + fx / 2];
                        pu = uint8_t((pu * (255 - a) + U * a) / 255);
                        pv = uint8_t((pv * (255 - a) + V * a) / 255);
                    }
                }
            }
        }
    }
}

// Frames go through a buffer → yadif → buffersink graph, and each output is handed to `out`. A
// null frame drains the graph and frees it.
bool DvdTitleInput::deinterlace(AVFrame* frame, const FrameOut& out, std::string& error)
{
    // The graph is built from the first frame's size, format and aspect, and again after a seek or
    // a drain has freed it.
    if (!m_graph && frame) {
        const AVStream* st = m_format->streams[m_videoIndex];
        m_graph.reset(avfilter_graph_alloc());
        char args[256];
        // 1:1 is used when util::positive gives nothing.
        const AVRational sar = util::positive(frame->sample_aspect_ratio).value_or(AVRational{1, 1});
        std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                      frame->width, frame->height, frame->format, st->time_base.num, st->time_base.den,
                      sar.num, sar.den);
        AVFilterContext* yadif = nullptr;
        int rc = m_graph ? 0 : AVERROR(ENOMEM);
        if (rc >= 0)
            rc = avfilter_graph_create_filter(&m_graphIn, avfilter_get_by_name("buffer"), "in", args, nullptr,
                                              m_graph.get());
        if (rc >= 0)
            rc =
                avfilter_graph_create_filter(&yadif, avfilter_get_by_name("yadif"), "deinterlace",
                                             "mode=send_frame:parity=auto:deint=all", nullptr, m_graph.get());
        if (rc >= 0)
            rc = avfilter_graph_create_filter(&m_graphOut, avfilter_get_by_name("buffersink"), "out", nullptr,
                                              nullptr, m_graph.get());
        if (rc >= 0)
            rc = avfilter_link(m_graphIn, 0, yadif, 0);
        if (rc >= 0)
            rc = avfilter_link(yadif, 0, m_graphOut, 0);
        if (rc >= 0)
            rc = avfilter_graph_config(m_graph.get(), nullptr);
        if (rc < 0) {
            m_graph.reset();
            error = "The deinterlacer for " + where() + " cannot be set up: " + av::errorText(rc) + ".";
            return false;
        }
    }
    if (!m_graph)
        return true;
    // The buffer source reads pts, so the best-effort time is moved there.
    if (frame)
        frame->pts = frame->best_effort_timestamp;
    // KEEP_REF leaves the caller's frame intact; a null frame marks the end of input.
    int rc = av_buffersrc_add_frame_flags(m_graphIn, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (rc < 0) {
        error = "Deinterlacing " + where() + " failed: " + av::errorText(rc) + ".";
        return false;
    }
    // Takes out every finished picture; EAGAIN means the filter needs more input.
    for (;;) {
        rc = av_buffersink_get_frame(m_graphOut, m_work.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            error = "Deinterlacing " + where() + " failed: " + av::errorText(rc) + ".";
            return false;
        }
        // The deinterlacer halves the time base (it can make two pictures of one); back to the stream's.
        if (m_work->pts != AV_NOPTS_VALUE)
            m_work->pts = av_rescale_q(m_work->pts, av_buffersink_get_time_base(m_graphOut),
                                       m_format->streams[m_videoIndex]->time_base);
        m_work->best_effort_timestamp = m_work->pts;
        // `out` returns false to stop, which ends processing at once.
        const bool go = out(*m_work);
        av_frame_unref(m_work.get());
        if (!go)
            return false;
    }
    if (!frame)
        m_graph.reset();
    return true;
}

// Frames already in the requested layout pass straight through. Otherwise swresample mixes them to
// audioChannels channels, keeping the sample format and rate, and the mixer is rebuilt whenever
// the input layout changes.
bool DvdTitleInput::mixAudio(AVFrame& frame, const FrameOut& out, std::string& error)
{
    AVChannelLayout want{};
    outputLayout(want);
    if (av_channel_layout_compare(&frame.ch_layout, &want) == 0) {
        av_channel_layout_uninit(&want);
        return out(frame);
    }
    if (!m_swr || av_channel_layout_compare(&frame.ch_layout, &m_swrIn) != 0) {
        SwrContext* swr = nullptr;
        int rc = swr_alloc_set_opts2(&swr, &want, AVSampleFormat(frame.format), frame.sample_rate,
                                     &frame.ch_layout, AVSampleFormat(frame.format), frame.sample_rate, 0,
                                     nullptr);
        // m_swr takes the context even when setup failed, so a partly made context is still freed.
        m_swr.reset(swr);
        if (rc >= 0)
            rc = swr_init(swr);
        if (rc < 0) {
            m_swr.reset();
            av_channel_layout_uninit(&want);
            error = "The sound of " + where() + " cannot be mixed to " +
                    std::to_string(m_request.audioChannels) + " channel(s): " + av::errorText(rc) + ".";
            return false;
        }
        av_channel_layout_uninit(&m_swrIn);
        av_channel_layout_copy(&m_swrIn, &frame.ch_layout);
    }
    av_channel_layout_copy(&m_work->ch_layout, &want);
    av_channel_layout_uninit(&want);
    m_work->format = frame.format;
    m_work->sample_rate = frame.sample_rate;
    m_work->nb_samples = frame.nb_samples;
    int rc = av_frame_get_buffer(m_work.get(), 0);
    if (rc >= 0)
        rc = swr_convert_frame(m_swr.get(), m_work.get(), &frame);
    if (rc < 0) {
        av_frame_unref(m_work.get());
        error = "The sound of " + where() + " cannot be mixed: " + av::errorText(rc) + ".";
        return false;
    }
    // Mixing changes only the channels, so the input's times carry over.
    m_work->pts = frame.pts;
    m_work->best_effort_timestamp = frame.best_effort_timestamp;
    const bool go = out(*m_work);
    av_frame_unref(m_work.get());
    return go;
}

// Sub-pictures are burned in before deinterlacing so that they pass through the filter with the
// picture.
bool DvdTitleInput::process(AVFrame& frame, bool video, const FrameOut& out, std::string& error)
{
    if (!video)
        return mixAudio(frame, out, error);
    burnSubpictures(frame);
    if (!m_request.deinterlace)
        return out(frame);
    return deinterlace(&frame, out, error);
}

// Only a deinterlacer holding frames has anything to drain.
bool DvdTitleInput::flush(const FrameOut& out, std::string& error)
{
    return !m_request.deinterlace || !m_graph || deinterlace(nullptr, out, error);
}

} // namespace engine::dvd
