// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/media_list_model.h"

#include "media/size_estimate.h"
#include "profiles/catalogue.h"
#include "support/timetext.h"
#include "support/translation.h"

#include <algorithm>

namespace wavelorn {

// Presents the program's media list and catalogue as a seven-column Qt table without holding any
// items of its own. m_rows is the row count the views were told about, and every row accessor
// checks rows through item(), so rows past either m_rows or the list's real count read as empty.
// Each list operation calls the matching wavelorn function between the begin/end or dataChanged
// notifications that describe its effect. Changes made straight to the list are reported through
// itemsAppended, listReset, itemChanged or refreshStatuses. m_headerChecked caches the header box
// and is refreshed whenever the model signals row or data changes.
MediaListModel::MediaListModel(MediaListState& list, Catalogue& catalogue, QObject* parent)
    : QAbstractTableModel(parent), m_list(list), m_catalogue(catalogue), m_rows(list.count()),
      m_headerChecked(list.allChecked())
{
    // Captions are filled here before any view reads headerData; m_paused is still false, so no
    // status refresh follows.
    retranslate();
    // Items come, go and change their boxes in many ways (a run unchecks what it converted, loading
    // adds checked items); the header follows whichever it was.
    const auto follow = [this] {
        // Only a real change of the all-checked state emits header signals; edits that leave it
        // alone stay silent.
        if (m_headerChecked != m_list.allChecked())
            checksChanged();
    };
    connect(this, &QAbstractItemModel::rowsInserted, this, follow);
    connect(this, &QAbstractItemModel::rowsRemoved, this, follow);
    connect(this, &QAbstractItemModel::modelReset, this, follow);
    connect(this, &QAbstractItemModel::dataChanged, this, follow);
}

int MediaListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int MediaListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const MediaFile* MediaListModel::item(int row) const
{
    // Both bounds matter: the list may hold rows the views don't know yet, or may have shrunk
    // before listReset was called.
    if (row < 0 || row >= m_rows || row >= m_list.count())
        return nullptr;
    return &m_list.MediaList[static_cast<size_t>(row)];
}

MediaListModel::StatusKind MediaListModel::statusKind(int row) const
{
    const MediaFile* file = item(row);
    if (!file)
        return StatusKind::Text;
    const ItemStatus& status = file->Progress;
    // The order decides the kind: Skipped and Failed win first, and any item above 0 % reads as
    // Paused while paused, so a finished item at 100 % shows Paused rather than Done until the
    // engine resumes.
    if (status.state() == ItemStatus::State::Skipped)
        return StatusKind::Text;
    if (status.state() == ItemStatus::State::Failed)
        return StatusKind::Failed;
    if (status.percent() > 0.0f && m_paused)
        return StatusKind::Paused;
    if (status.isConverted())
        return StatusKind::Done;
    if (status.percent() > 0.0f)
        return StatusKind::Progress;
    return StatusKind::Text;
}

QString MediaListModel::statusText(int row) const
{
    const MediaFile* file = item(row);
    if (!file)
        return {};
    return statusKind(row) == StatusKind::Paused ? m_pausedText : file->Progress.text();
}

double MediaListModel::progress(int row) const
{
    const MediaFile* file = item(row);
    if (!file || file->Progress.percent() <= 0.0f)
        return 0.0;
    // For example, 50 % gives 0.5, and any figure above 100 is clamped to 1.
    return std::min(1.0, static_cast<double>(file->Progress.percent()) / 100.0);
}

QVariant MediaListModel::data(const QModelIndex& index, int role) const
{
    const MediaFile* file = item(index.row());
    if (!file)
        return {};
    const int column = index.column();
    if (role == Qt::CheckStateRole)
        return column == CheckColumn ? QVariant(file->Checked ? Qt::Checked : Qt::Unchecked) : QVariant();
    if (role == Qt::EditRole)
        return column == TitleColumn ? QVariant(file->DestinationTitle) : QVariant();
    // A screen reader names the check box by its file; it reads the check state on its own.
    if (role == Qt::AccessibleTextRole)
        return column == CheckColumn ? QVariant(file->DestinationTitle) : QVariant();
    // Tool tips reuse the display text, so a cell cut short by its width still shows its full text
    // on hover.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (column) {
    case TitleColumn:
        return file->DestinationTitle;
    case LengthColumn:
        return MicrosecondsToTimeText(file->Trim.TrimmedLength);
    case SizeColumn:
        return sizeText(file->EstimatedSize);
    case ProfileColumn: {
        const Format* format = m_catalogue.formatFor(file->OutputFormat);
        return format ? format->Title : QString();
    }
    case StatusColumn:
        return statusText(index.row());
    default:
        return {};
    }
}

bool MediaListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const MediaFile* file = item(index.row());
    if (!file)
        return false;
    if (role == Qt::EditRole && index.column() == TitleColumn) {
        rename(index.row(), value.toString());
        return true;
    }
    if (role == Qt::CheckStateRole && index.column() == CheckColumn) {
        // Anything but Qt::Checked, partial included, counts as unchecked; an unchanged box still
        // reports success.
        const bool checked = value.value<Qt::CheckState>() == Qt::Checked;
        if (checked != file->Checked)
            toggleChecked(index.row());
        return true;
    }
    return false;
}

QVariant MediaListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    // m_captions follows the Column order; the check column's caption is empty because the header
    // draws a box there.
    if (role == Qt::DisplayRole)
        return m_captions[static_cast<size_t>(section)];
    if (role == Qt::AccessibleTextRole && section == CheckColumn)
        return m_checkAllText;
    if (role == Qt::CheckStateRole && section == CheckColumn)
        return m_headerChecked ? Qt::Checked : Qt::Unchecked;
    return {};
}

Qt::ItemFlags MediaListModel::flags(const QModelIndex& index) const
{
    if (!item(index.row()))
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == TitleColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}

void MediaListModel::retranslate()
{
    m_captions = {QString(),
                  Translate(QStringLiteral("Thumbnail")),
                  Translate(QStringLiteral("Title")),
                  Translate(QStringLiteral("Length")),
                  Translate(QStringLiteral("Size")),
                  Translate(QStringLiteral("Profile")),
                  Translate(QStringLiteral("Progress"))};
    m_pausedText = Translate(QStringLiteral("Paused"));
    m_checkAllText = Translate(QStringLiteral("Check all"));
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    if (m_paused)
        refreshStatuses();
}

void MediaListModel::itemsAppended(int first, int last)
{
    // For example, with m_rows 3 and five items in the list, itemsAppended(3, 9) clamps last to 4,
    // inserts rows 3 to 4 and sets m_rows to 5. A first other than 3 forces a reset.
    last = std::min(last, m_list.count() - 1);
    if (first != m_rows || last < first) {
        // Not a plain append after the rows the views know: tell them everything changed.
        listReset();
        return;
    }
    beginInsertRows({}, first, last);
    m_rows = last + 1;
    endInsertRows();
}

void MediaListModel::listReset()
{
    beginResetModel();
    m_rows = m_list.count();
    endResetModel();
    // The header box is repainted explicitly, although the modelReset connection also updates the
    // cached state when it changed.
    emit headerDataChanged(Qt::Horizontal, CheckColumn, CheckColumn);
}

void MediaListModel::itemChanged(int row)
{
    if (item(row))
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void MediaListModel::refreshStatuses()
{
    columnsChanged(StatusColumn, StatusColumn);
}

void MediaListModel::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    refreshStatuses();
}

void MediaListModel::columnsChanged(int first, int last)
{
    // Takes the smaller count, so dataChanged never names a row that is missing from the list or
    // unknown to the views.
    const int rows = std::min(m_rows, m_list.count());
    if (rows > 0)
        emit dataChanged(index(0, first), index(rows - 1, last));
}

void MediaListModel::checksChanged()
{
    m_headerChecked = m_list.allChecked();
    emit headerDataChanged(Qt::Horizontal, CheckColumn, CheckColumn);
    emit allCheckedChanged(m_headerChecked);
}

void MediaListModel::toggleChecked(int row)
{
    if (!item(row))
        return;
    wavelorn::toggleItemChecked(m_list, row);
    // Only the toggled cell is signalled; the dataChanged connection in the constructor then
    // updates the header box when needed.
    emit dataChanged(index(row, CheckColumn), index(row, CheckColumn));
}

void MediaListModel::toggleAllChecked()
{
    wavelorn::toggleAllChecked(m_list);
    columnsChanged(CheckColumn, CheckColumn);
    checksChanged();
}

RemoveResult MediaListModel::removeSelected(int row)
{
    if (!item(row))
        return {};
    // When the views lag behind the list, one removed row can't be expressed in their numbering,
    // so the views are rebuilt.
    if (m_rows != m_list.count()) {
        const RemoveResult result = wavelorn::removeSelected(m_list, row);
        listReset();
        return result;
    }
    // Both ways of removing take exactly this row out and leave the others in order.
    beginRemoveRows({}, row, row);
    const RemoveResult result = wavelorn::removeSelected(m_list, row);
    m_rows = m_list.count();
    endRemoveRows();
    return result;
}

void MediaListModel::clearAll()
{
    // The views must hear of the removal before the items go, and only when there were rows; an
    // empty range is invalid for beginRemoveRows.
    if (m_rows > 0)
        beginRemoveRows({}, 0, m_rows - 1);
    const bool hadRows = m_rows > 0;
    wavelorn::clearAll(m_list);
    m_rows = 0;
    if (hadRows)
        endRemoveRows();
}

int MediaListModel::moveUp(int row)
{
    // Row 0 and invalid rows come back unchanged, so the caller keeps its selection.
    if (!item(row) || row < 1)
        return row;
    beginMoveRows({}, row, row, {}, row - 1);
    const int moved = wavelorn::moveUp(m_list, row);
    endMoveRows();
    return moved;
}

int MediaListModel::moveDown(int row)
{
    // The last row can't move down and is returned as it was.
    if (!item(row) || row >= m_rows - 1)
        return row;
    // Qt names the destination as the row the item goes before, counted before the move.
    beginMoveRows({}, row, row, {}, row + 2);
    const int moved = wavelorn::moveDown(m_list, row);
    endMoveRows();
    return moved;
}

void MediaListModel::join()
{
    wavelorn::join(m_list, m_catalogue);
    // Joining can change titles, lengths, sizes and profiles, so columns Title to Profile are all
    // marked changed.
    columnsChanged(TitleColumn, ProfileColumn);
}

void MediaListModel::unjoin()
{
    wavelorn::unjoin(m_list);
    columnsChanged(TitleColumn, TitleColumn);
}

void MediaListModel::applyProfileToAll()
{
    wavelorn::ApplyProfileToAll(m_list, m_catalogue);
    // Only size and profile change when a profile is applied, so the titles are not redrawn.
    columnsChanged(SizeColumn, ProfileColumn);
}

bool MediaListModel::selectItem(int row)
{
    // An invalid row returns false without calling the list operation.
    return item(row) && wavelorn::selectItem(m_list, m_catalogue, row);
}

void MediaListModel::rename(int row, const QString& title)
{
    if (!item(row))
        return;
    // The model emits no check or header signals here; renaming touches only the title cell.
    renameItem(m_list, row, title);
    emit dataChanged(index(row, TitleColumn), index(row, TitleColumn));
}

} // namespace wavelorn
