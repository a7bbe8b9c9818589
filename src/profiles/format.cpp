#include "profiles/format.h"

namespace wavelorn {

bool Format::isAudio() const
{
    bool ok = false;
    return IsAudioFormat.toInt(&ok) == 1 && ok;
}

} // namespace wavelorn
