// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/player/player.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

namespace wavelorn {

// Hands a player's pictures from its threads to a widget. Each picture is copied under a lock into
// one buffer; at most one call of `ready` is queued on the widget's thread for any number of
// pictures that arrive before it runs, so a slow window never falls behind the player.
class FrameMailbox {
public:
    // The sink to give the player. `ready` runs queued on `context`'s thread, and Qt drops it when
    // `context` is gone; the player must be stopped, or given another sink, before then.
    engine::player::Player::FrameSink sink(QObject* context, std::function<void()> ready);
    // A deep copy of the latest picture (the player keeps writing into the buffer), or a null image.
    QImage takeLatest();
    void clear();
    int64_t received() const;

private:
    struct Shared {
        std::mutex mutex;
        QImage image;
        bool readyQueued = false;
        int64_t received = 0;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

} // namespace wavelorn
