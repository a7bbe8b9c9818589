// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/param_grid.h"

#include "profiles/catalogue.h"
#include "support/translation.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace wavelorn {

namespace {

// Item roles carrying whether a row is a header and which picture column 0 shows.
constexpr int kHeaderRole = Qt::UserRole;
constexpr int kPictureRole = Qt::UserRole + 1;
// The text inset on both sides of a label or value cell.
constexpr int kInset = 5;

const QColor kOddRow(246, 246, 246);
const QColor kSeparator(234, 234, 234);

// Draws the cells the grid's own way: banded rows, text inset from the corner, the fold pictures
// drawn as lines so they stay crisp at any scale, and a separator between label and value.
class ParamGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Rows are banded by parity. save and restore keep the font, pen and antialiasing set here
    // from reaching other cells.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        const QRect r = option.rect;
        painter->fillRect(r, index.row() % 2 == 1 ? kOddRow : QColor(Qt::white));
        const bool header = index.data(kHeaderRole).toBool();
        const QColor text = option.palette.color(QPalette::Text);
        if (index.column() == 0) {
            const int picture = index.data(kPictureRole).toInt();
            if (picture == GridRow::Minus || picture == GridRow::Plus) {
                const QPointF c = QRectF(r).center();
                // The lines are 8 pixels long, centred in the cell. The plus adds a vertical line
                // of the same length.
                const qreal half = 4;
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(QPen(text, 1.5));
                painter->drawLine(QPointF(c.x() - half, c.y()), QPointF(c.x() + half, c.y()));
                if (picture == GridRow::Plus)
                    painter->drawLine(QPointF(c.x(), c.y() - half), QPointF(c.x(), c.y() + half));
            }
        } else {
            QFont font = option.font;
            font.setBold(header);
            painter->setFont(font);
            painter->setPen(text);
            const QRect textRect = r.adjusted(kInset, 0, -kInset, 0);
            // Text too wide for the inset cell is cut with an ellipsis on the right.
            const QString shown =
                painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, textRect.width());
            painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
            // The line on the left edge of a value cell separates it from its label. Header rows
            // draw none.
            if (index.column() == 2 && !header) {
                painter->setPen(kSeparator);
                painter->drawLine(r.topLeft(), r.bottomLeft());
            }
        }
        painter->restore();
    }
};

} // namespace

ParamGrid::ParamGrid(Catalogue& catalogue, const ProfileSettings& settings, QWidget* parent)
    : QTableWidget(parent), m_catalogue(catalogue), m_settings(settings)
{
    setObjectName(QStringLiteral("ParamGrid"));
    setColumnCount(3);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setShowGrid(false);
    // The table itself never edits. Values change only through the single combo box below, which
    // is laid over one value cell at a time.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemDelegate(new ParamGridDelegate(this));

    // A child of the viewport, so visualRect gives its position directly.
    cmbParams = new QComboBox(viewport());
    cmbParams->setObjectName(QStringLiteral("cmbParams"));
    cmbParams->hide();
    cmbParams->installEventFilter(this);
    // Choosing an item stores it at once and hides the combo.
    connect(cmbParams, &QComboBox::activated, this, [this] { closeParams(); });
}

void ParamGrid::refresh()
{
    // Items are created anew on each call, and the table takes ownership of them. Header rows show
    // no value.
    m_rows = m_state.rows(m_catalogue.currentFormat());
    setRowCount(int(m_rows.size()));
    for (int row = 0; row < m_rows.size(); ++row) {
        const GridRow& g = m_rows[row];
        const bool header = g.kind != GridRow::Value;
        auto* picture = new QTableWidgetItem;
        picture->setData(kHeaderRole, header);
        picture->setData(kPictureRole, int(g.picture));
        setItem(row, 0, picture);
        auto* label = new QTableWidgetItem(Translate(g.label));
        label->setData(kHeaderRole, header);
        setItem(row, 1, label);
        auto* value = new QTableWidgetItem(header ? QString() : m_settings.control(g.parameter).text());
        value->setData(kHeaderRole, header);
        setItem(row, 2, value);
    }
    // Run after the row count changes, since more rows may bring up the scroll bar.
    setColumnWidths();
}

void ParamGrid::setColumnWidths()
{
    // The shown scroll bar's width and the frame on both sides come out of the width shared by the
    // columns.
    const int scrollBar = verticalScrollBar()->isVisibleTo(this) ? verticalScrollBar()->width() : 0;
    const std::array<int, 3> widths = ParameterGrid::columnWidths(width() - 2 * frameWidth(), scrollBar);
    for (int c = 0; c < 3; ++c)
        setColumnWidth(c, widths[std::size_t(c)]);
    // Keeps the open combo over its value cell after the columns are resized.
    if (cmbParams->isVisible() && m_paramsRow >= 0)
        cmbParams->setGeometry(visualRect(model()->index(m_paramsRow, 2)));
}

void ParamGrid::resizeEvent(QResizeEvent* event)
{
    QTableWidget::resizeEvent(event);
    setColumnWidths();
}

void ParamGrid::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) {
        QTableWidget::mousePressEvent(event);
        return;
    }
    const int row = index.row();
    // On a header row only the picture column folds. The combo is closed first because refresh
    // replaces the rows it points into.
    if (m_rows[row].kind != GridRow::Value) {
        if (index.column() == 0 && m_state.toggle(row, m_catalogue.currentFormat())) {
            closeParams();
            refresh();
        }
        return;
    }
    // The picture column of a value row does nothing.
    if (index.column() >= 1)
        openParams(row);
}

// The second press of a quick pair folds the section back, as two single presses would.
void ParamGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void ParamGrid::openParams(int row)
{
    if (row < 0 || row >= m_rows.size() || m_rows[row].kind != GridRow::Value)
        return;
    // An open combo on another row stores its choice before being reused.
    if (cmbParams->isVisible())
        closeParams();
    const ParameterControl& c = m_settings.control(m_rows[row].parameter);
    m_paramsRow = row;
    // Refilling the combo must not emit its signals as if the user had chosen.
    const QSignalBlocker block(cmbParams);
    cmbParams->setEditable(c.editable);
    cmbParams->clear();
    cmbParams->addItems(c.items);
    if (c.editable) {
        // Edited text not in the list gives index -1. The edit text is then set, so it shows
        // anyway.
        cmbParams->setCurrentIndex(int(c.items.indexOf(c.editText)));
        cmbParams->setEditText(c.editText);
        // Editable combos keep focus in their line edit, so that is watched for leaving too.
        // UniqueConnection keeps repeated openings from stacking connections to the same line
        // edit.
        cmbParams->lineEdit()->installEventFilter(this);
        connect(cmbParams->lineEdit(), &QLineEdit::returnPressed, this, &ParamGrid::closeParams,
                Qt::UniqueConnection);
    } else {
        // A stored selection past the list's end shows no item.
        cmbParams->setCurrentIndex(c.selected < cmbParams->count() ? c.selected : -1);
    }
    cmbParams->setGeometry(visualRect(model()->index(row, 2)));
    cmbParams->show();
    cmbParams->setFocus(Qt::OtherFocusReason);
}

void ParamGrid::closeParams()
{
    // The guard makes a second call after choosing, for example a focus-out, do nothing.
    if (m_paramsRow < 0)
        return;
    // Stored before the row is cleared, since storeParams reads m_paramsRow. The row is cleared
    // before hiding, so a focus-out caused by hiding finds nothing to store.
    storeParams();
    m_paramsRow = -1;
    cmbParams->hide();
    emit parameterStored();
}

void ParamGrid::storeParams()
{
    Format* format = m_catalogue.currentFormat();
    if (!format || m_paramsRow < 0 || m_paramsRow >= m_rows.size())
        return;
    const Parameter p = m_rows[m_paramsRow].parameter;
    // A copy of the control is changed and then written into the current format. Edited text is
    // trimmed.
    ParameterControl choice = m_settings.control(p);
    if (choice.editable)
        choice.editText = cmbParams->currentText().trimmed();
    else
        choice.select(cmbParams->currentIndex());
    ProfileSettings::storeChoice(*format, p, choice);
}

bool ParamGrid::eventFilter(QObject* watched, QEvent* event)
{
    // Leaving the list stores its choice; opening its own drop-down is not leaving it.
    if (event->type() == QEvent::FocusOut && cmbParams->isVisible()) {
        const auto* focus = static_cast<QFocusEvent*>(event);
        // Focus moving to the combo's popup, to the combo itself or to a child of the combo keeps
        // it open.
        if (focus->reason() != Qt::PopupFocusReason &&
            !cmbParams->isAncestorOf(QApplication::focusWidget()) && QApplication::focusWidget() != cmbParams)
            closeParams();
    }
    // Events are always passed on, so the combo and its line edit still receive them.
    return QTableWidget::eventFilter(watched, event);
}

} // namespace wavelorn
