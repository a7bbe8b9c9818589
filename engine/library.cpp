// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/library.h"

#include "engine/av/error.h"

#include <cstdlib>

#include <mutex>

extern "C" {
#include <libavutil/log.h>
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace engine {

namespace {

// Shared by loadAVLib, avLibLoaded, avLibLastErrMsg and setAVLibCheck, each of which holds `mutex`
// while it reads or writes; `loaded` turns true only when a check returned "", `lastErr` keeps the
// latest check's text, and an empty `check` means defaultAVLibCheck runs.
struct State {
    std::mutex mutex;
    bool loaded = false;
    std::string lastErr;
    AVLibCheck check;
};

State& state()
{
    // A function-local static is built on the first call, and C++ makes that first construction
    // thread-safe, so the mutex exists before any caller locks it.
    static State s;
    return s;
}

std::string versionText(unsigned v)
{
    // AV_VERSION_INT(60, 3, 100) becomes "60.3.100".
    return std::to_string(AV_VERSION_MAJOR(v)) + "." + std::to_string(AV_VERSION_MINOR(v)) + "." +
           std::to_string(AV_VERSION_MICRO(v));
}

const char* kindText(ComponentKind kind)
{
    // The switch has no default, so a value outside the three kinds falls through to "component".
    switch (kind) {
    case ComponentKind::Encoder:
        return "encoder";
    case ComponentKind::Muxer:
        return "output format";
    case ComponentKind::Filter:
        return "filter";
    }
    return "component";
}

} // namespace

std::string checkLibraryVersions(const std::vector<LibraryVersion>& libraries)
{
    std::string problems;
    for (const auto& lib : libraries) {
        // The micro part is ignored. Built 60.3.100 against run-time 60.1.0 gives sameMajor true
        // and minorOk false, which ends the message with ", which is older."; run-time 61.0.0
        // differs in major and ends with a plain ".".
        const bool sameMajor = AV_VERSION_MAJOR(lib.built) == AV_VERSION_MAJOR(lib.runtime);
        const bool minorOk = AV_VERSION_MINOR(lib.runtime) >= AV_VERSION_MINOR(lib.built);
        if (sameMajor && minorOk)
            continue;
        // Every mismatching library gets its own sentence, joined by single spaces into one
        // message.
        if (!problems.empty())
            problems += " ";
        problems += "The program was built with " + lib.name + " " + versionText(lib.built) +
                    " but version " + versionText(lib.runtime) + " is installed" +
                    (sameMajor ? ", which is older." : ".");
    }
    return problems.empty() ? "" : "The media libraries do not match the program. " + problems;
}

std::string checkComponents(const std::vector<Component>& required, const ComponentLookup& exists)
{
    std::string missing;
    for (const auto& c : required) {
        // With libx264 and yadif missing, the result is: The media libraries lack the encoder
        // "libx264", the filter "yadif".
        if (exists(c))
            continue;
        missing += missing.empty() ? "" : ", ";
        missing += std::string("the ") + kindText(c.kind) + " \"" + c.name + "\"";
    }
    return missing.empty() ? "" : "The media libraries lack " + missing + ".";
}

std::vector<LibraryVersion> linkedLibraryVersions()
{
    // Each entry pairs the version macro compiled into this program with the version the loaded
    // library reports.
    return {
        {"libavformat", LIBAVFORMAT_VERSION_INT, avformat_version()},
        {"libavcodec", LIBAVCODEC_VERSION_INT, avcodec_version()},
        {"libavfilter", LIBAVFILTER_VERSION_INT, avfilter_version()},
        {"libavutil", LIBAVUTIL_VERSION_INT, avutil_version()},
        {"libswscale", LIBSWSCALE_VERSION_INT, swscale_version()},
        {"libswresample", LIBSWRESAMPLE_VERSION_INT, swresample_version()},
    };
}

// What the catalogue's formats, the filter chain and the conversion pipeline use. Encoders that Debian's
// FFmpeg lacks are mapped to these by the option parser, so these are the ones that must exist.
const std::vector<Component>& requiredComponents()
{
    using K = ComponentKind;
    // Built once on the first call; later calls return the same vector.
    static const std::vector<Component> list = {
        {K::Encoder, "aac"},       {K::Encoder, "libmp3lame"}, {K::Encoder, "flac"},
        {K::Encoder, "pcm_s16le"}, {K::Encoder, "libvorbis"},  {K::Encoder, "libopus"},
        {K::Encoder, "libx264"},   {K::Encoder, "mpeg4"},      {K::Muxer, "mp3"},
        {K::Muxer, "mp4"},         {K::Muxer, "adts"},         {K::Muxer, "flac"},
        {K::Muxer, "wav"},         {K::Muxer, "ogg"},          {K::Muxer, "matroska"},
        {K::Muxer, "avi"},         {K::Filter, "buffer"},      {K::Filter, "buffersink"},
        {K::Filter, "abuffer"},    {K::Filter, "abuffersink"}, {K::Filter, "format"},
        {K::Filter, "aformat"},    {K::Filter, "aresample"},   {K::Filter, "volume"},
        {K::Filter, "movie"},      {K::Filter, "overlay"},     {K::Filter, "crop"},
        {K::Filter, "pad"},        {K::Filter, "scale"},       {K::Filter, "vflip"},
        {K::Filter, "yadif"},
    };
    return list;
}

bool componentExists(const Component& c)
{
    switch (c.kind) {
    case ComponentKind::Encoder:
        return avcodec_find_encoder_by_name(c.name.c_str()) != nullptr;
    case ComponentKind::Muxer:
        // A muxer is looked up by its short name alone, so "mp4" matches the output format of that
        // name.
        return av_guess_format(c.name.c_str(), nullptr, nullptr) != nullptr;
    case ComponentKind::Filter:
        return avfilter_get_by_name(c.name.c_str()) != nullptr;
    }
    return false;
}

std::string defaultAVLibCheck(const std::string& /*folder*/)
{
    // Components are checked only when the versions match, so a version message never lists
    // missing components as well.
    std::string error = checkLibraryVersions(linkedLibraryVersions());
    if (error.empty())
        error = checkComponents(requiredComponents(), componentExists);
    return error;
}

bool loadAVLib(const std::string& folder)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    // A passed check is never run again until setAVLibCheck resets it; a failed one runs again on
    // every call.
    if (s.loaded)
        return true;
    av::installLogCapture();
    // A check installed through setAVLibCheck takes the place of the real one.
    s.lastErr = s.check ? s.check(folder) : defaultAVLibCheck(folder);
    s.loaded = s.lastErr.empty();
    return s.loaded;
}

bool avLibLoaded()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.loaded;
}

std::string avLibLastErrMsg()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.lastErr;
}

void setAVLibCheck(AVLibCheck check)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.check = std::move(check);
    // Clearing the result makes the next loadAVLib run the new check instead of returning a stale
    // pass.
    s.loaded = false;
    s.lastErr.clear();
}

} // namespace engine
