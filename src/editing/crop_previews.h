// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "editing/crop_state.h"
#include "engine/player/player.h"
#include "preview/frame_mailbox.h"
#include "preview/player_widget.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace wavelorn {

// The source picture with the selection's dotted edges drawn over it; the handles are child widgets.
class SourcePreview : public PlayerWidget {
public:
    SourcePreview(const CropState& crop, QWidget* parent);
    void setSelectionShown(bool shown);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const CropState& m_crop;
    bool m_selectionShown = false;
};

// One of the eight selection handles. Positions given to the callbacks are inside the handle, as the
// crop state expects them.
class CropHandleWidget : public QWidget {
public:
    struct Callbacks {
        std::function<void(CropHandle, QPoint)> pressed;
        std::function<void(QPoint)> moved;
        std::function<void()> released;
    };
    CropHandleWidget(CropHandle handle, Callbacks callbacks, QWidget* parent);
    CropHandle handle() const { return m_handle; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CropHandle m_handle;
    Callbacks m_callbacks;
    bool m_held = false;
};

// The output area: only the cropped region of the output player's picture, in the chosen shape and
// centred, on black. The picture is drawn enlarged and clipped to the layout's frame; with the flip on
// it is drawn upside down, as the conversion flips the cropped part.
class OutputPreview : public QWidget {
public:
    explicit OutputPreview(QWidget* parent = nullptr);
    ~OutputPreview() override;

    // The sink to give the output player; the player must be stopped, or given another sink, before
    // this widget goes away.
    engine::player::Player::FrameSink frameSink();
    // Nothing keeps the area black (a crop without width or height).
    void setRegion(const std::optional<OutputLayout>& layout, bool flipVertical);
    const std::optional<OutputLayout>& outputLayout() const { return m_layout; }
    // Drops the picture: the area goes black.
    void clear();
    bool hasPicture() const { return !m_shown.isNull(); }
    int64_t picturesReceived() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showLatest();

    FrameMailbox m_frames;
    QImage m_shown;
    std::optional<OutputLayout> m_layout;
    bool m_flip = false;
};

} // namespace wavelorn
