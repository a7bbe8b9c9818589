// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/player/player.h"
#include "preview/frame_mailbox.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <memory>
#include <mutex>

namespace wavelorn {

// Shows a player's pictures with their proportions kept, letterboxed on black. The player hands its
// pictures over on its own threads: each is copied under a lock and at most one repaint is queued for
// any number of pictures that arrive before it runs. Without a picture the placeholder (such as the
// music picture for a song) is shown in the middle.
class PlayerWidget : public QWidget {
public:
    explicit PlayerWidget(QWidget* parent = nullptr);
    ~PlayerWidget() override;

    // The sink to give the player. The player must be stopped, or given another sink, before this
    // widget goes away.
    engine::player::Player::FrameSink frameSink();

    // Display aspect ratio (width / height); 0 takes the picture's own.
    void setAspectRatio(double aspect);
    void setPlaceholder(const QPixmap& picture);
    // Drops the picture shown: the placeholder or black comes back.
    void clear();
    bool hasPicture() const;
    int64_t picturesReceived() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showLatest();

    FrameMailbox m_frames;
    QImage m_shown;
    QPixmap m_placeholder;
    double m_aspect = 0;
};

} // namespace wavelorn
