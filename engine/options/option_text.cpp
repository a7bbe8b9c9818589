// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/options/option_text.h"

#include "engine/capture/capture_input.h"
#include "engine/util/rational.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/eval.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

namespace engine::options {

namespace {

// Selects how parseValue reads and checks a value; Flag is the one kind that takes no value word.
enum class Kind {
    Flag,
    Int,
    Int64,
    Double,
    Text,
    Tag,
    BitRate,
    Rate,
    Size,
    Aspect,
    Map,
    Strict,
    Graph,
    Time,
    Metadata,
    PixFmt,
    SampleFmt,
    Codec,
    CodecOption
};

// A bit mask: Both is In | Out, and parse tests row.targets against In or Out to decide whether
// the option fits the side being parsed.
enum Target : unsigned { In = 1, Out = 2, Both = 3 };

// One parsed value: `text` always holds the raw word, and only the fields that the row's kind
// needs are filled. For Map, `width` and `height` carry the input index and the stream index.
struct Value {
    std::string text;
    int64_t integer = 0;
    double real = 0;
    Fraction fraction;
    int width = 0, height = 0;
};

// `min` and `max` are read only for Int, Int64, Double and BitRate. An applier is null on a side
// the row does not target; parse refuses that side before it would call the applier.
struct Row {
    const char* name;
    Kind kind;
    unsigned targets;
    double min, max;
    void (*in)(InputSpec&, const Value&);
    void (*out)(OutputSpec&, const Value&);
};

// An upper bound meaning no limit, just below the largest int64_t; rangeText prints it as "any
// larger value".
constexpr double kBig = 9.2e18;

// The one table of options. Names with aliases are separate rows sharing their appliers.
const Row kRows[] = {
    {"-f", Kind::Text, Both, 0, 0, [](InputSpec& s, const Value& v) { s.formatName = v.text; },
     [](OutputSpec& s, const Value& v) { s.formatName = v.text; }},
    {"-c:a", Kind::Codec, Out, 0, 0, nullptr, [](OutputSpec& s, const Value& v) { s.audioCodec = v.text; }},
    {"-acodec", Kind::Codec, Out, 0, 0, nullptr, [](OutputSpec& s, const Value& v) { s.audioCodec = v.text; }},
    {"-codec:a", Kind::Codec, Out, 0, 0, nullptr, [](OutputSpec& s, const Value& v) { s.audioCodec = v.text; }},
    {"-c:v", Kind::Codec, Out, 0, 0, nullptr, [](OutputSpec& s, const Value& v) { s.videoCodec = v.text; }},
    {"-vcodec", Kind::Codec, Out, 0, 0, nullptr, [](OutputSpec& s, const Value& v) { s.videoCodec = v.text; }},
    {"-codec:v", Kind::Codec, Out, 0, 0, nullptr, [](OutputSpec& s, const Value& v) { s.videoCodec = v.text; }},
    // On an input these ask a device for its sound (a capture input); a file's demuxer refuses them.
    {"-ac", Kind::Int, Both, 1, 64, [](InputSpec& s, const Value& v) { s.demuxerOptions.push_back({"channels", v.text}); },
     [](OutputSpec& s, const Value& v) { s.channels = int(v.integer); }},
    {"-ar", Kind::Int, Both, 1000, 768000,
     [](InputSpec& s, const Value& v) { s.demuxerOptions.push_back({"sample_rate", v.text}); },
     [](OutputSpec& s, const Value& v) { s.sampleRate = int(v.integer); }},
    {"-b:a", Kind::BitRate, Out, 1, 1e9, nullptr, [](OutputSpec& s, const Value& v) { s.audioBitRate = v.integer; }},
    {"-ab", Kind::BitRate, Out, 1, 1e9, nullptr, [](OutputSpec& s, const Value& v) { s.audioBitRate = v.integer; }},
    {"-b:v", Kind::BitRate, Out, 1, 1e10, nullptr, [](OutputSpec& s, const Value& v) { s.videoBitRate = v.integer; }},
    {"-vb", Kind::BitRate, Out, 1, 1e10, nullptr, [](OutputSpec& s, const Value& v) { s.videoBitRate = v.integer; }},
    {"-b", Kind::BitRate, Out, 1, 1e10, nullptr, [](OutputSpec& s, const Value& v) { s.videoBitRate = v.integer; }},
    {"-q:a", Kind::Double, Out, -1000, 1000, nullptr, [](OutputSpec& s, const Value& v) { s.audioQuality = v.real; }},
    {"-aq", Kind::Double, Out, -1000, 1000, nullptr, [](OutputSpec& s, const Value& v) { s.audioQuality = v.real; }},
    {"-q:v", Kind::Double, Out, -1000, 1000, nullptr, [](OutputSpec& s, const Value& v) { s.videoQuality = v.real; }},
    {"-qscale", Kind::Double, Out, -1000, 1000, nullptr,
     [](OutputSpec& s, const Value& v) { s.videoQuality = v.real; }},
    {"-r", Kind::Rate, Both, 0, 0, [](InputSpec& s, const Value& v) { s.frameRate = v.fraction; },
     [](OutputSpec& s, const Value& v) { s.frameRate = v.fraction; }},
    {"-s", Kind::Size, Both, 0, 0, [](InputSpec& s, const Value& v) { s.demuxerOptions.push_back({"video_size", v.text}); },
     [](OutputSpec& s, const Value& v) { s.size = {{v.width, v.height}}; }},
    {"-aspect", Kind::Aspect, Out, 0, 0, nullptr, [](OutputSpec& s, const Value& v) { s.aspect = v.fraction; }},
    {"-an", Kind::Flag, Both, 0, 0, [](InputSpec& s, const Value&) { s.noAudio = true; },
     [](OutputSpec& s, const Value&) { s.noAudio = true; }},
    {"-vn", Kind::Flag, Both, 0, 0, [](InputSpec& s, const Value&) { s.noVideo = true; },
     [](OutputSpec& s, const Value&) { s.noVideo = true; }},
    {"-map", Kind::Map, Out, 0, 0, nullptr,
     [](OutputSpec& s, const Value& v) { s.maps.push_back({v.width, v.height}); }},
    {"-tag:v", Kind::Tag, Out, 0, 0, nullptr, [](OutputSpec& s, const Value& v) { s.videoTag = v.text; }},
    {"-vtag", Kind::Tag, Out, 0, 0, nullptr, [](OutputSpec& s, const Value& v) { s.videoTag = v.text; }},
    {"-tag:a", Kind::Tag, Out, 0, 0, nullptr, [](OutputSpec& s, const Value& v) { s.audioTag = v.text; }},
    {"-atag", Kind::Tag, Out, 0, 0, nullptr, [](OutputSpec& s, const Value& v) { s.audioTag = v.text; }},
    {"-vstrict", Kind::Strict, Out, 0, 0, nullptr,
     [](OutputSpec& s, const Value& v) { s.videoStrict = int(v.integer); }},
    {"-strict", Kind::Strict, Out, 0, 0, nullptr, [](OutputSpec& s, const Value& v) { s.strict = int(v.integer); }},
    {"-vol", Kind::Int, Out, 0, 65536, nullptr, [](OutputSpec& s, const Value& v) { s.volume = int(v.integer); }},
    {"-ss_microsecond", Kind::Int64, Both, 0, kBig, [](InputSpec& s, const Value& v) { s.startUs = v.integer; },
     [](OutputSpec& s, const Value& v) { s.startUs = v.integer; }},
    {"-t_microsecond", Kind::Int64, Both, 0, kBig, [](InputSpec& s, const Value& v) { s.durationUs = v.integer; },
     [](OutputSpec& s, const Value& v) { s.durationUs = v.integer; }},
    {"-ss", Kind::Time, Both, 0, kBig, [](InputSpec& s, const Value& v) { s.startUs = v.integer; },
     [](OutputSpec& s, const Value& v) { s.startUs = v.integer; }},
    {"-t", Kind::Time, Both, 0, kBig, [](InputSpec& s, const Value& v) { s.durationUs = v.integer; },
     [](OutputSpec& s, const Value& v) { s.durationUs = v.integer; }},
    {"-vf", Kind::Graph, Out, 0, 0, nullptr, [](OutputSpec& s, const Value& v) { s.videoFilter = v.text; }},
    {"-filter:v", Kind::Graph, Out, 0, 0, nullptr, [](OutputSpec& s, const Value& v) { s.videoFilter = v.text; }},
    {"-af", Kind::Graph, Out, 0, 0, nullptr, [](OutputSpec& s, const Value& v) { s.audioFilter = v.text; }},
    {"-filter:a", Kind::Graph, Out, 0, 0, nullptr, [](OutputSpec& s, const Value& v) { s.audioFilter = v.text; }},
    {"-pix_fmt", Kind::PixFmt, Out, 0, 0, nullptr, [](OutputSpec& s, const Value& v) { s.pixelFormat = v.text; }},
    {"-sample_fmt", Kind::SampleFmt, Both, 0, 0,
     [](InputSpec& s, const Value& v) { s.demuxerOptions.push_back({"sample_fmt", v.text}); },
     [](OutputSpec& s, const Value& v) { s.sampleFormat = v.text; }},
    {"-threads", Kind::Int, Out, 0, 64, nullptr, [](OutputSpec& s, const Value& v) { s.threads = int(v.integer); }},
    {"-metadata", Kind::Metadata, Out, 0, 0, nullptr,
     [](OutputSpec& s, const Value& v) { s.metadata.emplace_back(v.text.substr(0, v.text.find('=')),
                                                                  v.text.substr(v.text.find('=') + 1)); }},
    // Encoder options the option texts name directly; kept as pass-through so that the encoder that
    // gets them checks their values (x264's presets, profiles).
    {"-preset", Kind::CodecOption, Out, 0, 0, nullptr,
     [](OutputSpec& s, const Value& v) { s.codecOptions.push_back({"preset", v.text, 0}); }},
    {"-profile:v", Kind::CodecOption, Out, 0, 0, nullptr,
     [](OutputSpec& s, const Value& v) { s.codecOptions.push_back({"profile", v.text, 'v'}); }},
    {"-vprofile", Kind::CodecOption, Out, 0, 0, nullptr,
     [](OutputSpec& s, const Value& v) { s.codecOptions.push_back({"profile", v.text, 'v'}); }},
    {"-profile:a", Kind::CodecOption, Out, 0, 0, nullptr,
     [](OutputSpec& s, const Value& v) { s.codecOptions.push_back({"profile", v.text, 'a'}); }},
};

// A linear, case-sensitive scan that returns the first row whose name matches exactly; an unknown
// name returns null.
const Row* findRow(const std::string& name)
{
    for (const Row& row : kRows)
        if (name == row.name)
            return &row;
    return nullptr;
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string rangeText(const Row& row)
{
    // For -ac this gives "from 1 to 64"; for -ss it gives "from 0 to any larger value".
    auto num = [](double v) {
        if (v >= kBig)
            return std::string("any larger value");
        return std::to_string(static_cast<long long>(v));
    };
    return "from " + num(row.min) + " to " + num(row.max);
}

bool parseInteger(const std::string& text, int64_t& out)
{
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars rejects a leading '+', so it is skipped here. "+" alone leaves nothing to read
    // and fails; "-5" reads as negative.
    if (first != last && *first == '+')
        ++first;
    auto [ptr, ec] = std::from_chars(first, last, out);
    // The whole text must be consumed, so "12a" fails. A number too large for int64_t fails with
    // result_out_of_range.
    return ec == std::errc() && ptr == last && first != last;
}

bool parseReal(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    // from_chars reads the point as the decimal separator in every locale.
    const char* first = text.data();
    const char* last = first + text.size();
    // Same rules as parseInteger. isfinite also refuses "inf" and "nan", which from_chars would
    // accept.
    if (*first == '+')
        ++first;
    auto [ptr, ec] = std::from_chars(first, last, out);
    return ec == std::errc() && ptr == last && first != last && std::isfinite(out);
}

bool parseValue(const Row& row, const std::string& text, Value& v, std::string& why)
{
    v.text = text;
    switch (row.kind) {
    case Kind::Flag:
        return true;
    case Kind::Int:
    case Kind::Int64:
        // The range is compared as double: -ac 0 is below 1 and fails with "expected a whole
        // number from 1 to 64".
        if (!parseInteger(text, v.integer) || double(v.integer) < row.min || double(v.integer) > row.max) {
            why = "expected a whole number " + rangeText(row);
            return false;
        }
        return true;
    case Kind::Double:
        if (!parseReal(text, v.real) || v.real < row.min || v.real > row.max) {
            why = "expected a number " + rangeText(row);
            return false;
        }
        return true;
    case Kind::BitRate: {
        char* end = nullptr;
        // av_strtod reads SI suffixes, so "192k" gives 192000. The result is rounded to the
        // nearest integer before it is stored.
        double bits = av_strtod(text.c_str(), &end);
        // The empty test is needed because an empty text leaves `end` at the start, which is also
        // the end, and that would pass the end check.
        if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(bits) || bits < row.min ||
            bits > row.max) {
            why = "expected a bit rate such as 192k or 128000";
            return false;
        }
        v.integer = static_cast<int64_t>(std::llround(bits));
        return true;
    }
    case Kind::Rate: {
        AVRational q{0, 1};
        if (av_parse_video_rate(&q, text.c_str()) < 0 || !util::frameRate(q)) {
            why = "expected a frame rate such as 25 or 30000/1001";
            return false;
        }
        v.fraction = {q.num, q.den};
        return true;
    }
    case Kind::Size:
        // Named sizes are read by av_parse_video_size as well as WxH. Each side is capped at
        // 16384, the same as kMaxPictureSide.
        if (av_parse_video_size(&v.width, &v.height, text.c_str()) < 0 || v.width > 16384 ||
            v.height > 16384) {
            why = "expected a picture size such as 640x480";
            return false;
        }
        return true;
    case Kind::Aspect: {
        // Older option texts pass -1 (or 0) to ask for square pixels; av_parse_ratio reads both.
        AVRational q{0, 1};
        // The ratio is approximated with a numerator and denominator of at most 255; "16:9" gives
        // 16/9, and a result with a denominator of zero or less is refused.
        if (av_parse_ratio(&q, text.c_str(), 255, 0, nullptr) < 0 || q.den <= 0) {
            why = "expected an aspect ratio such as 16:9 or 1.7777";
            return false;
        }
        v.fraction = {q.num, q.den};
        return true;
    }
    case Kind::Map: {
        // "0:1" gives input 0, stream 1. "0:v", ":1" and "0" all fail, because both parts must be
        // whole numbers within range.
        auto colon = text.find(':');
        int64_t file = -1, stream = -1;
        if (colon == std::string::npos || !parseInteger(text.substr(0, colon), file) ||
            !parseInteger(text.substr(colon + 1), stream) || file < 0 || file > 1000 || stream < 0 ||
            stream > 100000) {
            why = "expected input:stream such as 0:1";
            return false;
        }
        v.width = int(file);
        v.height = int(stream);
        return true;
    }
    case Kind::Tag:
        // Only the length (1 to 4) is checked; any characters are allowed.
        if (text.empty() || text.size() > 4) {
            why = "expected a four-character code such as DIVX";
            return false;
        }
        return true;
    case Kind::Strict: {
        // The numeric form between -2 and 2 is also accepted as it stands, since the compliance
        // levels span that range, experimental at -2 and very at 2.
        static const std::pair<const char*, int> names[] = {{"very", FF_COMPLIANCE_VERY_STRICT},
                                                            {"strict", FF_COMPLIANCE_STRICT},
                                                            {"normal", FF_COMPLIANCE_NORMAL},
                                                            {"unofficial", FF_COMPLIANCE_UNOFFICIAL},
                                                            {"experimental", FF_COMPLIANCE_EXPERIMENTAL}};
        for (auto& [name, level] : names)
            if (text == name) {
                v.integer = level;
                return true;
            }
        if (parseInteger(text, v.integer) && v.integer >= -2 && v.integer <= 2)
            return true;
        why = "expected one of very, strict, normal, unofficial, experimental";
        return false;
    }
    case Kind::Time:
        // With its duration flag set, av_parse_time yields microseconds: "90.5" and "00:01:30.5"
        // both give 90500000. Negative times are refused.
        if (av_parse_time(&v.integer, text.c_str(), 1) < 0 || v.integer < 0) {
            why = "expected a time such as 00:01:30.5 or 90.5";
            return false;
        }
        return true;
    case Kind::Graph:
        if (text.empty()) {
            why = "the filter graph is empty";
            return false;
        }
        return true;
    case Kind::Metadata:
        // The key must not be empty, but the value may be ("title="). The applier splits at the
        // first '=', so "a=b=c" stores key "a" and value "b=c".
        if (text.find('=') == std::string::npos || text.front() == '=') {
            why = "expected key=value";
            return false;
        }
        return true;
    case Kind::PixFmt:
        // Only that the name is known is checked; the name itself is stored as text.
        if (av_get_pix_fmt(text.c_str()) == AV_PIX_FMT_NONE) {
            why = "unknown pixel format";
            return false;
        }
        return true;
    case Kind::SampleFmt:
        if (av_get_sample_fmt(text.c_str()) == AV_SAMPLE_FMT_NONE) {
            why = "unknown sample format";
            return false;
        }
        return true;
    case Kind::Text:
    case Kind::Codec:
    case Kind::CodecOption:
        if (text.empty()) {
            why = "the value is empty";
            return false;
        }
        return true;
    }
    // Reached only by a Kind value that none of the cases above handle.
    return false;
}

// Options that no row names go to FFmpeg as its own (x264's "crf", the mp4 muxer's "movflags", a
// demuxer's private option). Only names that some codec or format of this build knows are accepted
// here; the encoder or muxer that finally gets them reports any it does not use.
bool passThrough(const std::string& option, const std::string& value, bool input, InputSpec* in,
                 OutputSpec* out, std::string& error)
{
    // The leading '-' is dropped and a stream specifier is split off: "-crf:v" gives the name
    // "crf" and the stream 'v'.
    std::string name = option.substr(1);
    char stream = 0;
    if (auto colon = name.find(':'); colon != std::string::npos) {
        std::string spec = name.substr(colon + 1);
        if (spec != "a" && spec != "v") {
            error = "Option " + option + " has an unsupported stream specifier \":" + spec + "\"";
            return false;
        }
        stream = spec[0];
        name.resize(colon);
    }
    // An option such as "-:v" leaves no name to look up.
    if (name.empty()) {
        error = "Unrecognized option " + quoted(option);
        return false;
    }
    const AVClass* codecClass = avcodec_get_class();
    const AVClass* formatClass = avformat_get_class();
    // FAKE_OBJ lets the search run on a class without an instance, and CHILDREN takes in the
    // private options of every codec or format in this build.
    const int search = AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ;
    // On an input, only demuxer options and options that capture inputs know are accepted; encoder
    // options are refused here.
    if (input) {
        if (av_opt_find(&formatClass, name.c_str(), nullptr, AV_OPT_FLAG_DECODING_PARAM, search) ||
            capture::isCaptureOption(name)) {
            in->demuxerOptions.push_back({name, value, stream});
            return true;
        }
    } else {
        if (av_opt_find(&codecClass, name.c_str(), nullptr, AV_OPT_FLAG_ENCODING_PARAM, search)) {
            out->codecOptions.push_back({name, value, stream});
            return true;
        }
        // Codec options are tried first, so a name that both an encoder and a muxer know goes to
        // codecOptions. A muxer option cannot carry a stream specifier.
        if (stream == 0 &&
            av_opt_find(&formatClass, name.c_str(), nullptr, AV_OPT_FLAG_ENCODING_PARAM, search)) {
            out->muxerOptions.push_back({name, value, 0});
            return true;
        }
    }
    error = "Unrecognized option " + quoted(option) + (input ? " for an input" : " for an output");
    return false;
}

bool parse(const std::string& text, bool input, InputSpec* in, OutputSpec* out, std::string& error)
{
    std::vector<std::string> words;
    if (!splitOptionText(text, words, error))
        return false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& option = words[i];
        // Refuses a bare "-" and any word not beginning with '-', such as a value left over after
        // a flag.
        if (option.size() < 2 || option[0] != '-') {
            error = "Expected an option name beginning with \"-\" but found " + quoted(option);
            return false;
        }
        const Row* row = findRow(option);
        // A known option on the wrong side fails before its value is read, which also keeps null
        // appliers from being called.
        if (row && !(row->targets & (input ? In : Out))) {
            error = "Option " + option + " cannot be used on " + (input ? "an input" : "an output");
            return false;
        }
        // Every unknown option takes a value, so a pass-through option can never be a flag.
        bool takesValue = !row || row->kind != Kind::Flag;
        std::string value;
        if (takesValue) {
            if (i + 1 >= words.size()) {
                error = "Option " + option + " needs a value";
                return false;
            }
            // The next word is taken as the value even when it begins with '-', so "-ss -5" reads
            // "-5" as the value of -ss.
            value = words[++i];
        }
        if (!row) {
            if (!passThrough(option, value, input, in, out, error))
                return false;
            continue;
        }
        Value v;
        std::string why;
        if (!parseValue(*row, value, v, why)) {
            error = "Invalid value " + quoted(value) + " for option " + option + ": " + why;
            return false;
        }
        // Exactly one of `in` and `out` is non-null, matching `input`, because the two callers
        // below pass only one of them.
        if (input)
            row->in(*in, v);
        else
            row->out(*out, v);
    }
    return true;
}

} // namespace

bool splitOptionText(const std::string& text, std::vector<std::string>& words, std::string& error)
{
    // On an unterminated quote `words` keeps the words split before it.
    words.clear();
    size_t i = 0;
    const size_t n = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < n) {
        while (i < n && blank(text[i]))
            ++i;
        if (i >= n)
            break;
        std::string word;
        bool inQuote = false;
        for (; i < n; ++i) {
            char c = text[i];
            if (inQuote) {
                // Inside quotes a backslash is kept together with the next character, so "a\"b"
                // yields the word a\"b and the quote does not close. Outside quotes a backslash is
                // an ordinary character.
                if (c == '\\' && i + 1 < n) {
                    word += c;
                    word += text[++i];
                } else if (c == '"') {
                    inQuote = false;
                } else {
                    word += c;
                }
            } else if (c == '"') {
                // A quote may start in the middle of a word: ab"c d"e yields the single word abc
                // de, and "" yields an empty word.
                inQuote = true;
            } else if (blank(c)) {
                break;
            } else {
                word += c;
            }
        }
        // Reached when the text ends while still inside quotes.
        if (inQuote) {
            error = "Unterminated double quote in the options " + quoted(text);
            return false;
        }
        words.push_back(std::move(word));
    }
    return true;
}

bool parseInputOptions(const std::string& text, InputSpec& spec, std::string& error)
{
    return parse(text, true, &spec, nullptr, error);
}

bool parseOutputOptions(const std::string& text, OutputSpec& spec, std::string& error)
{
    return parse(text, false, nullptr, &spec, error);
}

} // namespace engine::options
