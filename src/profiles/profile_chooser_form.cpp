// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/profile_chooser_form.h"

#include "profiles/catalogue.h"
#include "support/dialogs.h"
#include "support/history.h"
#include "support/skin.h"
#include "support/translation.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>
#include <QScrollBar>

#include <algorithm>

namespace wavelorn {

namespace {

// The designed window size in pixels. fitToTexts scales the width with the font, and a positive
// Catalogue ChooserHeight replaces the height.
constexpr int kDesignedWidth = 500;
constexpr int kDesignedHeight = 470;
constexpr int kGroupListWidth = 146;
// The smallest group row height; fitToTexts uses line spacing + 12 when that is larger.
constexpr int kGroupRowHeight = 28;
// The smallest format row height when the catalogue gives no ChooserItemHeight. Half of it (24 px)
// is also the scroll bar's single step.
constexpr int kDesignedFormatRowHeight = 48;
// The radius of the row highlights and of the window outline.
constexpr int kCornerRadius = 3;

// The highlighted row: the accent at 14 % over the surface, as the media list's selected row.
QColor highlightColour(const SkinColours& colours)
{
    // Mixes each channel linearly: surface + (accent - surface) * 0.14. Example: a surface of 1.0
    // and an accent of 0.0 give 0.86.
    const float a = 0.14f;
    const QColor& s = colours.surface;
    const QColor& c = colours.accent;
    return QColor::fromRgbF(s.redF() + (c.redF() - s.redF()) * a, s.greenF() + (c.greenF() - s.greenF()) * a,
                            s.blueF() + (c.blueF() - s.blueF()) * a);
}

// The size in layout pixels: a 32-pixel pixmap with device pixel ratio 2 counts as 16 wide.
QSizeF logicalSize(const QPixmap& pixmap)
{
    return pixmap.deviceIndependentSize();
}

// A picture drawn at its own logical size, centred on `centre`.
void drawCentred(QPainter& painter, const QPointF& centre, const QImage& image)
{
    // Uses the logical size so that high-DPI images are not drawn at twice their intended size.
    const QSizeF size = image.deviceIndependentSize();
    painter.drawImage(
        QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()),
        image);
}

} // namespace

// A screen reader's view of the two painted lists: a list whose entries are their rows, named by
// their groups' and formats' titles. The rows are no widgets, so each is an interface of its own,
// made on demand and kept (registered with Qt) until the list goes.
class ChooserRowsAccessible : public QAccessibleWidget {
public:
    using Title = std::function<QString(int row)>;
    using Description = std::function<QString(int row)>;
    using Count = std::function<int()>;
    using Rect = std::function<QRect(int row)>;
    using Current = std::function<int()>;

    // `list` is the widget this interface stands for; `rowsIn` is the widget whose coordinates the
    // `rect` callback uses (the viewport for formats). The callbacks read the form on each call,
    // so counts and titles stay current.
    ChooserRowsAccessible(QWidget* list, QWidget* rowsIn, Count count, Title title, Description description,
                          Rect rect, Current current)
        : QAccessibleWidget(list, QAccessible::List), m_rowsIn(rowsIn), m_count(std::move(count)),
          m_title(std::move(title)), m_description(std::move(description)), m_rect(std::move(rect)),
          m_current(std::move(current))
    {
    }
    // Deletes every row interface that child() registered; until then they stay in Qt's registry.
    ~ChooserRowsAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return m_count(); }
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    // x and y are screen coordinates, as are those of rowRect, so the rows are scanned linearly
    // for the one that contains the point.
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int row = 0; row < childCount(); ++row)
            if (rowRect(row).contains(x, y))
                return child(row);
        return nullptr;
    }

    // widget() becomes null once the list widget is gone, which makes every row invalid.
    bool validRow(int row) const { return widget() && row >= 0 && row < m_count(); }
    QString rowText(int row, QAccessible::Text t) const
    {
        if (!validRow(row))
            return {};
        if (t == QAccessible::Name)
            return m_title(row);
        if (t == QAccessible::Description)
            return m_description(row);
        return {};
    }
    // Maps only the top-left corner to the screen; the size is unchanged.
    QRect rowRect(int row) const
    {
        if (!validRow(row))
            return {};
        const QRect local = m_rect(row);
        return QRect(m_rowsIn->mapToGlobal(local.topLeft()), local.size());
    }
    bool isCurrent(int row) const { return validRow(row) && m_current() == row; }

private:
    QWidget* m_rowsIn;
    Count m_count;
    Title m_title;
    Description m_description;
    Rect m_rect;
    Current m_current;
    // Maps a row index to its registered interface. It is mutable because child() is const and
    // creates rows lazily.
    mutable QHash<int, QAccessible::Id> m_rows;
};

// One row, identified only by its index. It has no QObject, so its text, rect and state come from
// the list, and it turns invisible when the list shrinks below its index.
class ChooserRowAccessible : public QAccessibleInterface {
public:
    ChooserRowAccessible(const ChooserRowsAccessible* list, int row) : m_list(list), m_row(row) {}

    bool isValid() const override { return m_list->validRow(m_row); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list->window(); }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // parent() must return a non-const interface, while the row holds its list as const.
    QAccessibleInterface* parent() const override { return const_cast<ChooserRowsAccessible*>(m_list); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override { return m_list->rowText(m_row, t); }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return m_list->rowRect(m_row); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.selectable = true;
        state.selected = m_list->isCurrent(m_row);
        state.invisible = !isValid();
        return state;
    }
    int row() const { return m_row; }

private:
    const ChooserRowsAccessible* m_list;
    int m_row;
};

// Gives each index a single interface for the list's lifetime. The same index is reused after the
// rows change, so the interface for row 3 always describes whatever row 3 now is.
QAccessibleInterface* ChooserRowsAccessible::child(int index) const
{
    if (!validRow(index))
        return nullptr;
    if (const auto it = m_rows.constFind(index); it != m_rows.constEnd())
        return QAccessible::accessibleInterface(it.value());
    auto* row = new ChooserRowAccessible(this, index);
    m_rows.insert(index, QAccessible::registerAccessibleInterface(row));
    return row;
}

// Searches the cached rows linearly; a cached row that lies beyond the current count gives -1.
int ChooserRowsAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    for (auto it = m_rows.constBegin(); it != m_rows.constEnd(); ++it)
        if (QAccessible::accessibleInterface(it.value()) == child)
            return validRow(it.key()) ? it.key() : -1;
    return -1;
}

QAccessibleInterface* chooserAccessible(const QString& key, QObject* object);

// The groups, one row each.
class ChooserGroupList : public QWidget {
public:
    explicit ChooserGroupList(ProForm& form) : QWidget(&form), m_form(form)
    {
        setObjectName(QStringLiteral("sgProfiles"));
        // Mouse tracking reports moves with no button held, which the group hover depends on.
        setMouseTracking(true);
    }

    // The groups do not scroll, so the offset is 0 and the count is the number of groups.
    int rowAt(int y) const
    {
        return ChooserState::rowAt(y, m_form.m_groupRowHeight, 0, int(m_form.m_catalogue.Profiles.size()));
    }
    // Example: with 28-pixel rows, row 2 covers y 56 to 83 across the full width.
    QRect rowRect(int row) const
    {
        return QRect(0, row * m_form.m_groupRowHeight, width(), m_form.m_groupRowHeight);
    }
    const ProForm& form() const { return m_form; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override
    {
        m_form.sgProfilesMouseMove(rowAt(event->position().toPoint().y()));
    }
    // Leaving the list reports row -1, as hovering outside every row does.
    void leaveEvent(QEvent*) override { m_form.sgProfilesMouseMove(-1); }
    void paintEvent(QPaintEvent* event) override;

private:
    ProForm& m_form;
};

// The formats of the confirmed group, with a vertical scroll bar.
class ChooserFormatList : public QAbstractScrollArea {
public:
    explicit ChooserFormatList(ProForm& form) : QAbstractScrollArea(&form), m_form(form)
    {
        setObjectName(QStringLiteral("sgFormats"));
        setFrameShape(QFrame::NoFrame);
        // The window's keys move the hovered row; the list itself takes no focus.
        setFocusPolicy(Qt::NoFocus);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        viewport()->setMouseTracking(true);
        viewport()->setAutoFillBackground(false);
        // Scrolls half a designed row (24 px) per arrow step.
        verticalScrollBar()->setSingleStep(kDesignedFormatRowHeight / 2);
    }

    int rowCount() const { return m_rows; }
    const ProForm& form() const { return m_form; }
    // A new row count changes the scroll range, so the range is recomputed and the viewport
    // repainted.
    void setRowCount(int rows)
    {
        m_rows = rows;
        updateRange();
        viewport()->update();
    }
    // Works in pixels: row 5 with 48-pixel rows gives 240, which the scroll bar clamps to its
    // maximum. A negative row scrolls to the top.
    void scrollToRow(int row) { verticalScrollBar()->setValue(std::max(0, row) * m_form.formatRowHeight()); }
    // The first row that is at least partly visible; max(1) avoids a division by zero before the
    // row height is known.
    int topRow() const { return verticalScrollBar()->value() / std::max(1, m_form.formatRowHeight()); }
    int rowAt(int y) const
    {
        return ChooserState::rowAt(y, m_form.formatRowHeight(), verticalScrollBar()->value(), m_rows);
    }
    // Gives viewport coordinates. Example: row 3, height 48, scrolled by 100 gives top 44.
    QRect rowRect(int row) const
    {
        const int h = m_form.formatRowHeight();
        return QRect(0, row * h - verticalScrollBar()->value(), viewport()->width(), h);
    }
    // The largest scroll value is the content height minus the viewport height. Example: 10 rows
    // of 48 in a 400-pixel viewport give 0 to 80. When the content fits, the range is 0 and the
    // as-needed bar hides.
    void updateRange()
    {
        const int content = m_rows * m_form.formatRowHeight();
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        // A resize changes the viewport height and with it the page step and range.
        updateRange();
    }
    // Nothing is moved here: rows are painted from the scroll value, so the whole viewport is
    // repainted. The hover is worked out again from the last mouse position kept in the form.
    void scrollContentsBy(int, int) override
    {
        // The row under a still mouse changes with the scrolling.
        if (viewport()->underMouse())
            m_form.sgFormatsMouseMove(m_form.m_mouse);
        viewport()->update();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        m_form.sgFormatsMouseMove(event->position().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Only a left release inside the viewport counts. The hover is updated first, so the click
        // acts on the row under the pointer.
        if (event->button() != Qt::LeftButton || !viewport()->rect().contains(event->position().toPoint()))
            return;
        m_form.sgFormatsMouseMove(event->position().toPoint());
        m_form.sgFormatsClick(event->position().toPoint());
    }
    void paintEvent(QPaintEvent* event) override;

private:
    ProForm& m_form;
    int m_rows = 0;
};

// The two lists as a screen reader meets them.
QAccessibleInterface* chooserAccessible(const QString&, QObject* object)
{
    // Qt asks this factory for every object and the key is ignored. Each list gets its own
    // interface, and nullptr leaves every other object to Qt's default.
    if (auto* groups = dynamic_cast<ChooserGroupList*>(object)) {
        const ProForm& form = groups->form();
        // Group rows are in the group list's own coordinates, have no description, and report the
        // shown group as the current one.
        return new ChooserRowsAccessible(
            groups, groups, [&form] { return form.groupCount(); },
            [&form](int row) { return form.groupTitle(row); }, [](int) { return QString(); },
            [groups](int row) { return groups->rowRect(row); },
            [&form] { return form.state().shownProfileIndex(); });
    }
    if (auto* formats = dynamic_cast<ChooserFormatList*>(object)) {
        const ProForm& form = formats->form();
        // Format rows are in viewport coordinates, take their description from the format, and
        // report the hovered format as the current one.
        return new ChooserRowsAccessible(
            formats, formats->viewport(), [formats] { return formats->rowCount(); },
            [&form](int row) { return form.formatText(row, false); },
            [&form](int row) { return form.formatText(row, true); },
            [formats](int row) { return formats->rowRect(row); },
            [&form] { return form.state().hoveredFormatIndex(); });
    }
    return nullptr;
}

void ChooserGroupList::paintEvent(QPaintEvent* event)
{
    const Catalogue& catalogue = m_form.m_catalogue;
    const SkinColours& colours = m_form.m_skin.colours();
    QPainter painter(this);
    painter.fillRect(event->rect(), colours.surface);
    // Paints only the rows that meet the dirty rectangle: it starts at the row holding its top and
    // stops past its bottom.
    const int first = std::max(0, event->rect().top() / m_form.m_groupRowHeight);
    for (int row = first; row < catalogue.Profiles.size(); ++row) {
        const QRect cell = rowRect(row);
        if (cell.top() > event->rect().bottom())
            break;
        const bool shown = row == m_form.m_state.shownProfileIndex();
        // The shown group gets a rounded highlight, inset by one pixel at the top and bottom.
        // Antialiasing is turned on only for this path.
        if (shown) {
            QPainterPath path;
            path.addRoundedRect(QRectF(ChooserState::groupHighlight(cell)).adjusted(0, 1, 0, -1),
                                kCornerRadius, kCornerRadius);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.fillPath(path, highlightColour(colours));
            painter.setRenderHint(QPainter::Antialiasing, false);
        }
        const QPixmap& arrow = shown ? m_form.m_arrowOver : m_form.m_arrow;
        const QSizeF arrowSize = logicalSize(arrow);
        // The text starts 6 px in and leaves a 10 px margin, the arrow and a 4 px gap on the
        // right. Example: width 146 with an 8 px arrow gives 118.
        const QRect text(cell.left() + 6, cell.top(), cell.width() - 6 - 10 - int(arrowSize.width()) - 4,
                         cell.height());
        painter.setPen(colours.text);
        painter.setFont(font());
        painter.drawText(
            text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            fontMetrics().elidedText(catalogue.Profiles[row].Title, Qt::ElideRight, text.width()));
        // The arrow sits 10 px from the right edge and is centred vertically.
        if (!arrow.isNull())
            painter.drawPixmap(QPointF(cell.left() + cell.width() - 10 - arrowSize.width(),
                                       cell.top() + (cell.height() - arrowSize.height()) / 2),
                               arrow);
    }
}

void ChooserFormatList::paintEvent(QPaintEvent* event)
{
    const Catalogue& catalogue = m_form.m_catalogue;
    const SkinColours& colours = m_form.m_skin.colours();
    const ChooserState& state = m_form.m_state;
    QPainter painter(viewport());
    painter.fillRect(event->rect(), colours.surface);
    // The rows are the confirmed group's formats. Without a valid confirmed group only the
    // background is painted.
    const int group = state.confirmedProfileIndex();
    if (group < 0 || group >= catalogue.Profiles.size())
        return;
    const QList<Format>& formats = catalogue.Profiles[group].Formats;
    // hoverHighlight receives whether the scroll bar is showing.
    const bool scrollBar = verticalScrollBar()->isVisible();
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    // Stops at whichever is smaller, the list's row count or the group's format count, so a count
    // that is out of date does not index past the formats.
    for (int row = topRow(); row < std::min<qsizetype>(m_rows, formats.size()); ++row) {
        const QRect cell = rowRect(row);
        if (cell.top() > event->rect().bottom())
            break;
        const Format& format = formats[row];
        const bool hovered = row == state.hoveredFormatIndex();
        if (hovered) {
            QPainterPath path;
            path.addRoundedRect(QRectF(ChooserState::hoverHighlight(cell, scrollBar)).adjusted(0, 1, 0, -1),
                                kCornerRadius, kCornerRadius);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.fillPath(path, highlightColour(colours));
            painter.setRenderHint(QPainter::Antialiasing, false);
        }
        const QImage icon = catalogue.iconOrFirst(format.Icon);
        if (!icon.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            // The icon is centred 28 px from the left and 20 px from the top of the row, in the
            // column that the title's 50-pixel indent leaves.
            drawCentred(painter, QPointF(cell.left() + 28, cell.top() + 20), icon);
        }

        // The buttons of a hovered custom format take the title's right end.
        int titleRight = cell.left() + cell.width() - 10;
        // The rename and remove buttons appear only on the hovered row and only while the custom
        // group is shown.
        const bool buttons = hovered && m_form.showingCustomGroup();
        if (buttons) {
            const QPixmap rename = m_form.m_skin.picture(SkinPicture::Rename);
            // Both squares are sized from the rename picture's logical width.
            const int size = int(logicalSize(rename).width());
            const ChooserState::ButtonSquares squares = ChooserState::buttonSquares(cell, size);
            const bool overRename = ChooserState::strictlyInside(squares.rename, m_form.m_mouse);
            const bool overRemove = ChooserState::strictlyInside(squares.remove, m_form.m_mouse);
            painter.drawPixmap(
                squares.rename.topLeft(),
                m_form.m_skin.picture(overRename ? SkinPicture::RenameOver : SkinPicture::Rename));
            painter.drawPixmap(
                squares.remove.topLeft(),
                m_form.m_skin.picture(overRemove ? SkinPicture::RemoveOver : SkinPicture::Remove));
            titleRight = squares.rename.left() - 4;
        }

        // The title's line and the description below it grow with the font (a larger scale or a
        // language whose descriptions wrap to more lines); fitToTexts made the row tall enough.
        const int titleHeight = std::max(18, boldMetrics.lineSpacing());
        // Example: with no buttons and a cell 300 wide, the title starts at 50 and is 300 - 10 -
        // 50 = 240 wide.
        const QRect title(cell.left() + 50, cell.top() + 2, titleRight - cell.left() - 50, titleHeight);
        painter.setFont(bold);
        painter.setPen(colours.text);
        painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         boldMetrics.elidedText(format.Title, Qt::ElideRight, title.width()));

        // Example: a 48-pixel row (bottom 47) with an 18-pixel title (bottom 19) gives a
        // description from y 20 that is 47 - 19 - 2 = 26 tall.
        const QRect description(cell.left() + 50, title.bottom() + 1, cell.width() - 50 - 20,
                                cell.bottom() - title.bottom() - 2);
        painter.setFont(font());
        // Only the hovered row shows its description in the main text colour.
        painter.setPen(hovered ? colours.text : colours.secondaryText);
        painter.drawText(description, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, format.Description);
    }
}

// As a Qt::Popup, the window closes when the user clicks outside it.
ProForm::ProForm(Catalogue& catalogue, const Skin& skin, ProFormHandlers handlers, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), m_catalogue(catalogue), m_skin(skin),
      m_handlers(std::move(handlers))
{
    setObjectName(QStringLiteral("proform"));
    // The pop-up takes its font, palette and locale from its parent, and fitToTexts measures with
    // that font.
    setAttribute(Qt::WA_WindowPropagation);
    // A click on the profile field while the window is open only closes it.
    setAttribute(Qt::WA_NoMouseReplay);
    // The timer only holds the interval; syncTimer starts and stops it to follow the chooser
    // state.
    ProfileChangeDelayTimer.setInterval(ChooserState::kDelayMs);
    connect(&ProfileChangeDelayTimer, &QTimer::timeout, this, &ProForm::ProfileChangeDelayTimerTimer);
    // Hides the window when the whole application stops being active.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            FormDeactivate();
    });

    m_arrow = skin.picture(SkinPicture::ImgArrow);
    m_arrowOver = skin.picture(SkinPicture::ImgArrowOver);

    // A function-local static, so the factory is installed once per process, by the first ProForm.
    static const bool accessibleLists = [] {
        QAccessible::installFactory(chooserAccessible);
        return true;
    }();
    (void)accessibleLists;
    m_sgProfiles = new ChooserGroupList(*this);
    m_sgFormats = new ChooserFormatList(*this);
    setAccessibleName(Translate(QStringLiteral("Output formats")));
    m_sgProfiles->setAccessibleName(Translate(QStringLiteral("Format groups")));
    m_sgFormats->setAccessibleName(Translate(QStringLiteral("Formats")));
    // The group list has a fixed width (set in fitToTexts), and the format list takes the rest
    // through stretch 1.
    auto* layout = new QHBoxLayout(this);
    // The outline is one pixel; the divider between the lists another.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(1);
    layout->addWidget(m_sgProfiles);
    layout->addWidget(m_sgFormats, 1);

    // The width here is replaced at once by fitToTexts; only the height remains.
    resize(kDesignedWidth, m_catalogue.ChooserHeight > 0 ? m_catalogue.ChooserHeight : kDesignedHeight);
    fitToTexts();
}

ProForm::~ProForm() = default;

int ProForm::formatRowHeight() const
{
    return m_rowHeight;
}

// The designed sizes were drawn for a font with 13-pixel lines; the desktop's font is usually larger,
// so the window grows with it, the group list takes the width its titles need (within reason), and a
// format row is as tall as its title and the longest description need.
void ProForm::fitToTexts()
{
    const QFontMetrics metrics(font());
    // Example: a line spacing of 17 gives scale 1.3077, a group list of at least int(146 * 1.3077)
    // = 190, and a format list int(354 * 1.3077) = 462 wide.
    const double scale = std::max(1.0, metrics.lineSpacing() / 13.0);
    const int arrow = int(logicalSize(m_arrow).width());
    int groups = int(kGroupListWidth * scale);
    for (const Profile& profile : m_catalogue.Profiles)
        groups = std::max(groups, 6 + metrics.horizontalAdvance(profile.Title) + 6 + arrow + 10);
    // Capped at twice the scaled designed width, so one long title cannot take the whole window.
    groups = std::min(groups, int(2 * kGroupListWidth * scale));
    m_sgProfiles->setFixedWidth(groups);
    // Example: a line spacing of 17 gives max(28, 29) = 29.
    m_groupRowHeight = std::max(kGroupRowHeight, metrics.lineSpacing() + 12);
    const int formats = int((kDesignedWidth - kGroupListWidth) * scale);

    // The description width matches the painted one (50 px left column and 20 px right margin),
    // with a scroll bar always assumed.
    const int description =
        formats - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_sgFormats) - 50 - 20;
    // Every description is read whole: the rows are as tall as the longest one wraps to (a few
    // lines at most, so that one long text cannot make every row a page).
    int lines = 2;
    for (const Profile& profile : m_catalogue.Profiles)
        for (const Format& format : profile.Formats) {
            const QRect r = metrics.boundingRect(QRect(0, 0, std::max(1, description), 10000),
                                                 Qt::TextWordWrap, format.Description);
            // A rounded-up line count. Example: a height of 40 with a spacing of 17 gives (40 +
            // 16) / 17 = 3, and the result is capped at 5.
            lines = std::max(lines,
                             std::min(5, (r.height() + metrics.lineSpacing() - 1) / metrics.lineSpacing()));
        }
    QFont bold = font();
    bold.setBold(true);
    const int titleHeight = std::max(18, QFontMetrics(bold).lineSpacing());
    const int designed =
        m_catalogue.ChooserItemHeight > 0 ? m_catalogue.ChooserItemHeight : kDesignedFormatRowHeight;
    // Example: title 18, 3 lines of 17 gives 2 + 18 + 1 + 51 + 4 = 76, unless the designed height
    // is larger.
    m_rowHeight = std::max(designed, 2 + titleHeight + 1 + lines * metrics.lineSpacing() + 4);
    // The width is outline + group list + divider + format list + outline. Example: 1 + 190 + 1 +
    // 462 + 1 = 655.
    resize(1 + groups + 1 + formats + 1, height());
    // The row height may have changed, which changes the scroll range.
    m_sgFormats->updateRange();
}

QWidget* ProForm::groupList() const
{
    return m_sgProfiles;
}

QWidget* ProForm::formatList() const
{
    // The rows are painted on the viewport and the mouse events arrive there, so the viewport is
    // what is given out.
    return m_sgFormats->viewport();
}

QRect ProForm::groupRowRect(int row) const
{
    return m_sgProfiles->rowRect(row);
}

QRect ProForm::formatRowRect(int row) const
{
    return m_sgFormats->rowRect(row);
}

int ProForm::groupCount() const
{
    return int(m_catalogue.Profiles.size());
}

QString ProForm::groupTitle(int row) const
{
    return row >= 0 && row < m_catalogue.Profiles.size() ? m_catalogue.Profiles[row].Title : QString();
}

// Reads the confirmed group, as the painting does; any index outside it gives empty text.
QString ProForm::formatText(int row, bool description) const
{
    const int group = m_state.confirmedProfileIndex();
    if (group < 0 || group >= m_catalogue.Profiles.size())
        return {};
    const QList<Format>& formats = m_catalogue.Profiles[group].Formats;
    if (row < 0 || row >= formats.size())
        return {};
    return description ? formats[row].Description : formats[row].Title;
}

int ProForm::formatRowCount() const
{
    return m_sgFormats->rowCount();
}

void ProForm::popUpAbove(const QRect& anchor)
{
    // Measures first, and starts from the designed height each time, so an earlier shrink does not
    // carry over.
    fitToTexts();
    int height = m_catalogue.ChooserHeight > 0 ? m_catalogue.ChooserHeight : kDesignedHeight;
    // By default the window's bottom edge meets the top of the anchor.
    QPoint at(anchor.left(), anchor.top() - height);
    // Where the screen has no room above the field, the window opens below it, on the side with more
    // room, and no taller than that room.
    if (const QScreen* screen = QGuiApplication::screenAt(anchor.topLeft())) {
        const QRect area = screen->availableGeometry();
        const int above = anchor.top() - area.top();
        // QRect::bottom() is inclusive, hence the +1s.
        const int below = area.bottom() + 1 - (anchor.bottom() + 1);
        // Example: anchor top 300 at screen top 0 gives above = 300, less than 470. With 700
        // below, it opens below at full height; with 200 below, it shrinks to 300 and starts at
        // the top of the screen.
        if (height > above) {
            if (below > above) {
                height = std::min(height, below);
                at.setY(anchor.bottom() + 1);
            } else {
                height = std::max(1, above);
                at.setY(area.top());
            }
        }
        // Keeps the right edge on the screen; max() keeps the left edge when the window is wider
        // than the screen.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - width())));
    }
    resize(width(), height);
    move(at);
    show();
    raise();
    activateWindow();
}

void ProForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // askAside sets m_reshowing around its show(), so coming back from a dialog does not reset the
    // chooser.
    if (!m_reshowing)
        FormShow();
}

void ProForm::FormShow()
{
    // Titles change with renames and removals.
    fitToTexts();
    const FormatPlace current = m_catalogue.storedCurrent();
    // Opens on the catalogue's stored current format. The row count is set before scrolling so the
    // scroll range already allows that row.
    m_state.open(current.profileIndex, current.formatIndex);
    // (-1,-1) lies in no row or button, so nothing looks hovered until the mouse moves.
    m_mouse = QPoint(-1, -1);
    m_sgFormats->setRowCount(confirmedFormatCount());
    m_sgFormats->scrollToRow(current.formatIndex);
    syncTimer();
    m_sgProfiles->update();
}

void ProForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // m_asking is set while askAside has the window hidden for a dialog, so that hide does not
    // count as closing.
    if (!m_asking)
        FormHide();
}

void ProForm::FormHide()
{
    m_state.hidden();
    syncTimer();
}

// A pop-up closes itself on a click elsewhere; this catches the focus leaving the program by other
// roads (another program's window, a window manager's key).
void ProForm::FormDeactivate()
{
    // Skips the hide while a dialog is up, as askAside hides the window itself, and skips it when
    // the window is already hidden.
    if (m_asking || !isVisible())
        return;
    hide();
    // Gives activation back to the top-level window of the parent.
    if (QWidget* main = parentWidget() ? parentWidget()->window() : nullptr)
        main->activateWindow();
}

void ProForm::paintEvent(QPaintEvent*)
{
    const SkinColours& colours = m_skin.colours();
    QPainter painter(this);
    painter.fillRect(rect(), colours.surface);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(colours.headerLine, 1));
    // The 0.5 inset centres the 1-pixel stroke on the outer pixels.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // geometry().right() is inclusive, so +1 is the one-pixel column that the layout's spacing
    // leaves between the lists.
    const int divider = m_sgProfiles->geometry().right() + 1;
    painter.fillRect(QRect(divider, 1, 1, height() - 2), colours.gridLine);
}

void ProForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Round corners without a compositor: the corner pixels outside the radius are not part of the window.
    QRegion region(rect());
    const int w = width(), h = height();
    // Removes three pixels at each corner, two on the edge row and one on the next row, twelve in
    // all.
    for (const QRect& corner :
         {QRect(0, 0, 2, 1), QRect(0, 1, 1, 1), QRect(w - 2, 0, 2, 1), QRect(w - 1, 1, 1, 1),
          QRect(0, h - 1, 2, 1), QRect(0, h - 2, 1, 1), QRect(w - 2, h - 1, 2, 1), QRect(w - 1, h - 2, 1, 1)})
        region -= corner;
    setMask(region);
}

int ProForm::confirmedFormatCount() const
{
    const int group = m_state.confirmedProfileIndex();
    // An invalid confirmed group counts as 0 rows.
    return group >= 0 && group < m_catalogue.Profiles.size() ? int(m_catalogue.Profiles[group].Formats.size())
                                                             : 0;
}

bool ProForm::showingCustomGroup() const
{
    // The extra check on a negative index means that "nothing shown" never counts as the custom
    // group.
    return m_state.shownProfileIndex() >= 0 && m_state.shownProfileIndex() == m_catalogue.CustomProfilesIndex;
}

void ProForm::syncTimer()
{
    // Follows the state's view of the timer; a timer that is already running is left to run and
    // not restarted.
    if (!m_state.timerRunning())
        ProfileChangeDelayTimer.stop();
    else if (!ProfileChangeDelayTimer.isActive())
        ProfileChangeDelayTimer.start();
}

void ProForm::apply(const ChooserState::Reaction& reaction)
{
    // A new list of formats gets its row count and starts at the top.
    if (reaction.formatsReplaced) {
        m_sgFormats->setRowCount(confirmedFormatCount());
        m_sgFormats->scrollToRow(0);
    }
    if (reaction.repaintProfiles)
        m_sgProfiles->update();
    if (reaction.repaintFormats)
        m_sgFormats->viewport()->update();
}

void ProForm::sgProfilesMouseMove(int row)
{
    // The timer's state and the shown group are taken before the hover is applied, so a new group
    // row can be told from the same one.
    const bool wasRunning = m_state.timerRunning();
    const int shown = m_state.shownProfileIndex();
    apply(m_state.profilesHover(row));
    // Every new group row starts the delay again.
    if (m_state.timerRunning() && (!wasRunning || shown != m_state.shownProfileIndex()))
        ProfileChangeDelayTimer.start();
    syncTimer();
}

void ProForm::ProfileChangeDelayTimerTimer()
{
    // syncTimer afterwards stops the timer if the state no longer wants it.
    apply(m_state.delayElapsed());
    syncTimer();
}

void ProForm::sgFormatsMouseMove(const QPoint& pos)
{
    // The previous position is kept so the button squares can be checked for a change in hover.
    const QPoint before = m_mouse;
    m_mouse = pos;
    const int row = m_sgFormats->rowAt(pos.y());
    const ChooserState::Reaction reaction = m_state.formatsHover(row, confirmedFormatCount());
    syncTimer();
    apply(reaction);
    // The buttons light up as the mouse crosses them.
    if (showingCustomGroup() && row >= 0 && row == m_state.hoveredFormatIndex()) {
        // Repaints only a square whose hover changed between the old and new positions.
        const ChooserState::ButtonSquares squares = ChooserState::buttonSquares(
            m_sgFormats->rowRect(row), int(logicalSize(m_skin.picture(SkinPicture::Rename)).width()));
        for (const QRect& square : {squares.rename, squares.remove})
            if (ChooserState::strictlyInside(square, before) != ChooserState::strictlyInside(square, pos))
                m_sgFormats->viewport()->update(square);
    }
}

// Hides the pop-up while a modal dialog runs, with the form's parent as the dialog's parent.
// m_asking blocks FormHide and FormDeactivate during the dialog. m_reshowing blocks FormShow when
// the window comes back at its old position, so the hover and scroll survive.
template <typename Ask> auto ProForm::askAside(Ask ask)
{
    m_asking = true;
    const QPoint at = pos();
    hide();
    auto answer = ask(parentWidget());
    m_asking = false;
    m_reshowing = true;
    move(at);
    show();
    raise();
    activateWindow();
    m_reshowing = false;
    return answer;
}

// Inside the custom group, a click on rename only renames. A click on remove chooses only when
// removeHovered returns true. Any other click chooses the hovered format.
void ProForm::sgFormatsClick(const QPoint& pos)
{
    const int count = confirmedFormatCount();
    if (!m_state.canChoose(count))
        return;
    if (showingCustomGroup()) {
        const QRect cell = m_sgFormats->rowRect(m_state.hoveredFormatIndex());
        const ChooserState::ButtonSquares squares =
            ChooserState::buttonSquares(cell, int(logicalSize(m_skin.picture(SkinPicture::Rename)).width()));
        if (ChooserState::strictlyInside(squares.rename, pos)) {
            renameHovered();
            return;
        }
        if (ChooserState::strictlyInside(squares.remove, pos)) {
            if (!removeHovered())
                return;
        }
    }

    choose();
}

void ProForm::choose()
{
    // The id is read before hide(), because hiding runs FormHide and passes the state through
    // hidden(). The handler runs once the pop-up is gone.
    const FormatId format = m_catalogue.idAt(m_state.shownProfileIndex(), m_state.hoveredFormatIndex());
    hide();
    if (m_handlers.chooseFormat)
        m_handlers.chooseFormat(format);
}

// The window is made for the mouse; the keys give the same choices to those who cannot use one.
void ProForm::keyPressEvent(QKeyEvent* event)
{
    const int count = confirmedFormatCount();
    // The number of whole rows in the viewport, at least 1. Example: 400 / 76 gives 5.
    const int page = std::max(1, m_sgFormats->viewport()->height() / std::max(1, formatRowHeight()));
    ChooserState::Reaction reaction;
    switch (event->key()) {
    case Qt::Key_Up:
        reaction = m_state.moveHovered(-1, count);
        break;
    case Qt::Key_Down:
        reaction = m_state.moveHovered(1, count);
        break;
    case Qt::Key_PageUp:
        reaction = m_state.moveHovered(-page, count);
        break;
    case Qt::Key_PageDown:
        reaction = m_state.moveHovered(page, count);
        break;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const int delta = event->key() == Qt::Key_Left ? -1 : 1;
        const int groups = int(m_catalogue.Profiles.size());
        // Clamps the target group, so Right on the last group stays there. Its format count goes
        // to moveGroup.
        const int target = std::clamp(m_state.confirmedProfileIndex() + delta, 0, std::max(0, groups - 1));
        // target is always less than groups unless there are no groups.
        const int rows = target < groups ? int(m_catalogue.Profiles[target].Formats.size()) : 0;
        reaction = m_state.moveGroup(delta, groups, rows);
        break;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter returns at once, without the timer sync and scrolling below.
        if (m_state.canChoose(count))
            choose();
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    syncTimer();
    apply(reaction);
    // Scrolls just enough to bring the hovered row into view. Example: a row top at -30 scrolls up
    // 30; a bottom at 420 in a 400-pixel viewport scrolls down 21.
    if (m_state.hoveredFormatIndex() >= 0) {
        const QRect cell = m_sgFormats->rowRect(m_state.hoveredFormatIndex());
        QScrollBar* bar = m_sgFormats->verticalScrollBar();
        if (cell.top() < 0)
            bar->setValue(bar->value() + cell.top());
        else if (cell.bottom() >= m_sgFormats->viewport()->height())
            bar->setValue(bar->value() + cell.bottom() + 1 - m_sgFormats->viewport()->height());
    }
}

void ProForm::renameHovered()
{
    // The hovered row of the custom group; null when the index is out of range.
    Format* format = m_catalogue.format(m_catalogue.CustomProfilesIndex, m_state.hoveredFormatIndex());
    if (!format)
        return;
    // The dialog gives no text when cancelled. An empty title, or one that checkTitle refuses
    // (after a warning), also leaves nothing to store.
    const std::optional<QString> answer = askAside([&](QWidget* parent) {
        std::optional<QString> text =
            dialogs::inputText(parent, Translate(QStringLiteral("Rename profile")),
                               Translate(QStringLiteral("New title:")), format->Title);
        if (text && !text->isEmpty()) {
            // The custom profiles file keeps titles between double quotes, one format a line.
            if (const Status usable = Catalogue::checkTitle(*text, Translate); !usable) {
                dialogs::message(parent, QMessageBox::Warning,
                                 Translate(QStringLiteral("Rename profile")) + QStringLiteral(" \"") +
                                     format->Title + QStringLiteral("\": ") + usable.error());
                text.reset();
            }
        }
        return text;
    });
    if (answer && !answer->isEmpty())
        format->Title = *answer;
    // The handler and the history entry run whether or not the title changed; the entry names the
    // title as it stands after the dialog.
    if (m_handlers.customFormatRenamed)
        m_handlers.customFormatRenamed();
    AddHistoryEntry(QStringLiteral("Profile is renamed to ") + format->Title);
    m_sgFormats->viewport()->update();
}

// Returns true only when the current format was removed and the catalogue still has a current
// format, which makes sgFormatsClick choose. It returns false when the user declines or nothing is
// removed.
bool ProForm::removeHovered()
{
    const int index = m_state.hoveredFormatIndex();
    const Format* format = m_catalogue.format(m_catalogue.CustomProfilesIndex, index);
    if (!format)
        return false;
    const QString question = Translate(QStringLiteral("Remove profile ")) + format->Title;
    if (!askAside([&](QWidget* parent) { return dialogs::confirm(parent, question); }))
        return false;

    // Both values are read before removeCustomFormat; `format` is not used after the removal.
    const bool wasCurrent = m_catalogue.current() == format->Id;
    m_catalogue.removeCustomFormat(format->Id);
    const std::optional<FormatPlace> current = m_catalogue.place(m_catalogue.current());
    // If the current format was removed, the state is relisted at 0,0. If the current format
    // follows the removed row in the custom group, the hover moves up one (removing row 2 hovers
    // row 1).
    if (wasCurrent)
        m_state.relist(0, 0);
    else if (current && current->profileIndex == m_catalogue.CustomProfilesIndex &&
             current->formatIndex >= index)
        m_state.hoverRow(index - 1);
    // A hover past the new end is cleared.
    if (m_state.hoveredFormatIndex() >= confirmedFormatCount())
        m_state.hoverRow(-1);
    if (m_handlers.customFormatRemoved)
        m_handlers.customFormatRemoved();
    AddHistoryEntry(QStringLiteral("Profile is removed"));
    // The removed format was the current one: the first format of the catalogue is chosen instead.
    if (wasCurrent && m_catalogue.currentFormat())
        return true;
    // The format list shrinks by the removed row, and the group list is repainted.
    m_sgFormats->setRowCount(confirmedFormatCount());
    m_sgProfiles->update();
    return false;
}

} // namespace wavelorn
