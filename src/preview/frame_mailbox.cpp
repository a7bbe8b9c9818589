// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview/frame_mailbox.h"

#include <QMetaObject>
#include <QObject>

#include <cstring>

namespace wavelorn {

engine::player::Player::FrameSink FrameMailbox::sink(QObject* context, std::function<void()> ready)
{
    std::shared_ptr<Shared> shared = m_shared;
    // The lambda holds the shared buffer, not the mailbox, so the player may call it after the
    // mailbox is gone. Null frames and frames not of 32 bits per pixel are dropped.
    return [shared, context, ready = std::move(ready)](const engine::Image& frame, int64_t) {
        if (frame.isNull() || frame.bitsPerPixel != 32)
            return;
        std::lock_guard lock(shared->mutex);
        QImage& image = shared->image;
        // The buffer is reallocated only when the frame size changes; otherwise each frame
        // overwrites it.
        if (image.width() != frame.width || image.height() != frame.height)
            image = QImage(frame.width, frame.height, QImage::Format_RGB32);
        const size_t rowBytes = static_cast<size_t>(frame.width) * 4;
        // Rows are copied one at a time through row(y), so only width × 4 bytes of each row are
        // taken, whatever the frame's row spacing.
        for (int y = 0; y < frame.height; ++y)
            std::memcpy(image.scanLine(y), frame.row(y), rowBytes);
        ++shared->received;
        // A ready call already queued covers this frame too; takeLatest reopens the way for the
        // next one.
        if (shared->readyQueued)
            return;
        shared->readyQueued = true;
        QMetaObject::invokeMethod(context, ready, Qt::QueuedConnection);
    };
}

QImage FrameMailbox::takeLatest()
{
    std::lock_guard lock(m_shared->mutex);
    // Clearing the flag under the lock lets the next frame queue a new ready call.
    m_shared->readyQueued = false;
    return m_shared->image.isNull() ? QImage() : m_shared->image.copy();
}

// Empties the buffer only; the received count and the queued flag stay.
void FrameMailbox::clear()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->image = QImage();
}

int64_t FrameMailbox::received() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->received;
}

} // namespace wavelorn
