// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/filters/native_stage.h"

#include <algorithm>
#include <array>
#include <charconv>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/pixdesc.h>
}

#include "engine/filters/native_kernels.h"

namespace engine::filters {

namespace {

// One adjustable value: a fixed number from the filter text and, in the live form, the id it follows.
struct Setting {
    int fixed = 0;
    int ref = 0;
    // A reference of 0 means none. Otherwise LiveValues::read gives the registered value clamped
    // to -100..100, or `fixed` again once that id has been removed, so a stage never fails when a
    // live value goes away.
    int current() const { return ref ? LiveValues::read(ref, fixed) : fixed; }
};

class EqStage final : public NativeStage {
public:
    EqStage(Setting brightness, Setting contrast) : m_brightness(brightness), m_contrast(contrast) {}

    void process(AVFrame& frame) override
    {
        const int b = m_brightness.current();
        const int c = m_contrast.current();
        // Not a shortcut: the formula alone would darken every sample by one at 0, 0.
        if ((b == 0 && c == 0) || !accepts(frame.format) || !frame.data[0])
            return;
        // Live values can change between any two frames, so the coefficients are rebuilt only when
        // the pair differs from the last one used. The initial 0, 0 always returns early above, so
        // m_k is computed before its first use.
        if (b != m_lastB || c != m_lastC) {
            m_k = native::eqCoefficients(b, c);
            m_lastB = b;
            m_lastC = c;
        }
        // bestIsa() only names a version the processor runs, which is what eqPlane requires. The
        // luma plane is always full size, so the frame's own width and height apply.
        native::eqPlane(native::bestIsa(), frame.data[0], frame.linesize[0], frame.width, frame.height, m_k);
    }

private:
    Setting m_brightness, m_contrast;
    int m_lastB = 0, m_lastC = 0;
    native::EqCoefficients m_k;
};

class HueStage final : public NativeStage {
public:
    HueStage(Setting hue, Setting saturation) : m_hue(hue), m_saturation(saturation) {}

    void process(AVFrame& frame) override
    {
        const int h = m_hue.current();
        const int s = m_saturation.current();
        if ((h == 0 && s == 0) || !accepts(frame.format) || !frame.data[1] || !frame.data[2])
            return;
        if (h != m_lastH || s != m_lastS) {
            m_k = native::hueCoefficients(h, s);
            m_lastH = h;
            m_lastS = s;
        }
        // The descriptor cannot be null here because accepts() has limited the format to the
        // listed planar YUV ones.
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
        // The chroma size is rounded up, so odd sizes keep their last column. For example, width
        // 1919 gives 960 for yuv420p (shift 1) and 480 for yuv410p (shift 2).
        const int width = AV_CEIL_RSHIFT(frame.width, desc->log2_chroma_w);
        const int height = AV_CEIL_RSHIFT(frame.height, desc->log2_chroma_h);
        native::huePlanes(native::bestIsa(), frame.data[1], frame.linesize[1], frame.data[2],
                          frame.linesize[2], width, height, m_k);
    }

private:
    Setting m_hue, m_saturation;
    int m_lastH = 0, m_lastS = 0;
    native::HueCoefficients m_k;
};

// Only spaces and tabs are removed; any other character stays and makes the number invalid.
std::string_view trimmed(std::string_view s)
{
    const auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool parseInt(std::string_view text, long long& value)
{
    const char* end = text.data() + text.size();
    // from_chars accepts no leading '+' or whitespace, and reports a value beyond long long as an
    // error. Requiring ptr == end rejects trailing text such as "5x".
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end;
}

// Reads "a:b" or "a:b:refA:refB" into two settings; on failure leaves words in `error`.
bool parseSettings(std::string_view filter, std::string_view args, const std::array<const char*, 2>& names,
                   std::array<Setting, 2>& settings, std::string& error)
{
    const std::string prefix = std::string(filter) + ": ";
    // The field count is the number of colons plus one. For example, "10:-5" gives 2, "10:-5:3:0"
    // gives 4, and an empty string gives 1, which is refused.
    const size_t count = std::count(args.begin(), args.end(), ':') + 1;
    std::array<std::string_view, 4> fields;
    if (count == 2 || count == 4) {
        std::string_view rest = args;
        for (size_t i = 0; i < count; ++i) {
            // For the last field, find returns npos, so the field runs to the end.
            const size_t colon = std::min(rest.find(':'), rest.size());
            fields[i] = trimmed(rest.substr(0, colon));
            // After the last field, colon + 1 would pass the end; the min keeps remove_prefix in
            // range.
            rest.remove_prefix(std::min(colon + 1, rest.size()));
        }
    }
    if (count != 2 && count != 4) {
        error = prefix + "expected \"" + names[0] + ":" + names[1] + "\" or \"" + names[0] + ":" + names[1] +
                ":" + names[0] + "Ref:" + names[1] + "Ref\", got \"" + std::string(args) + "\"";
        return false;
    }
    // Field i is the fixed value and field i + 2 is the reference of setting i. For example,
    // "10:20:3:0" gives brightness 10 following id 3, and contrast 20 with no reference.
    for (size_t i = 0; i < 2; ++i) {
        long long value = 0;
        if (!parseInt(fields[i], value)) {
            error = prefix + names[i] + " \"" + std::string(fields[i]) + "\" is not an integer";
            return false;
        }
        if (value < -100 || value > 100) {
            error = prefix + names[i] + " " + std::to_string(value) + " is outside -100 to 100";
            return false;
        }
        settings[i].fixed = static_cast<int>(value);
        if (count == 2)
            continue;
        long long ref = 0;
        // The upper bound keeps the later cast to int exact. A reference of 0 is allowed and means
        // the setting stays fixed.
        if (!parseInt(fields[i + 2], ref) || ref < 0 || ref > INT32_MAX) {
            error = prefix + "live value reference \"" + std::string(fields[i + 2]) + "\" for " + names[i] +
                    " is not a valid id";
            return false;
        }
        // The id is only checked when the stage is built; removing it later makes the stage fall
        // back to its fixed value.
        if (ref != 0 && !LiveValues::contains(static_cast<int>(ref))) {
            error = prefix + "live value " + std::to_string(ref) + " for " + names[i] + " is not registered";
            return false;
        }
        settings[i].ref = static_cast<int>(ref);
    }
    return true;
}

} // namespace

NativeStage::~NativeStage() = default;

bool NativeStage::isNative(std::string_view filterName)
{
    return filterName == "nativeeq" || filterName == "nativehue";
}

std::unique_ptr<NativeStage> NativeStage::create(std::string_view filterName, std::string_view args,
                                                 std::string& error)
{
    const bool eq = filterName == "nativeeq";
    if (!eq && filterName != "nativehue") {
        // Named first: GCC 12 at -O3 warns falsely (-Wrestrict) when a literal is put before a temporary.
        const std::string name(filterName);
        error = "\"" + name + "\" is not a native filter";
        return nullptr;
    }
    std::array<Setting, 2> settings;
    // The names set the order of the two fields and are used in the error messages.
    const std::array<const char*, 2> names =
        eq ? std::array{"brightness", "contrast"} : std::array{"hue", "saturation"};
    // The whole argument text is trimmed here, and parseSettings trims each field again.
    if (!parseSettings(filterName, trimmed(args), names, settings, error))
        return nullptr;
    if (eq)
        return std::make_unique<EqStage>(settings[0], settings[1]);
    return std::make_unique<HueStage>(settings[0], settings[1]);
}

const std::vector<AVPixelFormat>& NativeStage::acceptedFormats()
{
    // The list is built once, and a function-local static is initialised safely even under
    // concurrent first calls.
    static const std::vector<AVPixelFormat> formats{
        AV_PIX_FMT_YUV420P,  AV_PIX_FMT_YUV422P,  AV_PIX_FMT_YUV444P,  AV_PIX_FMT_YUV410P,
        AV_PIX_FMT_YUV411P,  AV_PIX_FMT_YUV440P,  AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P,
        AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUVJ411P, AV_PIX_FMT_YUVJ440P,
    };
    return formats;
}

bool NativeStage::accepts(int format)
{
    const auto& formats = acceptedFormats();
    return std::find(formats.begin(), formats.end(), static_cast<AVPixelFormat>(format)) != formats.end();
}

} // namespace engine::filters
