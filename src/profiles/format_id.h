// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A format's identity within one run of the program. The catalogue gives every format its own when
// it takes the format in, and never gives the same one again, so an identity keeps naming its format
// while other formats come and go, and names nothing once its own format is removed. Identities are
// not stored: the settings and the files keep positions and titles.

#include <compare>

namespace wavelorn {

class FormatId {
public:
    constexpr FormatId() = default;
    constexpr explicit FormatId(int value) : m_value(value) {}

    // The default identity names no format.
    constexpr bool isValid() const { return m_value > 0; }
    constexpr int value() const { return m_value; }

    friend constexpr bool operator==(FormatId, FormatId) = default;
    friend constexpr std::strong_ordering operator<=>(FormatId, FormatId) = default;

private:
    int m_value = 0;
};

} // namespace wavelorn
