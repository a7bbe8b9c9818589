// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the reading of file names: any bytes come back exactly, and the forms shown
// to people hold no lone surrogate halves.

#include "support/file_names.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

using namespace wavelorn;

namespace {

bool hasLoneSurrogate(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const QString name = filenames::fromBytes(bytes);
    if (filenames::toStd(name) != bytes)
        std::abort();
    if (hasLoneSurrogate(filenames::forDisplay(name)) || hasLoneSurrogate(filenames::escaped(name)))
        std::abort();
    // Arbitrary text, read as UTF-16, must encode to something that decodes to the same bytes again.
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
    const QString text = QString::fromStdU16String(units);
    const std::string encoded = filenames::toStd(text);
    if (filenames::toStd(filenames::fromBytes(encoded)) != encoded)
        std::abort();
    return 0;
}
