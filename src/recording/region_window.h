// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window that freezes the screen and lets the user drag out the part to record.

#include <QDialog>
#include <QPixmap>
#include <QPoint>

#include "recording/region_selection.h"

namespace wavelorn {

class FreeHandWindow : public QDialog {
    Q_OBJECT
public:
    explicit FreeHandWindow(QWidget* parent = nullptr);

    // The dragged rectangle once the window closed with Accepted.
    RegionRect region() const { return m_selection.PRegion; }
    const RegionSelection& selection() const { return m_selection; }
    const QString& hintText() const { return m_hint; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    RegionSelection m_selection;
    QPixmap m_frozen;
    QString m_areaLabel;
    QString m_instruction;
    QString m_hint;
    QPoint m_hintAt;
};

} // namespace wavelorn
