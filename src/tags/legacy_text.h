// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace TagLib {
class File;
}

// Old taggers wrote Latin-1 bytes where the format promises UTF-8: in Vorbis comments (Ogg, FLAC)
// and in ID3v2 text frames flagged as UTF-8. TagLib reads such text as empty, so a song would lose
// its title and artist on the way through the program. TagLib-facing, like tag_files.h.

namespace wavelorn::tagfiles {

// Reads the file's Vorbis comment or ID3v2 tag again as bytes and puts every text that is not valid
// UTF-8 back into TagLib's tag in memory, decoded as Latin-1. Touches nothing on disk; a later save
// writes the text as proper Unicode. Formats without such tags are left as they are.
void restoreLegacyText(TagLib::File* file);

} // namespace wavelorn::tagfiles
