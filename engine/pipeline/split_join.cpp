// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pipeline/split_join.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/version.h>
#include <libavutil/crc.h>
#include <libavutil/intreadwrite.h>
}

namespace engine::pipeline::split {

namespace {

class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    unsigned read(int bits)
    {
        unsigned value = 0;
        for (int i = 0; i < bits; ++i, ++m_pos) {
            const size_t byte = m_pos / 8;
            const unsigned bit = byte < m_size ? (m_data[byte] >> (7 - m_pos % 8)) & 1u : 0u;
            value = (value << 1) | bit;
        }
        return value;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

size_t utf8Length(uint8_t first)
{
    if (first < 0x80)
        return 1;
    size_t n = 0;
    while (n < 8 && (first & (0x80 >> n)))
        ++n;
    return n >= 2 && n <= 7 ? n : 0;
}

void putUtf8(std::vector<uint8_t>& out, uint64_t value)
{
    if (value < 0x80) {
        out.push_back(uint8_t(value));
        return;
    }
    int bytes = 2;
    while (bytes < 7 && value >= (uint64_t(1) << (5 * bytes + 1)))
        ++bytes;
    out.push_back(uint8_t((0xff00 >> bytes) | (value >> (6 * (bytes - 1)))));
    for (int i = bytes - 2; i >= 0; --i)
        out.push_back(uint8_t(0x80 | ((value >> (6 * i)) & 0x3f)));
}

// The frames' CRC-16 (polynomial 0x8005, highest bit first), worked bit by bit: it only ever
// runs over a few header bytes.
constexpr uint32_t kCrc16Poly = 0x8005;

uint16_t crc16(const uint8_t* data, size_t size)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= uint32_t(data[i]) << 8;
        for (int b = 0; b < 8; ++b)
            crc = ((crc & 0x8000) ? (crc << 1) ^ kCrc16Poly : crc << 1) & 0xffff;
    }
    return uint16_t(crc);
}

// a * b modulo the CRC polynomial, both as polynomials over GF(2).
uint16_t crc16MulMod(uint16_t a, uint16_t b)
{
    uint32_t product = 0;
    for (int bit = 15; bit >= 0; --bit) {
        product = ((product & 0x8000) ? (product << 1) ^ kCrc16Poly : product << 1) & 0xffff;
        if (b & (1u << bit))
            product ^= a;
    }
    return uint16_t(product);
}

// x^n modulo the CRC polynomial: what n zero bits appended multiply a CRC by.
uint16_t crc16PowerOfX(uint64_t n)
{
    uint16_t result = 1, square = 2; // x^0, x^1
    for (; n; n >>= 1) {
        if (n & 1)
            result = crc16MulMod(result, square);
        square = crc16MulMod(square, square);
    }
    return result;
}

struct Mp3Header {
    bool mpeg1 = true;
    int rate = 0;
    int bitrateIndex = 0;
    bool padding = false;
    bool mono = false;
};

const int kBitrates1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
const int kBitrates2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};

std::optional<Mp3Header> readMp3Header(const uint8_t* p)
{
    const uint32_t h = AV_RB32(p);
    if ((h & 0xffe00000u) != 0xffe00000u || ((h >> 17) & 3) != 1)
        return std::nullopt;
    const unsigned version = (h >> 19) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const unsigned rateIndex = (h >> 10) & 3;
    Mp3Header header;
    header.bitrateIndex = int((h >> 12) & 15);
    if (version == 1 || rateIndex == 3 || header.bitrateIndex == 0 || header.bitrateIndex == 15)
        return std::nullopt;
    static const int rates[3] = {44100, 48000, 32000};
    header.mpeg1 = version == 3;
    header.rate = rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    header.padding = (h >> 9) & 1;
    header.mono = ((h >> 6) & 3) == 3;
    return header;
}

int kbpsOf(const Mp3Header& h, int index)
{
    return (h.mpeg1 ? kBitrates1 : kBitrates2)[index];
}

int frameSize(const Mp3Header& h, int bitrateIndex, bool padding)
{
    const int kbps = kbpsOf(h, bitrateIndex);
    return (h.mpeg1 ? 144000 : 72000) * kbps / h.rate + (padding ? 1 : 0);
}

int sideInfoSize(const Mp3Header& h)
{
    return h.mpeg1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
}

// Data coordinates run over the main data areas of a list of frames only, as the bit reservoir
// counts them. Copies `count` bytes ending at `fromEnd` in `from` to the range ending at `toEnd`.
void copyData(const std::vector<Mp3Frame>& from, size_t fromFrames, std::vector<Mp3Frame>& to,
              size_t toFrames, int count)
{
    std::vector<uint8_t> bytes(size_t(std::max(count, 0)));
    int left = count;
    for (size_t i = fromFrames; i-- > 0 && left > 0;) {
        const int take = std::min(left, from[i].dataBytes());
        std::memcpy(bytes.data() + (left - take), from[i].bytes.data() + from[i].bytes.size() - size_t(take),
                    size_t(take));
        left -= take;
    }
    left = count;
    for (size_t i = toFrames; i-- > 0 && left > 0;) {
        const int take = std::min(left, to[i].dataBytes());
        std::memcpy(to[i].bytes.data() + to[i].bytes.size() - size_t(take), bytes.data() + (left - take),
                    size_t(take));
        left -= take;
    }
}

int dataBefore(const std::vector<Mp3Frame>& frames, size_t end)
{
    int sum = 0;
    for (size_t i = 0; i < end; ++i)
        sum += frames[i].dataBytes();
    return sum;
}

// Bytes at the end of frames [0, end) that no frame's main data uses.
int unusedTail(const std::vector<Mp3Frame>& frames, size_t end)
{
    int pos = 0, used = 0;
    for (size_t i = 0; i < end; ++i) {
        used = std::max(used, pos - frames[i].mainDataBegin + frames[i].mainDataBytes);
        pos += frames[i].dataBytes();
    }
    return std::max(0, pos - used);
}

// Writes `frame` at the lowest higher bit rate that adds at least `extra` bytes; false when none
// does or the frame carries a CRC that would need redoing.
bool enlarge(Mp3Frame& frame, int extra)
{
    if (frame.crc)
        return false;
    const std::optional<Mp3Header> h = readMp3Header(frame.bytes.data());
    if (!h)
        return false;
    for (int index = h->bitrateIndex + 1; index < 15; ++index) {
        const int size = frameSize(*h, index, h->padding);
        if (size - int(frame.bytes.size()) < extra)
            continue;
        frame.bytes.resize(size_t(size), 0);
        frame.bytes[2] = uint8_t((frame.bytes[2] & 0x0f) | (index << 4));
        return true;
    }
    return false;
}

} // namespace

std::optional<FlacHeader> renumberFlacFrame(const uint8_t* frame, size_t size, uint64_t frameNumber,
                                            uint64_t firstSample)
{
    if (size < 8 || frame[0] != 0xff || (frame[1] & 0xfe) != 0xf8)
        return std::nullopt;
    const bool variable = frame[1] & 1;
    const size_t numberBytes = utf8Length(frame[4]);
    if (numberBytes == 0)
        return std::nullopt;
    const unsigned blockCode = frame[2] >> 4, rateCode = frame[2] & 15;
    const size_t extra = (blockCode == 6   ? 1
                          : blockCode == 7 ? 2
                                           : 0) +
                         (rateCode == 12 ? 1 : 0) + (rateCode == 13 || rateCode == 14 ? 2 : 0);
    FlacHeader header;
    header.oldSize = 4 + numberBytes + extra + 1; // with its CRC-8
    if (header.oldSize + 2 > size)
        return std::nullopt;
    std::vector<uint8_t> out(frame, frame + 4);
    putUtf8(out, variable ? firstSample : frameNumber);
    out.insert(out.end(), frame + 4 + numberBytes, frame + header.oldSize - 1);
    out.push_back(uint8_t(av_crc(av_crc_get_table(AV_CRC_8_ATM), 0, out.data(), out.size())));
    header.size = out.size();
    std::memcpy(header.bytes.data(), out.data(), out.size());

    // The CRC-16 (no initial value, no final inversion) is linear in the bytes, and zero bytes in
    // front change nothing: the new CRC is the old one plus the CRC of the headers' difference
    // (aligned at their ends) carried over the `body` bytes that follow them.
    std::array<uint8_t, 16> diff{};
    const size_t width = std::max(header.size, header.oldSize);
    for (size_t i = 0; i < header.oldSize; ++i)
        diff[width - header.oldSize + i] ^= frame[i];
    for (size_t i = 0; i < header.size; ++i)
        diff[width - header.size + i] ^= header.bytes[i];
    const size_t body = size - header.oldSize - 2;
    const uint16_t old = uint16_t(frame[size - 2] << 8 | frame[size - 1]);
    header.crc = uint16_t(old ^ crc16MulMod(crc16(diff.data(), width), crc16PowerOfX(8 * uint64_t(body))));
    return header;
}

void patchStreamInfo(uint8_t* info, uint32_t minFrameBytes, uint32_t maxFrameBytes, uint64_t totalSamples,
                     const std::array<uint8_t, 16>& md5)
{
    AV_WB24(info + 4, minFrameBytes);
    AV_WB24(info + 7, maxFrameBytes);
    // Bytes 10-17: rate (20 bits), channels (3), bits (5), total samples (36).
    info[13] = uint8_t((info[13] & 0xf0) | ((totalSamples >> 32) & 0x0f));
    AV_WB32(info + 14, uint32_t(totalSamples));
    std::memcpy(info + 18, md5.data(), 16);
}

std::optional<Mp3Frame> parseMp3Frame(const uint8_t* data, size_t size)
{
    if (size < 4)
        return std::nullopt;
    const std::optional<Mp3Header> h = readMp3Header(data);
    if (!h)
        return std::nullopt;
    Mp3Frame frame;
    frame.crc = !(data[1] & 1);
    frame.sideStart = 4 + (frame.crc ? 2 : 0);
    frame.dataStart = frame.sideStart + sideInfoSize(*h);
    if (size < size_t(frame.dataStart))
        return std::nullopt;
    BitReader bits(data + frame.sideStart, size_t(sideInfoSize(*h)));
    const int channels = h->mono ? 1 : 2;
    int mainBits = 0;
    if (h->mpeg1) {
        frame.mainDataBegin = int(bits.read(9));
        bits.read(h->mono ? 5 : 3);
        bits.read(4 * channels);
    } else {
        frame.mainDataBegin = int(bits.read(8));
        bits.read(h->mono ? 1 : 2);
    }
    for (int gr = 0; gr < (h->mpeg1 ? 2 : 1); ++gr)
        for (int ch = 0; ch < channels; ++ch) {
            mainBits += int(bits.read(12)); // part2_3_length
            bits.read(9 + 8);               // big values, global gain
            bits.read(h->mpeg1 ? 4 : 9);    // scale factor compression
            if (bits.read(1))               // window switching: block type, mixed, tables, gains
                bits.read(2 + 1 + 10 + 9);
            else // tables, region counts
                bits.read(15 + 4 + 3);
            bits.read(h->mpeg1 ? 3 : 2); // pre-flag (MPEG-1), scale, count1 table
        }
    frame.mainDataBytes = (mainBits + 7) / 8;
    frame.bytes.assign(data, data + size);
    return frame;
}

std::optional<size_t> joinMp3(std::vector<Mp3Frame>& prev, size_t prevJoin, const std::vector<Mp3Frame>& next,
                              size_t nextJoin, size_t window)
{
    for (bool mayEnlarge : {false, true})
        for (size_t m = 0; m < window; ++m) {
            const size_t pe = prevJoin + m, ne = nextJoin + m;
            if (pe == 0 || pe > prev.size() || ne >= next.size())
                break;
            const int need = next[ne].mainDataBegin;
            if (dataBefore(next, ne) < need)
                continue; // the piece's reservoir reaches past what it encoded: cannot be moved
            const int deficit = need - unusedTail(prev, pe);
            if (deficit > 0 && !(mayEnlarge && enlarge(prev[pe - 1], deficit)))
                continue;
            prev.resize(pe);
            copyData(next, ne, prev, pe, need);
            return m;
        }
    return std::nullopt;
}

size_t mp3InfoFrameSize(const Mp3Frame& like)
{
    const std::optional<Mp3Header> h = readMp3Header(like.bytes.data());
    // The tag needs the side information, 120 bytes of info and 36 of the LAME extension.
    const int need = 4 + sideInfoSize(*h) + 156;
    int index = h->bitrateIndex;
    while (index < 14 && frameSize(*h, index, false) < need)
        ++index;
    return size_t(frameSize(*h, index, false));
}

std::vector<uint8_t> mp3InfoFrame(const Mp3Frame& like, const std::vector<uint32_t>& frameBytes,
                                  bool constant, int delay, int padding, int kbps)
{
    const std::optional<Mp3Header> h = readMp3Header(like.bytes.data());
    const size_t size = mp3InfoFrameSize(like);
    int index = h->bitrateIndex;
    while (frameSize(*h, index, false) != int(size))
        ++index;
    std::vector<uint8_t> out(size, 0);
    // Same version, rate and channel mode as the stream; no CRC, no padding; silent side information.
    out[0] = 0xff;
    out[1] = uint8_t((like.bytes[1] & 0xfe) | 1);
    out[2] = uint8_t((index << 4) | (like.bytes[2] & 0x0c));
    out[3] = like.bytes[3];
    uint8_t* tag = out.data() + 4 + sideInfoSize(*h);
    std::memcpy(tag, constant ? "Info" : "Xing", 4);
    AV_WB32(tag + 4, 0x0f); // frames, bytes, seek table, quality
    uint64_t total = size;
    for (uint32_t b : frameBytes)
        total += b;
    AV_WB32(tag + 8, uint32_t(frameBytes.size()));
    AV_WB32(tag + 12, uint32_t(total));
    // The seek table: where each percent of the duration starts, in 256ths of the byte count.
    uint64_t offset = size;
    size_t frame = 0;
    for (int i = 0; i < 100; ++i) {
        const size_t target = frameBytes.size() * size_t(i) / 100;
        for (; frame < target; ++frame)
            offset += frameBytes[frame];
        tag[16 + i] = uint8_t(std::min<uint64_t>(255, offset * 256 / std::max<uint64_t>(total, 1)));
    }
    AV_WB32(tag + 116, 0);
    uint8_t* lame = tag + 120;
    char version[10];
    std::snprintf(version, sizeof version, "Lavc%d.%d", LIBAVCODEC_VERSION_MAJOR, LIBAVCODEC_VERSION_MINOR);
    std::memcpy(lame, version, std::min<size_t>(9, std::strlen(version)));
    lame[20] = uint8_t(std::clamp(kbps, 0, 255));
    delay = std::clamp(delay, 0, 4095);
    padding = std::clamp(padding, 0, 4095);
    AV_WB24(lame + 21, uint32_t(delay << 12 | padding));
    AV_WB32(lame + 28, uint32_t(total));
    const size_t crcBytes = size_t(lame + 34 - out.data());
    AV_WB16(lame + 34, uint16_t(av_crc(av_crc_get_table(AV_CRC_16_ANSI_LE), 0, out.data(), crcBytes)));
    return out;
}

} // namespace engine::pipeline::split
