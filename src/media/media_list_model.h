// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/list_operations.h"
#include "media/media_item.h"

#include <QAbstractTableModel>
#include <QString>

#include <array>

namespace wavelorn {

class Catalogue;

// The media list as the grid shows it: one row per item, seven columns. The model owns no data: it
// reads the program's list and catalogue and wraps the list operations with the signals that let a
// view keep its selection and scroll position. Changes made to the list behind the model's back are
// announced to it: itemsAppended after loading, listReset after the list was replaced, and
// refreshStatuses after a progress step. User-interface thread only.
class MediaListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        CheckColumn,
        ThumbnailColumn,
        TitleColumn,
        LengthColumn,
        SizeColumn,
        ProfileColumn,
        StatusColumn
    };
    static constexpr int ColumnCount = 7;

    // How the status column draws an item.
    enum class StatusKind {
        Text,     // "Ready", "Awaiting...", "Cancelled"
        Progress, // under way: a bar with the status text
        Paused,   // under way while the engine is paused: a grey bar with "Paused"
        Done,     // 100 %
        Failed,
    };

    MediaListModel(MediaListState& list, Catalogue& catalogue, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const MediaListState& list() const { return m_list; }
    // The item of a row, or null beyond the list.
    const MediaFile* item(int row) const;
    StatusKind statusKind(int row) const;
    // The text of the status column: the item's status, or "Paused" while paused.
    QString statusText(int row) const;
    // Progress of an item under way, 0 to 1.
    double progress(int row) const;
    bool allChecked() const { return m_headerChecked; }
    bool paused() const { return m_paused; }

    // Reads the captions and "Paused" again after the interface language changed.
    void retranslate();

    // Items `first` to `last` were appended to the list.
    void itemsAppended(int first, int last);
    // The list was replaced or changed as a whole.
    void listReset();
    // One item was edited in place (trimmed, retagged, its format changed).
    void itemChanged(int row);
    // The statuses were rewritten: one change of the status column, never a reset.
    void refreshStatuses();
    void setPaused(bool paused);

    // The list operations, with the signals of what they change.
    void toggleChecked(int row);
    void toggleAllChecked();
    RemoveResult removeSelected(int row);
    void clearAll();
    int moveUp(int row);
    int moveDown(int row);
    void join();
    void unjoin();
    void applyProfileToAll();
    bool selectItem(int row);
    void rename(int row, const QString& title);

signals:
    // The header's check box changed.
    void allCheckedChanged(bool checked);

private:
    void columnsChanged(int first, int last);
    void checksChanged();

    MediaListState& m_list;
    Catalogue& m_catalogue;
    // The rows the views know of; the list may run ahead of it until itemsAppended or listReset.
    int m_rows = 0;
    bool m_paused = false;
    bool m_headerChecked = true;
    std::array<QString, ColumnCount> m_captions;
    // The name a screen reader gives the check-box column's header.
    QString m_checkAllText;
    QString m_pausedText;
};

} // namespace wavelorn
