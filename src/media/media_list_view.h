// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHeaderView>
#include <QTableView>

namespace wavelorn {

class MediaListDelegate;
class MediaListModel;
class Skin;

// The media list's column titles on the caption bar, with the header check box in the first column.
class MediaListHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit MediaListHeader(const Skin& skin, QWidget* parent = nullptr);

    QSize sizeHint() const override;

signals:
    void checkBoxClicked();

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    const Skin& m_skin;
};

// The media list grid: one row per item, selected whole and one at a time. A click on an item's
// check box column (or Space on the selected row) toggles it and a click on the header's check box
// toggles them all; the Delete key asks for Remove, which the window carries out with its history line. The
// window sets the context menu (setContextMenuPolicy and customContextMenuRequested).
class MediaListView : public QTableView {
    Q_OBJECT
public:
    explicit MediaListView(const Skin& skin, QWidget* parent = nullptr);

    // Shows `model` with the grid's columns and row height.
    void setListModel(MediaListModel* model);
    MediaListModel* listModel() const { return m_model; }

    // The item of the selected row, or -1.
    int currentItem() const;
    // Selects an item's row and scrolls to it; -1 clears the selection.
    void selectItem(int row);
    // Opens the rename box over the selected item's title. False when no item is selected or the
    // list is read-only.
    bool beginRename();
    // During a run the list can still be scrolled and its rows selected, but no box, title or item
    // changes.
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }

signals:
    // An item's or the header's check box changed: Convert is enabled while any item is checked.
    void checksChanged();
    void currentItemChanged(int row);
    void removeRequested();
    // The rename box committed its text to the item of `row`.
    void renameFinished(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void headerCheckBoxClicked();
    void toggleItem(int row);

    const Skin& m_skin;
    MediaListHeader* m_header = nullptr;
    MediaListDelegate* m_delegate = nullptr;
    MediaListModel* m_model = nullptr;
    int m_renameRow = -1;
    bool m_readOnly = false;
};

} // namespace wavelorn
