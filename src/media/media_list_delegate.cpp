// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/media_list_delegate.h"

#include "media/media_list_model.h"
#include "support/skin.h"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace wavelorn {

namespace {

// The check box sits 8 px from the cell's left on a 16 px grid, titles are inset 5 px, bars 2 px,
// and bars and the check box share a 3 px corner radius.
constexpr int kCheckBoxLeft = 8;
constexpr int kCheckBoxGrid = 16;
constexpr int kTitleLeft = 5;
constexpr int kBarInset = 2;
constexpr qreal kRadius = 3.0;

// The designed music note on its 16 px grid: two beamed notes in line style, as the skin draws it.
void drawMusicNote(QPainter* painter, const QPointF& topLeft, const QColor& colour)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Translating lets the path below use grid coordinates measured from topLeft; save and restore
    // undo the pen, hint and translation for the caller.
    painter->translate(topLeft);
    QPen pen(colour, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    QPainterPath stems;
    // Stems stand at x 6 and 13, joined by a beam rising from y 3.5 to 2, with a second beam 2.5
    // px lower.
    stems.moveTo(6, 12.25);
    stems.lineTo(6, 3.5);
    stems.lineTo(13, 2);
    stems.lineTo(13, 10.75);
    stems.moveTo(6, 6);
    stems.lineTo(13, 4.5);
    painter->drawPath(stems);
    // Heads of radius 1.75 sit at the foot of each stem, to its left.
    painter->drawEllipse(QPointF(4.25, 12.25), 1.75, 1.75);
    painter->drawEllipse(QPointF(11.25, 10.75), 1.75, 1.75);
    painter->restore();
}

// A bar picture stretched to any width: its rounded ends keep their shape and only the middle is
// stretched.
void drawBarPicture(QPainter* painter, const QRect& target, const QPixmap& picture)
{
    // Source rectangles are in device pixels, so logical widths are multiplied by the ratio: 3
    // logical px at ratio 2 is 6 device px.
    const qreal ratio = picture.devicePixelRatio();
    const QSizeF size = picture.deviceIndependentSize();
    // The end width is capped by the radius, half the picture and half the target; a 4 px wide
    // target gives ends of 2 px and a middle of zero width.
    const qreal cap = std::min({kRadius, size.width() / 2, target.width() / 2.0});
    const QRectF box(target);
    const qreal h = size.height() * ratio;
    // Left end, stretched middle and right end are drawn in turn; each end maps its own slice of
    // the picture unscaled in width.
    painter->drawPixmap(QRectF(box.left(), box.top(), cap, box.height()), picture,
                        QRectF(0, 0, cap * ratio, h));
    painter->drawPixmap(QRectF(box.left() + cap, box.top(), box.width() - 2 * cap, box.height()), picture,
                        QRectF(cap * ratio, 0, (size.width() - 2 * cap) * ratio, h));
    // QRectF::right() is left plus width, so the right end starts exactly where the middle stops.
    painter->drawPixmap(QRectF(box.right() - cap, box.top(), cap, box.height()), picture,
                        QRectF((size.width() - cap) * ratio, 0, cap * ratio, h));
}

} // namespace

MediaListDelegate::MediaListDelegate(const Skin& skin, QObject* parent)
    : QStyledItemDelegate(parent), m_skin(skin)
{
}

QColor MediaListDelegate::selectionColour(const SkinColours& colours)
{
    // Each channel moves 14 % of the way from surface to accent: a surface channel of 1.0 and an
    // accent channel of 0.0 give 0.86.
    const qreal a = 0.14;
    const QColor& s = colours.surface;
    const QColor& c = colours.accent;
    return QColor::fromRgbF(static_cast<float>(s.redF() + (c.redF() - s.redF()) * a),
                            static_cast<float>(s.greenF() + (c.greenF() - s.greenF()) * a),
                            static_cast<float>(s.blueF() + (c.blueF() - s.blueF()) * a));
}

void MediaListDelegate::drawCheckBox(QPainter* painter, const Skin& skin, const QRect& cell, bool checked)
{
    // A skin picture is preferred; the drawn box is used only when the skin supplies none.
    const QPixmap picture =
        skin.picture(checked ? SkinPicture::CheckBoxChecked : SkinPicture::CheckBoxUnchecked);
    if (!picture.isNull()) {
        const QSize size = picture.deviceIndependentSize().toSize();
        painter->drawPixmap(
            QPoint(cell.left() + kCheckBoxLeft, cell.top() + (cell.height() - size.height()) / 2), picture);
        return;
    }
    // The designed box on the same 16 px grid as the skin's picture, so both sit alike.
    const SkinColours& colours = skin.colours();
    // Integer division: (18 - 16) / 2 = 1, the same offset as the skin picture.
    const QPointF origin(cell.left() + kCheckBoxLeft, cell.top() + (cell.height() - kCheckBoxGrid) / 2);
    // An 11 px box inset 2.5 px, so it spans 2.5 to 13.5 within the 16 px grid.
    const QRectF box(origin + QPointF(2.5, 2.5), QSizeF(11, 11));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(checked ? colours.accent : colours.secondaryText, 1.0));
    painter->setBrush(checked ? colours.accent : colours.surface);
    painter->drawRoundedRect(box, kRadius, kRadius);
    if (checked) {
        QPen tick(Qt::white, 1.5);
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        painter->setPen(tick);
        painter->setBrush(Qt::NoBrush);
        // The tick's three points are in grid coordinates, offset from origin like the box.
        const QPointF points[] = {origin + QPointF(5.25, 8.25), origin + QPointF(7.15, 10.15),
                                  origin + QPointF(10.75, 6.15)};
        painter->drawPolyline(points, 3);
    }
    painter->restore();
}

void MediaListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    const auto* model = qobject_cast<const MediaListModel*>(index.model());
    // For a row the model does not hold, or a model of another type, nothing is painted, not even
    // the background.
    if (!model || !model->item(index.row()))
        return;
    const SkinColours& colours = m_skin.colours();
    const QRect& cell = option.rect;
    const int row = index.row();

    // A selected row shows the skin's TableRow picture stretched over the cell, or the blended
    // colour when the skin has none.
    if (option.state & QStyle::State_Selected) {
        const QPixmap highlight = m_skin.picture(SkinPicture::TableRow);
        if (highlight.isNull())
            painter->fillRect(cell, selectionColour(colours));
        else
            painter->drawPixmap(cell, highlight);
    } else {
        painter->fillRect(cell, colours.surface);
    }

    painter->save();
    // Clipping keeps long text and pictures inside their own cell.
    painter->setClipRect(cell);
    painter->setFont(option.font);
    switch (index.column()) {
    case MediaListModel::CheckColumn:
        drawCheckBox(painter, m_skin, cell, model->item(row)->Checked);
        break;
    case MediaListModel::ThumbnailColumn:
        paintThumbnail(painter, cell, *model, row);
        break;
    case MediaListModel::TitleColumn: {
        const QRect text = cell.adjusted(kTitleLeft, 0, -kTitleLeft, 0);
        painter->setPen(colours.text);
        // The title is taken from the item, not from index.data, and elided at the right to the
        // inset width.
        painter->drawText(
            text, Qt::AlignLeft | Qt::AlignVCenter,
            option.fontMetrics.elidedText(model->item(row)->DestinationTitle, Qt::ElideRight, text.width()));
        break;
    }
    case MediaListModel::LengthColumn:
    case MediaListModel::SizeColumn:
    case MediaListModel::ProfileColumn: {
        const QRect text = cell.adjusted(3, 0, -3, 0);
        painter->setPen(colours.secondaryText);
        // Length, size and profile show the model's display text, centred with 3 px margins.
        painter->drawText(
            text, Qt::AlignCenter,
            option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        break;
    }
    case MediaListModel::StatusColumn:
        paintStatus(painter, option, *model, row);
        break;
    default:
        break;
    }
    painter->restore();
}

void MediaListDelegate::paintThumbnail(QPainter* painter, const QRect& cell, const MediaListModel& model,
                                       int row) const
{
    const MediaFile* item = model.item(row);
    // The picture area is inset 4 px left, 2 px right and 1 px top and bottom; a column too narrow
    // for it stays blank.
    const QRect area = cell.adjusted(4, 1, -2, -1);
    if (area.width() <= 0 || area.height() <= 0)
        return;
    if (const QImage* thumbnail = model.list().thumbnail(*item); thumbnail && !thumbnail->isNull()) {
        // Letterboxed: the whole picture in its own shape, centred in the cell.
        const QSize size = thumbnail->size().scaled(area.size(), Qt::KeepAspectRatio);
        const QRect target(area.left(), area.top() + (area.height() - size.height()) / 2, size.width(),
                           size.height());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, *thumbnail);
        return;
    }
    // A video without a thumbnail leaves the cell blank; only audio items get the music icon.
    if (!item->isSourceAudioFormat)
        return;
    const QPixmap music = m_skin.picture(SkinPicture::MusicIcon);
    if (!music.isNull()) {
        painter->drawPixmap(QPoint(cell.left() + 3, cell.top() + 2), music);
        return;
    }
    drawMusicNote(painter, QPointF(cell.left() + 3, cell.top() + 2), m_skin.colours().text);
}

void MediaListDelegate::paintStatus(QPainter* painter, const QStyleOptionViewItem& option,
                                    const MediaListModel& model, int row) const
{
    const SkinColours& colours = m_skin.colours();
    const QRect& cell = option.rect;
    const QString text = model.statusText(row);
    const MediaListModel::StatusKind kind = model.statusKind(row);
    // Every kind except Progress and Paused is plain text: Done in the success colour, Failed in
    // the failure colour, the rest in secondary text.
    if (kind != MediaListModel::StatusKind::Progress && kind != MediaListModel::StatusKind::Paused) {
        QColor colour = colours.secondaryText;
        if (kind == MediaListModel::StatusKind::Done)
            colour = colours.success;
        else if (kind == MediaListModel::StatusKind::Failed)
            colour = colours.failure;
        painter->setPen(colour);
        const QRect area = cell.adjusted(3, 0, -3, 0);
        painter->drawText(area, Qt::AlignCenter,
                          option.fontMetrics.elidedText(text, Qt::ElideRight, area.width()));
        return;
    }

    const QRect bar = cell.adjusted(kBarInset, kBarInset, -kBarInset, -kBarInset);
    if (bar.width() <= 0 || bar.height() <= 0)
        return;
    const bool paused = kind == MediaListModel::StatusKind::Paused;
    // The model's progress scales the bar width, rounded: a 96 px bar at 0.45 gives 43 px.
    const int fillWidth = static_cast<int>(std::lround(bar.width() * model.progress(row)));
    const QRect fill(bar.left(), bar.top(), fillWidth, bar.height());

    const QPixmap track = m_skin.picture(SkinPicture::Progress);
    const QPixmap fillPicture = m_skin.picture(SkinPicture::ProgressFill);
    painter->setRenderHint(QPainter::Antialiasing);
    // Without a skin track picture, the track is a rounded rectangle in the grid-line colour.
    if (track.isNull()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(colours.gridLine);
        painter->drawRoundedRect(QRectF(bar), kRadius, kRadius);
    } else {
        drawBarPicture(painter, bar, track);
    }
    if (fillWidth > 0) {
        painter->save();
        // The full-width rounded bar is clipped to the fill, so the fill's left end stays rounded
        // while its right edge is cut square.
        painter->setClipRect(fill);
        // A paused item always gets the flat secondary colour, even when the skin has a fill
        // picture.
        if (fillPicture.isNull() || paused) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(paused ? colours.secondaryText : colours.accent);
            painter->drawRoundedRect(QRectF(bar), kRadius, kRadius);
        } else {
            drawBarPicture(painter, bar, fillPicture);
        }
        painter->restore();
    }

    // The text is white where it sits on the fill and dark on the track.
    const QString shown = option.fontMetrics.elidedText(text, Qt::ElideRight, bar.width() - 4);
    painter->save();
    // The same text is drawn twice under two clips that together cover the bar, giving each part
    // its colour.
    painter->setClipRect(fill);
    painter->setPen(Qt::white);
    painter->drawText(bar, Qt::AlignCenter, shown);
    // The second clip starts one pixel past fill.right(). With fillWidth 0, fill.right() is
    // bar.left() - 1, so this clip covers the whole bar.
    painter->setClipRect(QRect(fill.right() + 1, bar.top(), bar.right() - fill.right(), bar.height()));
    painter->setPen(colours.text);
    painter->drawText(bar, Qt::AlignCenter, shown);
    painter->restore();
}

QSize MediaListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Rows are a fixed 18 px high, whatever the font; only the width comes from the base class.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 18);
}

QWidget* MediaListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    // Only titles are edited in place; every other column gets no editor.
    if (index.column() != MediaListModel::TitleColumn)
        return nullptr;
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setFont(option.font);
    // The text starts where the title's text stood.
    editor->setTextMargins(kTitleLeft - 3, 0, 0, 0);
    const SkinColours& colours = m_skin.colours();
    // Colours come from the skin as #rrggbb names, matching the painted cell.
    editor->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; "
                                         "border-radius: 0; padding: 0; }")
                              .arg(colours.surface.name(), colours.text.name(), colours.accent.name()));
    return editor;
}

void MediaListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->setText(index.data(Qt::EditRole).toString());
        // Selecting all makes the first keystroke replace the old title.
        line->selectAll();
    }
}

void MediaListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const
{
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        model->setData(index, line->text(), Qt::EditRole);
}

void MediaListDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex&) const
{
    // The frameless editor covers the cell exactly, over the painted title.
    editor->setGeometry(option.rect);
}

} // namespace wavelorn
