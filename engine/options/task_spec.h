// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The typed description of one task's inputs and output, as the option parser makes it from the
// option texts. Plain values; the pipeline reads them, nothing writes them after parsing.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine::options {

// "name value" pairs the table does not know: handed to the demuxer, the encoders or the muxer as
// FFmpeg's own options. `streamType` is 'a', 'v' or 0 (any stream) from a ":a"/":v" suffix.
struct PassThrough {
    std::string name;
    std::string value;
    char streamType = 0;
};

struct Fraction {
    int num = 0;
    int den = 1;
};

struct InputSpec {
    std::string formatName;            // "-f": demuxer, "" = probe
    std::optional<int64_t> startUs;    // "-ss_microsecond" / "-ss"
    std::optional<int64_t> durationUs; // "-t_microsecond" / "-t"
    bool noAudio = false;              // "-an"
    bool noVideo = false;              // "-vn"
    std::optional<Fraction> frameRate; // "-r" for raw inputs
    std::vector<PassThrough> demuxerOptions;
};

struct StreamMap {
    int file = 0;
    int stream = 0;
};

struct OutputSpec {
    std::string formatName;                  // "-f": muxer, "" = from the file name
    std::string audioCodec;                  // "-c:a" as written ("copy" allowed)
    std::string videoCodec;                  // "-c:v"
    std::optional<int> channels;             // "-ac"
    std::optional<int> sampleRate;           // "-ar"
    std::optional<int64_t> audioBitRate;     // "-b:a" in bit/s
    std::optional<int64_t> videoBitRate;     // "-b:v"
    std::optional<double> audioQuality;      // "-q:a"
    std::optional<double> videoQuality;      // "-q:v"
    std::optional<Fraction> frameRate;       // "-r"
    std::optional<std::pair<int, int>> size; // "-s" width, height
    // "-aspect": display aspect ratio; a zero or negative value means square pixels.
    std::optional<Fraction> aspect;
    bool noAudio = false;              // "-an"
    bool noVideo = false;              // "-vn"
    std::vector<StreamMap> maps;       // "-map 0:N", in order
    std::string videoTag;              // "-tag:v" fourcc
    std::string audioTag;              // "-tag:a"
    std::optional<int> videoStrict;    // "-vstrict" as FF_COMPLIANCE_*
    std::optional<int> strict;         // "-strict"
    std::optional<int> volume;         // "-vol", 256 = unchanged
    std::optional<int64_t> startUs;    // "-ss_microsecond" on the output: drop before this time
    std::optional<int64_t> durationUs; // "-t_microsecond" / "-t"
    std::string videoFilter;           // "-vf" graph text, quotes removed
    std::string audioFilter;           // "-af"
    std::string pixelFormat;           // "-pix_fmt"
    std::string sampleFormat;          // "-sample_fmt"
    std::optional<int> threads;        // "-threads"
    std::vector<std::pair<std::string, std::string>> metadata; // "-metadata key=value"
    std::vector<PassThrough> codecOptions; // "-preset", "-profile:v", "-crf", ... for the encoders
    std::vector<PassThrough> muxerOptions; // options only the muxer knows ("-movflags")
};

} // namespace engine::options
