// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

namespace engine::player {
class Player;
}

namespace wavelorn {

// The line a preview window shows over its picture when its player plays without sound because no
// sound device could be opened, so that the silence is not taken for a silent file. The sound
// library's own words are its tip and go to the history.
class SoundNotice : public QLabel {
public:
    explicit SoundNotice(QWidget* parent);

    // After each open of `player`: shown when the sound has no device, hidden otherwise.
    void follow(const engine::player::Player& player);
    void translate();

private:
    QString m_reason;
};

} // namespace wavelorn
