// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/media_item.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace wavelorn {

// Makes the outline of a song's sound on a thread of its own, so that the window keeps responding while
// an hour of sound is decoded, and hands it over on the thread that owns this object. One outline at a
// time: a new one cancels the one before, whose result is then never handed over.
class OutlineWork : public QObject {
public:
    struct Request {
        QString input;
        int64_t startUs = 0;
        int64_t spanUs = 0;
        int slices = 0;
    };
    // An empty outline with the words why when the sound could not be read.
    using Done =
        std::function<void(const Request& request, const SoundOutline& outline, const QString& error)>;

    explicit OutlineWork(QObject* parent = nullptr);
    // Cancels what runs and waits for it: the decode stops at its next packet.
    ~OutlineWork() override;

    void start(const Request& request, Done done);
    void cancel();
    bool busy() const { return m_busy; }
    const Request& running() const { return m_running; }

private:
    QThreadPool m_pool;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    uint64_t m_generation = 0;
    bool m_busy = false;
    Request m_running;
};

} // namespace wavelorn
