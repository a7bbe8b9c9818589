// SPDX-License-Identifier: GPL-3.0-or-later
// The windows as a screen reader and the keyboard meet them: every control a user can focus or click
// has a name in the accessibility tree, and no two Alt+letter keys clash within a window or a menu.

#include "app/main_form.h"
#include "app/window_fixture.h"
#include "common/media_fixtures.h"
#include "common/modal_watch.h"
#include "core/program.h"
#include "media/media_list_view.h"
#include "profiles/profile_chooser_form.h"
#include "support/translation.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <tuple>

using namespace wavelorn;

namespace {

// The letter after the first single '&', lower-cased; none for a text without one.
QChar mnemonic(const QString& text)
{
    // "&&" is an escaped ampersand: the extra ++i and the loop's own step pass over both, so "Save
    // && &Quit" gives 'q'; a trailing '&' has no letter after it and the loop ends before it.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] != u'&')
            return text[i + 1].toLower();
        ++i;
    }
    return {};
}

// A focusable control counts at once; otherwise the role decides, since items, cells, headers and
// tabs can be clicked without taking focus themselves.
bool userMayReach(QAccessibleInterface* iface)
{
    const QAccessible::State state = iface->state();
    if (state.focusable)
        return true;
    switch (iface->role()) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::MenuItem:
    case QAccessible::PageTab:
    case QAccessible::ListItem:
    case QAccessible::Cell:
    case QAccessible::ColumnHeader:
    case QAccessible::EditableText:
        return true;
    default:
        return false;
    }
}

QString describe(QAccessibleInterface* iface)
{
    QString where;
    // Climbs towards the root for the nearest object with a name, stopping at the application, so
    // the report names a part of the window.
    for (QAccessibleInterface* at = iface; at && where.isEmpty(); at = at->parent()) {
        if (at->object() && !at->object()->objectName().isEmpty())
            where = at->object()->objectName();
        if (at->role() == QAccessible::Application)
            break;
    }
    const QObject* object = iface->object();
    // The value text is shown because the name is empty, and the role is printed in hexadecimal.
    return QStringLiteral("%1 (role %2, class %3, in %4)")
        .arg(iface->text(QAccessible::Value), QString::number(iface->role(), 16),
             object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("-"), where);
}

// The visible controls below `iface` a user can reach that have no name; `reached` counts them all.
void unnamedControls(QAccessibleInterface* iface, QStringList& unnamed, int& reached, int depth = 0)
{
    // The depth cap of 40 stops a runaway tree; an invisible node is skipped together with all its
    // children.
    if (!iface || !iface->isValid() || depth > 40 || iface->state().invisible)
        return;
    if (iface->role() != QAccessible::Separator && userMayReach(iface)) {
        ++reached;
        QString name = iface->text(QAccessible::Name);
        // Ampersands are dropped before the emptiness test, so a name made only of '&' counts as
        // unnamed.
        name.remove(u'&');
        if (name.trimmed().isEmpty())
            unnamed.append(describe(iface));
    }
    // Children are visited whether or not their parent counted, so a named container cannot hide
    // unnamed controls inside it.
    for (int i = 0; i < iface->childCount(); ++i)
        unnamedControls(iface->child(i), unnamed, reached, depth + 1);
}

struct Keys {
    QStringList clashes;
    QStringList missing;
};

// Adds the clashes among `texts` (what carries each key) to `keys`.
void addClashes(const QString& where, const QStringList& texts, Keys& keys)
{
    // The first text to take a key keeps it; each later text with that key is reported against the
    // first, so three texts on one key give two clashes.
    QHash<QChar, QString> taken;
    for (const QString& text : texts) {
        const QChar key = mnemonic(text);
        if (key.isNull())
            continue;
        if (taken.contains(key))
            keys.clashes.append(QStringLiteral("%1: '%2' and '%3'").arg(where, taken[key], text));
        else
            taken.insert(key, text);
    }
}

void checkMenu(const QString& where, const QList<QAction*>& actions, Keys& keys)
{
    QStringList texts;
    for (QAction* action : actions) {
        // Hidden items and separators are neither given a key nor compared.
        if (!action->isVisible() || action->isSeparator())
            continue;
        texts.append(action->text());
        // Disabled items may lack a key, but they still join the clash check through texts.
        if (action->isEnabled() && mnemonic(action->text()).isNull())
            keys.missing.append(QStringLiteral("%1: '%2'").arg(where, action->text()));
        // A submenu is checked on its own under a longer path; its keys clash only among
        // themselves, not with the parent menu's.
        if (QMenu* sub = action->menu())
            checkMenu(where + QStringLiteral(" > ") + action->text(), sub->actions(), keys);
    }
    addClashes(where, texts, keys);
}

// Every menu of `window` and its context menus, and the buttons, labels, boxes and tabs the window
// shows: every visible menu item has a key of its own, and none of the window's keys clash.
Keys windowKeys(QWidget* window)
{
    Keys keys;
    QStringList texts;
    const QString where = window->objectName().isEmpty()
                              ? QString::fromLatin1(window->metaObject()->className())
                              : window->objectName();
    for (QMenuBar* bar : window->findChildren<QMenuBar*>()) {
        checkMenu(where + QStringLiteral(" menu bar"), bar->actions(), keys);
        // Menu-bar titles also join the window's texts, since Alt+letter in the window reaches
        // both them and the buttons.
        for (QAction* action : bar->actions())
            if (action->isVisible())
                texts.append(action->text());
    }
    // Only direct child menus are taken here; nested ones are reached through their parent's
    // actions.
    for (QMenu* menu : window->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        checkMenu(where + u' ' + menu->objectName(), menu->actions(), keys);
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // isVisibleTo ignores whether the window itself is shown, and controls of another
        // top-level window are left to that window's own check.
        if (!w->isVisibleTo(window) || w->window() != window)
            continue;
        // Buttons always count; labels only with a buddy and group boxes only when checkable,
        // since only those act on their key.
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            texts.append(button->text());
        else if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy())
            texts.append(label->text());
        else if (auto* box = qobject_cast<QGroupBox*>(w); box && box->isCheckable())
            texts.append(box->title());
    }
    addClashes(where, texts, keys);
    return keys;
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    QStringList m_files;

    // Unnamed controls and key clashes found so far, by window and language.
    QStringList m_unnamed;
    // Gathered over all windows of one language row and reset when the next row starts.
    Keys m_keys;
    QStringList m_checked;

    // Adds one window's unnamed controls, caption mismatches and key findings to the fields, each
    // prefixed with the language and class.
    void inspect(QWidget* window, const QString& language)
    {
        const QString where = language + u' ' + QString::fromLatin1(window->metaObject()->className());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window);
        QVERIFY2(iface, qPrintable(where));
        int reached = 0;
        QStringList unnamed;
        unnamedControls(iface, unnamed, reached);
        for (const QString& u : unnamed)
            m_unnamed.append(where + QStringLiteral(": ") + u);
        // A field with a caption is read by that caption, not by its value.
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (!label->buddy() || !label->isVisibleTo(window) || label->window() != window)
                continue;
            QString caption = withoutMnemonic(label->text()).trimmed();
            if (caption.endsWith(u':'))
                caption = caption.chopped(1).trimmed();
            QAccessibleInterface* field = QAccessible::queryAccessibleInterface(label->buddy());
            // A field without an accessible interface reads as an empty name, which fails unless
            // the caption is empty too.
            const QString name = field ? field->text(QAccessible::Name) : QString();
            if (!name.contains(caption))
                m_unnamed.append(QStringLiteral("%1: %2 is read as '%3', not by its caption '%4'")
                                     .arg(where, label->buddy()->objectName(), name, caption));
        }
        const Keys keys = windowKeys(window);
        for (const QString& c : keys.clashes)
            m_keys.clashes.append(where + QStringLiteral(": ") + c);
        for (const QString& m : keys.missing)
            m_keys.missing.append(where + QStringLiteral(": ") + m);
        // The count of reachable controls goes in the log line, so a window that yields zero
        // stands out.
        m_checked.append(QStringLiteral("%1 (%2 controls)").arg(where).arg(reached));
    }

    // Runs `open` and inspects the modal window it brings up, then closes it.
    template <typename Open> bool inspectModal(const QString& language, Open open)
    {
        // seen stays null when no modal window appeared, which fails the result below even if the
        // watch answered.
        QWidget* seen = nullptr;
        ModalWatch watch([&](QWidget* modal) {
            seen = modal;
            inspect(modal, language);
            modal->close();
        });
        open();
        // All three must hold: the watch fired, did not run out of time, and saw a window.
        return watch.answered() && !watch.timedOut() && seen;
    }

private slots:
    void initTestCase()
    {
        // One temporary home serves every row; its sources folder holds a short video and a sine
        // WAV added to the list each time.
        m_home = std::make_unique<QTemporaryDir>();
        const std::filesystem::path dir = m_home->filePath(QStringLiteral("sources")).toStdString();
        std::filesystem::create_directories(dir);
        m_files = {QString::fromStdString(testmedia::testClip(dir, "clip.mp4", 1.0, 160, 120).string()),
                   QString::fromStdString(testmedia::sineWav(dir, 1.0).string())};
    }

    void everyWindowNamesItsControlsAndKeys_data()
    {
        // The number is the language index stored under "language" in the settings; the row name
        // prefixes every finding.
        QTest::addColumn<int>("language");
        QTest::newRow("English") << 0;
        QTest::newRow("Spanish") << 1;
        QTest::newRow("French") << 2;
    }

    void everyWindowNamesItsControlsAndKeys()
    {
        QFETCH(int, language);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        // Findings are kept per row, so the previous language's results are cleared.
        m_unnamed.clear();
        m_keys = {};
        m_checked.clear();
        {
            // The settings object lives only in this block, so it is written out and released
            // before the main form reads the same file.
            const FolderEnvironment env = testing::homeEnvironment(m_home->path());
            QSettings stored(AppFolders::fromEnvironment(env).configFile, QSettings::IniFormat);
            stored.setValue(QStringLiteral("language"), language);
        }
        auto form = testing::makeMainForm(m_home->path());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // Confirms the stored language took effect, so the row really checks that translation.
        QCOMPARE(form->program().translation.language(), language);
        form->addFiles(m_files);
        // Waits up to 20 seconds for both files to be loaded.
        QTRY_COMPARE_WITH_TIMEOUT(form->program().media.count(), 2, 20000);
        form->listView()->selectItem(0);
        inspect(form.get(), tag);

        // Each dialog is opened through the handler its menu item or button calls, and each must
        // come up as a modal window.
        QVERIFY(inspectModal(tag, [&] { form->Preferences1Click(); }));
        QVERIFY(inspectModal(tag, [&] { form->SettingsButtonClick(); }));
        QVERIFY(inspectModal(tag, [&] { form->ClipButtonClick(); }));
        QVERIFY(inspectModal(tag, [&] { form->EditButtonClick(); }));
        QVERIFY(inspectModal(tag, [&] { form->EditTagsClick(); }));
        QVERIFY(inspectModal(tag, [&] { form->FileInformation1Click(); }));
        QVERIFY(inspectModal(tag, [&] { form->About1Click(); }));

        // The profile chooser is not watched as a modal: it opens from a click on the field, is
        // inspected while shown, then hidden.
        auto* field = form->findChild<QWidget*>(QStringLiteral("imgProfileField"));
        QTest::mouseClick(field, Qt::LeftButton);
        auto* chooser = form->findChild<ProForm*>();
        QVERIFY(chooser && QTest::qWaitForWindowExposed(chooser));
        inspect(chooser, tag);
        // The chooser lists its groups and formats as entries with names, not as bare pictures.
        QAccessibleInterface* groups =
            QAccessible::queryAccessibleInterface(chooser->findChild<QWidget*>(QStringLiteral("sgProfiles")));
        QAccessibleInterface* formats =
            QAccessible::queryAccessibleInterface(chooser->findChild<QWidget*>(QStringLiteral("sgFormats")));
        // At least two group entries, and one entry for each format row, show that the lists
        // expose items to a screen reader.
        if (!groups || groups->childCount() < 2)
            m_unnamed.append(tag + QStringLiteral(" ProForm: the groups are no entries"));
        if (!formats || formats->childCount() < chooser->formatRowCount())
            m_unnamed.append(tag + QStringLiteral(" ProForm: the formats are no entries"));
        chooser->hide();

        qInfo().noquote() << "Inspected:" << m_checked.join(QStringLiteral("; "));
        // The test log cuts long messages: every finding has a line of its own.
        for (const QString& u : std::as_const(m_unnamed))
            qWarning().noquote() << "No name:" << u;
        for (const QString& c : std::as_const(m_keys.clashes))
            qWarning().noquote() << "Key clash:" << c;
        for (const QString& m : std::as_const(m_keys.missing))
            qWarning().noquote() << "No key:" << m;
        // The row fails only after every finding has been logged, so one run shows all of them.
        QVERIFY2(m_unnamed.isEmpty(),
                 qPrintable(QStringLiteral("%1 controls without a name").arg(m_unnamed.size())));
        QVERIFY2(m_keys.clashes.isEmpty(),
                 qPrintable(QStringLiteral("%1 key clashes").arg(m_keys.clashes.size())));
        QVERIFY2(m_keys.missing.isEmpty(),
                 qPrintable(QStringLiteral("%1 menu items without a key").arg(m_keys.missing.size())));
        form->close();
    }

    // The main window by keyboard alone: F10 opens the menu bar, Alt+letter reaches a control, Tab walks
    // the output settings in their order, and the folder's Browse opens from its button and from the
    // field with Alt+Down.
    void mainWindowByKeyboard()
    {
        {
            const FolderEnvironment env = testing::homeEnvironment(m_home->path());
            QSettings stored(AppFolders::fromEnvironment(env).configFile, QSettings::IniFormat);
            // English (0) is fixed here so that the menu text compared below is "&File".
            stored.setValue(QStringLiteral("language"), 0);
        }
        auto form = testing::makeMainForm(m_home->path());
        form->show();
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // With files in the list every control of the output settings takes the focus.
        form->addFiles(m_files);
        QTRY_COMPARE_WITH_TIMEOUT(form->program().media.count(), 2, 20000);
        // Activation is checked again after loading, because the key clicks below go to the active
        // window.
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));

        QTest::keyClick(form.get(), Qt::Key_F10);
        // F10 must make File the active menu-bar entry, and Escape must then leave no entry
        // active.
        QVERIFY(form->menuBar()->activeAction());
        QCOMPARE(form->menuBar()->activeAction()->text(), QStringLiteral("&File"));
        QTest::keyClick(form->menuBar(), Qt::Key_Escape);
        QTRY_VERIFY(!form->menuBar()->activeAction());
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));

        auto* applyToAll = form->findChild<QAbstractButton*>(QStringLiteral("chApplyToAll"));
        QVERIFY(applyToAll->isChecked());
        // Alt+Y must reach chApplyToAll; since it starts checked, its click shows as the box
        // becoming unchecked.
        QTest::keyClick(form.get(), Qt::Key_Y, Qt::AltModifier);
        // A button's key clicks it a moment later, as a click would look.
        QTRY_VERIFY(!applyToAll->isChecked());

        // The order Tab must follow through the output panel, from the profile field to the
        // shut-down box.
        const QStringList panel = {
            QStringLiteral("imgProfileField"),    QStringLiteral("SettingsButton"),
            QStringLiteral("chApplyToAll"),       QStringLiteral("edDestinationFolder"),
            QStringLiteral("BrowseFolderButton"), QStringLiteral("FindTargetButton"),
            QStringLiteral("chShutDownPC")};
        const auto focused = [] {
            return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
        };
        // Focus is set as if reached by Tab; each Tab is then sent to whichever widget holds focus
        // at that moment.
        form->findChild<QWidget*>(panel.first())->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(focused(), panel.first());
        QStringList reached{panel.first()};
        for (int i = 1; i < panel.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.append(focused());
        }
        // Comparing whole lists shows where the order first goes wrong.
        QCOMPARE(reached, panel);

        // Space on the Browse button and Alt+Down in the folder field must each open the folder
        // chooser.
        for (const auto& [where, key, modifiers] :
             {std::tuple{"BrowseFolderButton", Qt::Key_Space, Qt::NoModifier},
              std::tuple{"edDestinationFolder", Qt::Key_Down, Qt::AltModifier}}) {
            auto* widget = form->findChild<QWidget*>(QString::fromLatin1(where));
            QApplication::setActiveWindow(form.get());
            QVERIFY(QTest::qWaitForWindowActive(form.get()));
            widget->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(widget->hasFocus());
            bool chooser = false;
            ModalWatch watch([&](QWidget* modal) {
                // Only a QDialog counts as the chooser; any other modal window fails the check.
                chooser = qobject_cast<QDialog*>(modal) != nullptr;
                modal->close();
            });
            QTest::keyClick(widget, key, modifiers);
            // The widget's name is the failure message, telling which of the two ways did not open
            // a dialog.
            QVERIFY2(watch.answered() && chooser, where);
        }
        form->close();
    }
};

int main(int argc, char** argv)
{
    // The offscreen platform and dummy SDL audio let it run without a display or sound device;
    // both are set before QApplication is created.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    AccessibilityTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "accessibility_test.moc"
