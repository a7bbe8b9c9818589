// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStyledItemDelegate>

class QPainter;

namespace wavelorn {

class MediaListModel;
class Skin;
struct SkinColours;

// Draws the media list's cells in the program's look, from the skin's pictures where it has them,
// and opens the rename box over the title. It draws the same whether the view is enabled or not:
// during a conversion the list stays readable while only its status column changes.
class MediaListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit MediaListDelegate(const Skin& skin, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // The check box of an item or of the header, 8 px from the cell's left and centred vertically.
    static void drawCheckBox(QPainter* painter, const Skin& skin, const QRect& cell, bool checked);
    // The selected row's background: the colour of the accent at 14 % over the surface.
    static QColor selectionColour(const SkinColours& colours);

private:
    void paintThumbnail(QPainter* painter, const QRect& cell, const MediaListModel& model, int row) const;
    void paintStatus(QPainter* painter, const QStyleOptionViewItem& option, const MediaListModel& model,
                     int row) const;

    const Skin& m_skin;
};

} // namespace wavelorn
