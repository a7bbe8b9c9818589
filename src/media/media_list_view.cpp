// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/media_list_view.h"

#include "media/media_list_delegate.h"
#include "media/media_list_model.h"
#include "support/skin.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <array>

namespace wavelorn {

namespace {

constexpr int kRowHeight = 18;
constexpr int kHeaderHeight = 20;
constexpr std::array<int, MediaListModel::ColumnCount> kColumnWidths = {40, 0, 200, 90, 90, 200, 70};
// Grid lines stand at the right edge of every column but the last.
constexpr int kColumnsWithLines = MediaListModel::ColumnCount - 1;
// A press this close to a section's right edge resizes it instead of clicking the check box.
constexpr int kResizeMargin = 4;

} // namespace

MediaListHeader::MediaListHeader(const Skin& skin, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), m_skin(skin)
{
    setSectionsClickable(false);
    setHighlightSections(false);
    setSectionsMovable(false);
    // The progress column takes whatever width the window has beyond the designed columns.
    setStretchLastSection(true);
    setMinimumSectionSize(0);
    setDefaultAlignment(Qt::AlignCenter);
}

QSize MediaListHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    // The caption bar picture is drawn for 20 px; a larger font gets the room it needs.
    size.setHeight(std::max(kHeaderHeight, fontMetrics().height() + 4));
    return size;
}

void MediaListHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    const SkinColours& colours = m_skin.colours();
    const QPixmap bar = m_skin.picture(SkinPicture::TableColumnCaptionBar);
    if (bar.isNull()) {
        painter->fillRect(rect, colours.header);
        painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), colours.headerLine);
    } else {
        painter->drawPixmap(rect, bar);
    }
    // The separator leaves the bar's edges free, as the bottom line already closes it.
    painter->fillRect(QRect(rect.right(), rect.top() + 4, 1, rect.height() - 8), colours.headerLine);

    if (logicalIndex == MediaListModel::CheckColumn) {
        const auto* listModel = qobject_cast<const MediaListModel*>(model());
        MediaListDelegate::drawCheckBox(painter, m_skin, rect.adjusted(0, 0, 0, -1),
                                        listModel && listModel->allChecked());
        return;
    }
    const QString caption =
        model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
    const QRect text = rect.adjusted(4, 0, -4, -1);
    painter->setPen(colours.secondaryText);
    painter->drawText(text, Qt::AlignCenter, fontMetrics().elidedText(caption, Qt::ElideRight, text.width()));
}

void MediaListHeader::paintEvent(QPaintEvent* event)
{
    QHeaderView::paintEvent(event);
    // The bar goes on past the last column, where the style would draw its own empty header.
    const int end = length() - offset();
    if (end >= viewport()->width())
        return;
    QPainter painter(viewport());
    const QRect rest(end, 0, viewport()->width() - end, viewport()->height());
    const QPixmap bar = m_skin.picture(SkinPicture::TableColumnCaptionBar);
    if (bar.isNull()) {
        painter.fillRect(rest, m_skin.colours().header);
        painter.fillRect(QRect(rest.left(), rest.bottom(), rest.width(), 1), m_skin.colours().headerLine);
    } else {
        painter.drawPixmap(rest, bar);
    }
}

void MediaListHeader::mousePressEvent(QMouseEvent* event)
{
    const int x = event->position().toPoint().x();
    const int section = logicalIndexAt(x);
    if (event->button() == Qt::LeftButton && section == MediaListModel::CheckColumn &&
        x < sectionViewportPosition(section) + sectionSize(section) - kResizeMargin) {
        emit checkBoxClicked();
        event->accept();
        return;
    }
    QHeaderView::mousePressEvent(event);
}

MediaListView::MediaListView(const Skin& skin, QWidget* parent) : QTableView(parent), m_skin(skin)
{
    m_header = new MediaListHeader(skin, this);
    setHorizontalHeader(m_header);
    m_delegate = new MediaListDelegate(skin, this);
    setItemDelegate(m_delegate);

    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are the list's unit: Tab leaves the list for the next control instead of walking cells.
    setTabKeyNavigation(false);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    verticalHeader()->setDefaultSectionSize(kRowHeight);

    // The list keeps its colours when the view is disabled during a conversion.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, skin.colours().surface);
    colours.setColor(QPalette::Text, skin.colours().text);
    setPalette(colours);

    connect(m_header, &MediaListHeader::checkBoxClicked, this, &MediaListView::headerCheckBoxClicked);
}

void MediaListView::setListModel(MediaListModel* model)
{
    m_model = model;
    setModel(model);
    for (int column = 0; column < MediaListModel::ColumnCount; ++column) {
        m_header->setSectionResizeMode(column, QHeaderView::Interactive);
        setColumnWidth(column, kColumnWidths[static_cast<size_t>(column)]);
    }
    // This edition draws no thumbnails: the column is hidden rather than an empty cell per row.
    setColumnHidden(MediaListModel::ThumbnailColumn, true);
    if (!model)
        return;
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                emit currentItemChanged(current.isValid() ? current.row() : -1);
            });
    connect(model, &MediaListModel::allCheckedChanged, m_header, [this] { m_header->viewport()->update(); });
}

int MediaListView::currentItem() const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !selectionModel() || !selectionModel()->isRowSelected(current.row(), {}))
        return -1;
    return current.row();
}

void MediaListView::selectItem(int row)
{
    if (!m_model)
        return;
    if (row < 0 || row >= m_model->rowCount()) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = m_model->index(row, MediaListModel::TitleColumn);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

bool MediaListView::beginRename()
{
    const int row = currentItem();
    if (!m_model || row < 0 || m_readOnly)
        return false;
    const QModelIndex index = m_model->index(row, MediaListModel::TitleColumn);
    scrollTo(index);
    m_renameRow = row;
    if (!edit(index, QAbstractItemView::AllEditTriggers, nullptr)) {
        m_renameRow = -1;
        return false;
    }
    return true;
}

void MediaListView::commitData(QWidget* editor)
{
    QTableView::commitData(editor);
    if (m_renameRow >= 0)
        emit renameFinished(m_renameRow);
}

void MediaListView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTableView::closeEditor(editor, hint);
    m_renameRow = -1;
}

void MediaListView::setReadOnly(bool readOnly)
{
    // A title being typed was committed when the run started (the window takes the focus first).
    m_readOnly = readOnly;
}

void MediaListView::headerCheckBoxClicked()
{
    if (!m_model || m_readOnly)
        return;
    m_model->toggleAllChecked();
    emit checksChanged();
}

void MediaListView::toggleItem(int row)
{
    if (!m_model || !m_model->item(row) || m_readOnly)
        return;
    m_model->toggleChecked(row);
    emit checksChanged();
}

void MediaListView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    QTableView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && index.column() == MediaListModel::CheckColumn)
        toggleItem(index.row());
}

void MediaListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second click of a quick pair on a check box is a click of its own.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.column() == MediaListModel::CheckColumn) {
        toggleItem(index.row());
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void MediaListView::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() == Qt::NoModifier) {
        if (event->key() == Qt::Key_Delete) {
            if (!m_readOnly)
                emit removeRequested();
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Space && currentItem() >= 0) {
            toggleItem(currentItem());
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

// Home and End go to the first and last row, as in any list, not to the row's first and last cell.
QModelIndex MediaListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    if (m_model && m_model->rowCount() > 0 && (cursorAction == MoveHome || cursorAction == MoveEnd)) {
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        return m_model->index(cursorAction == MoveHome ? 0 : m_model->rowCount() - 1, column);
    }
    return QTableView::moveCursor(cursorAction, modifiers);
}

void MediaListView::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    if (!m_model || m_model->rowCount() == 0)
        return;
    QPainter painter(viewport());
    const QColor line = m_skin.colours().gridLine;
    const int width = viewport()->width();
    const int height = viewport()->height();

    // Lines run down to the last row, not through the empty surface below it.
    const int lastRow = m_model->rowCount() - 1;
    const int bottom = std::min(height, rowViewportPosition(lastRow) + rowHeight(lastRow));
    for (int column = 0; column < kColumnsWithLines; ++column) {
        if (isColumnHidden(column) || columnWidth(column) <= 0)
            continue;
        const int x = columnViewportPosition(column) + columnWidth(column) - 1;
        if (x >= 0 && x < width)
            painter.fillRect(QRect(x, 0, 1, bottom), line);
    }
    const int first = std::max(0, rowAt(0));
    int last = rowAt(height - 1);
    if (last < 0)
        last = lastRow;
    for (int row = first; row <= last; ++row) {
        const int y = rowViewportPosition(row) + rowHeight(row) - 1;
        painter.fillRect(QRect(0, y, width, 1), line);
    }
}

} // namespace wavelorn
