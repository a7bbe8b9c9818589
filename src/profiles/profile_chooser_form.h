// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The profile chooser: a borderless pop-up above the main window's profile field with the groups
// of the catalogue on the left and the formats of one group on the right. Resting the mouse on a
// group for half a second lists its formats; a click on a format chooses it. Formats of the custom
// profiles group carry a rename and a remove button. The window hides as soon as it loses the focus.

#include "profiles/chooser_state.h"
#include "profiles/format_id.h"

#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace wavelorn {

class Catalogue;
class Skin;
class ChooserGroupList;
class ChooserFormatList;

// What the chooser leaves to the main window.
struct ProFormHandlers {
    // A format was chosen: it becomes current, the selected item or all items get it, the profile
    // field shows it.
    std::function<void(FormatId format)> chooseFormat;
    // A custom format's title changed: the field and the list show it, the custom profiles are saved.
    std::function<void()> customFormatRenamed;
    // A custom format was removed from the catalogue (which moved its current format if need be):
    // the sizes are estimated again, the custom profiles are saved.
    std::function<void()> customFormatRemoved;
};

class ProForm : public QWidget {
    Q_OBJECT
public:
    ProForm(Catalogue& catalogue, const Skin& skin, ProFormHandlers handlers, QWidget* parent);
    ~ProForm() override;

    // Shows the window as tall as the catalogue says with its bottom-left corner at the top-left
    // corner of `anchor` (the profile field, in global coordinates).
    void popUpAbove(const QRect& anchor);

    const ChooserState& state() const { return m_state; }
    bool delayTimerActive() const { return ProfileChangeDelayTimer.isActive(); }
    int formatRowHeight() const;
    // The two lists as the mouse meets them, their rows in the lists' own coordinates, and the number
    // of rows the format list holds.
    QWidget* groupList() const;
    QWidget* formatList() const;
    QRect groupRowRect(int row) const;
    QRect formatRowRect(int row) const;
    int formatRowCount() const;
    // What a screen reader reads: the groups' titles, and the listed formats' titles or descriptions.
    int groupCount() const;
    QString groupTitle(int row) const;
    QString formatText(int row, bool description) const;

    // The list's handlers, public for the lists that forward to them.
    void sgProfilesMouseMove(int row);
    void sgFormatsMouseMove(const QPoint& pos);
    void sgFormatsClick(const QPoint& pos);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class ChooserGroupList;
    friend class ChooserFormatList;

    void FormShow();
    void FormHide();
    void FormDeactivate();
    void ProfileChangeDelayTimerTimer();
    void apply(const ChooserState::Reaction& reaction);
    void syncTimer();
    void fitToTexts();
    int confirmedFormatCount() const;
    bool showingCustomGroup() const;
    void choose();
    void renameHovered();
    // Returns true when the removal turned the click into a choice of the first format.
    bool removeHovered();
    // A question asked while the pop-up steps aside, so that the question gets the mouse and the
    // keyboard; the pop-up comes back as it was.
    template <typename Ask> auto askAside(Ask ask);

    Catalogue& m_catalogue;
    const Skin& m_skin;
    ProFormHandlers m_handlers;
    ChooserState m_state;
    QTimer ProfileChangeDelayTimer;
    ChooserGroupList* m_sgProfiles = nullptr;
    ChooserFormatList* m_sgFormats = nullptr;
    QPixmap m_arrow;
    QPixmap m_arrowOver;
    // The mouse over the format list, in its viewport's coordinates.
    QPoint m_mouse{-1, -1};
    int m_rowHeight = 48;
    int m_groupRowHeight = 28;
    // Set while a question is open or the pop-up comes back after one: showing then keeps the state.
    bool m_asking = false;
    bool m_reshowing = false;
};

} // namespace wavelorn
