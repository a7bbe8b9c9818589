// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/dvd/dvd_input_text.h"

#include <array>
#include <cstdint>

namespace engine::dvd {

namespace {

// Indexes both kKeys and the values array in parseDvdInput, so its order must match kKeys;
// KeyCount sizes both and bounds the search for a key.
enum Key { Title, FromChapter, ToChapter, AudioID, SubtitleID, AudioChannels, Deinterlace, KeyCount };

// Item keys are compared with these names exactly, so case matters: "title=1" is rejected as an
// unknown setting.
constexpr std::array<const char*, KeyCount> kKeys{"Title",      "FromChapter",   "ToChapter",  "AudioID",
                                                  "SubtitleID", "AudioChannels", "Deinterlace"};

// Plain decimal digits only: no sign, no blanks, no hexadecimal, at most nine digits so that no
// value can overflow on its way into an int.
std::optional<int> decimal(const std::string& text)
{
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Leading zeros are accepted, so "007" yields 7; an empty text was already refused above.
        value = value * 10 + (c - '0');
    }
    return value;
}

// The stream ids a DVD can multiplex audio under: AC-3, DTS, LPCM and MPEG audio, eight of each.
bool audioIdShape(int id)
{
    // In decimal the accepted ids are 0, 128 to 143, 160 to 167 and 192 to 199, the ranges the
    // AudioID error message quotes.
    return id == 0 || (id >= 0x80 && id <= 0x8F) || (id >= 0xA0 && id <= 0xA7) || (id >= 0xC0 && id <= 0xC7);
}

} // namespace

bool isDvdInput(const std::string& text)
{
    // A search from position 0 only tests whether the prefix begins the text, and case matters:
    // "OPENDVD:/dev/sr0" is not a DVD input.
    return text.rfind(kInputPrefix, 0) == 0;
}

std::optional<DvdTitleRequest> parseDvdInput(const std::string& text, std::string& error)
{
    // Cleared first, so on success the caller finds an empty message.
    error.clear();
    if (!isDvdInput(text)) {
        error = "The input \"" + text + "\" is not a DVD title (it does not begin with \"opendvd:\").";
        return std::nullopt;
    }
    const std::string body = text.substr(std::char_traits<char>::length(kInputPrefix));
    // "opendvd:/media/a|b|Title=1,..." gives the path "/media/a|b" and the settings "Title=1,...".
    const size_t bar = body.rfind('|');
    if (bar == std::string::npos) {
        error = "The DVD input \"" + text + "\" names no title: the \"|Title=...\" part is missing.";
        return std::nullopt;
    }
    DvdTitleRequest request;
    request.path = body.substr(0, bar);
    if (request.path.empty()) {
        error = "The DVD input \"" + text + "\" names no DVD drive or folder before the \"|\".";
        return std::nullopt;
    }
    // Appended to every later message, so each error names the DVD the bad setting belongs to.
    const std::string where = " in the DVD input for \"" + request.path + "\"";

    // A slot stays empty until its key is seen: still empty after the loop means missing, already
    // filled when the key comes again means given twice.
    std::array<std::optional<int>, KeyCount> values;
    const std::string params = body.substr(bar + 1);
    size_t start = 0;
    for (;;) {
        // The last item runs to the end of the text. An empty text or a trailing comma yields an
        // empty item, which matches no key and fails as unknown.
        const size_t comma = params.find(',', start);
        const std::string item =
            params.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // The value is everything after the first '=', so "Title=1=2" reaches decimal() as "1=2"
        // and is refused there.
        const size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        int index = 0;
        while (index < KeyCount && key != kKeys[size_t(index)])
            ++index;
        if (eq == std::string::npos || index == KeyCount) {
            error = "The setting \"" + item + "\"" + where +
                    " is not known; the settings are Title, FromChapter, ToChapter, AudioID, SubtitleID, "
                    "AudioChannels and Deinterlace, each as Key=number.";
            return std::nullopt;
        }
        const std::string value = item.substr(eq + 1);
        // Checked before the value is parsed, so "Title=1,Title=x" is reported as given twice
        // rather than as not a number.
        if (values[size_t(index)]) {
            error =
                "The setting " + key + " is given twice" + where + " (the second time as \"" + value + "\").";
            return std::nullopt;
        }
        values[size_t(index)] = decimal(value);
        if (!values[size_t(index)]) {
            error = "The value \"" + value + "\" of " + key + where + " is not a decimal number.";
            return std::nullopt;
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // Reports only the first missing key in Key order.
    for (int k = 0; k < KeyCount; ++k)
        if (!values[size_t(k)]) {
            error = std::string("The setting ") + kKeys[size_t(k)] + " is missing" + where + ".";
            return std::nullopt;
        }

    // Returns std::nullopt, which converts to the empty std::optional<DvdTitleRequest> at each
    // return below.
    const auto outOfRange = [&](Key key, const std::string& range) {
        error = "The value " + std::to_string(*values[key]) + " of " + kKeys[key] + where +
                " is out of range (" + range + ").";
        return std::nullopt;
    };
    // Copied before the checks because the ToChapter check reads fromChapter. The checks run in a
    // fixed order, and the first failing key is reported.
    request.title = *values[Title];
    request.fromChapter = *values[FromChapter];
    request.toChapter = *values[ToChapter];
    request.audioId = *values[AudioID];
    request.subtitleId = *values[SubtitleID];
    request.audioChannels = *values[AudioChannels];
    // A DVD holds at most 99 titles, and a title at most 999 chapters.
    if (request.title < 1 || request.title > 99)
        return outOfRange(Title, "1 to 99");
    if (request.fromChapter < 1 || request.fromChapter > 999)
        return outOfRange(FromChapter, "1 to 999");
    // FromChapter=5 with ToChapter=3 fails with the range "FromChapter (5) to 999".
    if (request.toChapter < request.fromChapter || request.toChapter > 999)
        return outOfRange(ToChapter, "FromChapter (" + std::to_string(request.fromChapter) + ") to 999");
    if (!audioIdShape(request.audioId))
        return outOfRange(AudioID,
                          "0 for none, or a DVD audio stream id: 128 to 143, 160 to 167, 192 to 199");
    if (request.subtitleId != 0 && (request.subtitleId < 0x20 || request.subtitleId > 0x3F))
        return outOfRange(SubtitleID, "0 for none, or 32 to 63");
    if (request.audioChannels < 1 || request.audioChannels > 8)
        return outOfRange(AudioChannels, "1 to 8");
    // decimal() accepts no sign, so a value below 0 cannot occur and only values above 1 need
    // refusing.
    if (*values[Deinterlace] > 1)
        return outOfRange(Deinterlace, "0 or 1");
    request.deinterlace = *values[Deinterlace] == 1;
    return request;
}

std::string formatDvdInput(const DvdTitleRequest& r)
{
    // The path is written as is. Since parsing splits at the last '|' and the settings written
    // here hold none, a path containing '|' still comes back whole.
    return std::string(kInputPrefix) + r.path + "|Title=" + std::to_string(r.title) +
           ",FromChapter=" + std::to_string(r.fromChapter) + ",ToChapter=" + std::to_string(r.toChapter) +
           ",AudioID=" + std::to_string(r.audioId) + ",SubtitleID=" + std::to_string(r.subtitleId) +
           ",AudioChannels=" + std::to_string(r.audioChannels) +
           ",Deinterlace=" + (r.deinterlace ? "1" : "0");
}

} // namespace engine::dvd
