// SPDX-License-Identifier: GPL-3.0-or-later
// The profile chooser over the main window: the hover delay, choosing for one item or all, and the
// custom formats' rename and remove buttons.

#include "app/main_form.h"
#include "app/window_fixture.h"
#include "common/media_fixtures.h"
#include "common/modal_watch.h"
#include "core/program.h"
#include "media/media_list_view.h"
#include "profiles/catalogue.h"
#include "profiles/profile_chooser_form.h"
#include "support/skin.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace wavelorn;

namespace {

void answer(QWidget* modal, QMessageBox::StandardButton button)
{
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        box->button(button)->click();
}

// Where the format an item converts to sits, or (-1, -1).
std::pair<int, int> placeOf(const Catalogue& c, FormatId id)
{
    const std::optional<FormatPlace> at = c.place(c.resolve(id));
    return at ? std::make_pair(at->profileIndex, at->formatIndex) : std::make_pair(-1, -1);
}

std::pair<int, int> currentPlace(const Catalogue& c)
{
    return placeOf(c, c.current());
}

// The current format as the settings file holds it once the program saved its settings.
std::pair<int, int> storedPlace(Program& p)
{
    p.saveSettings();
    QSettings conf(p.folders.configFile, QSettings::IniFormat);
    return {conf.value(QStringLiteral("recentprofileind"), -1).toInt(),
            conf.value(QStringLiteral("recentformatind"), -1).toInt()};
}

bool historyHas(const Program& p, const QString& text)
{
    for (const QString& line : p.history.lines())
        if (line.endsWith(QStringLiteral("-> ") + text))
            return true;
    return false;
}

} // namespace

class ProfileChooserTest : public QObject {
    Q_OBJECT

    // Each test starts in a home of its own, without the custom formats of the one before.
    std::unique_ptr<QTemporaryDir> m_homeDir;
    QTemporaryDir& home() { return *m_homeDir; }

    std::unique_ptr<MainForm> makeForm()
    {
        auto form = testing::makeMainForm(home().path());
        form->show();
        form->activateWindow();
        return form;
    }

    QStringList sounds(const QStringList& names)
    {
        QStringList files;
        const std::filesystem::path dir = home().filePath(QStringLiteral("sources")).toStdString();
        std::filesystem::create_directories(dir);
        for (const QString& name : names) {
            const std::filesystem::path named = dir / name.toStdString();
            std::filesystem::rename(testmedia::sineWav(dir, 1.0), named);
            files.append(QString::fromStdString(named.string()));
        }
        return files;
    }

    // Custom formats copied from the first format, the last one made current.
    static void makeCustomFormats(Catalogue& c, const QStringList& titles)
    {
        for (const QString& title : titles) {
            QVERIFY(c.setCurrent(c.idAt(0, 0)));
            QCOMPARE(c.saveProfileAs(title, {}).outcome, SaveAsResult::Saved);
        }
    }

    static ProForm* openChooser(MainForm& form)
    {
        auto* field = form.findChild<QPushButton*>(QStringLiteral("imgProfileField"));
        QTest::mouseClick(field, Qt::LeftButton);
        auto* chooser = form.findChild<ProForm*>();
        if (chooser && !QTest::qWaitForWindowExposed(chooser))
            return nullptr;
        return chooser;
    }

    static void hoverFormat(ProForm* chooser, int row, QPoint at = {})
    {
        const QRect cell = chooser->formatRowRect(row);
        QTest::mouseMove(chooser->formatList(), at.isNull() ? cell.center() : at);
    }

    static void clickFormat(ProForm* chooser, int row, QPoint at = {})
    {
        const QRect cell = chooser->formatRowRect(row);
        const QPoint point = at.isNull() ? QPoint(cell.left() + 60, cell.center().y()) : at;
        QTest::mouseMove(chooser->formatList(), point);
        QTest::mouseClick(chooser->formatList(), Qt::LeftButton, {}, point);
    }

    static ChooserState::ButtonSquares squares(MainForm& form, ProForm* chooser, int row)
    {
        const int size = int(form.skin().picture(SkinPicture::Rename).deviceIndependentSize().width());
        return ChooserState::buttonSquares(chooser->formatRowRect(row), size);
    }

private slots:
    void init() { m_homeDir = std::make_unique<QTemporaryDir>(); }

    // Crossing a group on the way to the formats keeps the list; resting on it for the delay switches.
    void hoverDelaySwitchesTheListOnlyForAGroupRestedOn()
    {
        auto form = makeForm();
        const Catalogue& c = form->program().catalogue;
        ProForm* chooser = openChooser(*form);
        QVERIFY(chooser && chooser->isVisible());
        const int opened = currentPlace(c).first;
        QCOMPARE(chooser->state().confirmedProfileIndex(), opened);
        QCOMPARE(chooser->formatRowCount(), int(c.Profiles[opened].Formats.size()));
        const int other = opened == 0 ? 1 : 0;
        QVERIFY(c.Profiles[other].Formats.size() != c.Profiles[opened].Formats.size());

        // Mouse moves may arrive later than they are sent on a real display: wait for them.
        QTest::mouseMove(chooser->groupList(), chooser->groupRowRect(other).center());
        QTRY_COMPARE(chooser->state().shownProfileIndex(), other);
        QVERIFY(chooser->delayTimerActive());
        hoverFormat(chooser, 0);
        QTRY_COMPARE(chooser->state().hoveredFormatIndex(), 0);
        QVERIFY(!chooser->delayTimerActive());
        QCOMPARE(chooser->state().shownProfileIndex(), opened);
        QCOMPARE(chooser->state().confirmedProfileIndex(), opened);
        QCOMPARE(chooser->formatRowCount(), int(c.Profiles[opened].Formats.size()));

        QTest::mouseMove(chooser->groupList(), chooser->groupRowRect(other).center());
        QTRY_VERIFY(chooser->delayTimerActive());
        QTRY_COMPARE(chooser->state().confirmedProfileIndex(), other);
        QCOMPARE(chooser->formatRowCount(), int(c.Profiles[other].Formats.size()));
        QCOMPARE(chooser->state().hoveredFormatIndex(), -1);

        // A format of the group now listed is chosen from it.
        const int last = int(c.Profiles[other].Formats.size()) - 1;
        clickFormat(chooser, last);
        QVERIFY(!chooser->isVisible());
        QCOMPARE(currentPlace(c), std::make_pair(other, last));

        // The keys: Right lists the next group at once, Down and Return choose its second format.
        chooser = openChooser(*form);
        QVERIFY(chooser);
        QTest::keyClick(chooser, Qt::Key_Right);
        QCOMPARE(chooser->state().confirmedProfileIndex(), other + 1);
        QTest::keyClick(chooser, Qt::Key_Down);
        QTest::keyClick(chooser, Qt::Key_Return);
        QVERIFY(!chooser->isVisible());
        QCOMPARE(currentPlace(c), std::make_pair(other + 1, 1));
    }

    // With "Apply to all" off the choice goes to the selected item only; on, to every item.
    void choiceGoesToTheSelectedItemOrToAll()
    {
        auto form = makeForm();
        Program& p = form->program();
        form->addFiles(sounds({"a.wav", "b.wav", "c.wav"}));
        QCOMPARE(p.media.count(), 3);
        auto* applyToAll = form->findChild<QCheckBox*>(QStringLiteral("chApplyToAll"));
        auto* field = form->findChild<QPushButton*>(QStringLiteral("imgProfileField"));
        applyToAll->setChecked(false);
        p.media.MediaList[1].Progress = ItemStatus::converted();
        const auto [profile, before] = currentPlace(p.catalogue);
        const int chosen = before == 0 ? 1 : 0;

        struct Case {
            bool applyToAll;
            int selected;
            int format;
            QList<int> changed;
        } const cases[] = {{false, 1, chosen, {1}}, {true, 0, before, {0, 1, 2}}};
        for (const Case& cs : cases) {
            applyToAll->setChecked(cs.applyToAll);
            form->listView()->selectItem(cs.selected);
            QList<FormatId> formatsBefore;
            for (const MediaFile& item : p.media.MediaList)
                formatsBefore.append(item.OutputFormat);
            ProForm* chooser = openChooser(*form);
            QVERIFY(chooser);
            clickFormat(chooser, cs.format);
            QVERIFY(!chooser->isVisible());
            const FormatId chosenId = p.catalogue.idAt(profile, cs.format);
            QCOMPARE(currentPlace(p.catalogue), std::make_pair(profile, cs.format));
            QCOMPARE(storedPlace(p), std::make_pair(profile, cs.format));
            for (int i = 0; i < p.media.count(); ++i) {
                const MediaFile& item = p.media.MediaList[static_cast<size_t>(i)];
                QVERIFY(item.OutputFormat == (cs.changed.contains(i) ? chosenId : formatsBefore[i]));
            }
            const Format& shown = p.catalogue.Profiles[profile].Formats[cs.format];
            QCOMPARE(field->text(), shown.Title);
            QVERIFY(historyHas(p, QStringLiteral("Profile is chosen: ") + shown.Title));
        }
        // The converted item that got another format is to be converted again.
        QCOMPARE(p.media.MediaList[1].Progress.text(), QStringLiteral("Ready"));
        QVERIFY(!p.media.MediaList[1].isConverted());
    }

    // Removing the current custom format moves the items and the current pair to the first format,
    // closes the chooser and saves the file; No changes nothing; another custom format keeps it open.
    void removingCustomFormats()
    {
        auto form = makeForm();
        Program& p = form->program();
        Catalogue& c = p.catalogue;
        makeCustomFormats(c, {QStringLiteral("Keep A"), QStringLiteral("Drop B"), QStringLiteral("Keep C"),
                              QStringLiteral("Later D")});
        const int custom = c.CustomProfilesIndex;
        form->addFiles(sounds({"x.wav", "y.wav", "z.wav"}));
        auto* applyToAll = form->findChild<QCheckBox*>(QStringLiteral("chApplyToAll"));
        applyToAll->setChecked(false);
        const std::pair<int, int> pairs[] = {{custom, 1}, {custom, 3}, {custom, 0}};
        for (int i = 0; i < 3; ++i)
            p.media.MediaList[static_cast<size_t>(i)].OutputFormat = c.idAt(pairs[i].first, pairs[i].second);
        form->listView()->selectItem(2);
        QVERIFY(c.setCurrent(c.idAt(custom, 1)));
        const QString file = Catalogue::customProfilesFilePath(p.folders.AppDataFolder);

        // No: nothing changes and no line is written.
        ProForm* chooser = openChooser(*form);
        QVERIFY(chooser);
        QCOMPARE(chooser->state().confirmedProfileIndex(), custom);
        hoverFormat(chooser, 0);
        {
            ModalWatch watch([](QWidget* m) { answer(m, QMessageBox::No); });
            clickFormat(chooser, 0, squares(*form, chooser, 0).remove.center());
            QVERIFY(watch.answered());
        }
        QCOMPARE(c.Profiles[custom].Formats.size(), 4);
        QVERIFY(!historyHas(p, QStringLiteral("Profile is removed")));
        QVERIFY(chooser->isVisible());

        // Another custom format: the later ones move up, the window stays open. The parameters edited
        // in a shipped format are still remembered.
        p.settings.lasteditedprofileind = 0;
        p.settings.lasteditedformatind = 1;
        hoverFormat(chooser, 2);
        {
            ModalWatch watch([](QWidget* m) { answer(m, QMessageBox::Yes); });
            clickFormat(chooser, 2, squares(*form, chooser, 2).remove.center());
            QVERIFY(watch.answered());
        }
        QCOMPARE(c.Profiles[custom].Formats.size(), 3);
        QCOMPARE(c.Profiles[custom].Formats[2].Title, QStringLiteral("Later D"));
        QCOMPARE(placeOf(c, p.media.MediaList[1].OutputFormat), std::make_pair(custom, 2));
        QCOMPARE(currentPlace(c), std::make_pair(custom, 1));
        QCOMPARE(c.currentFormat()->Title, QStringLiteral("Drop B"));
        QCOMPARE(std::make_pair(p.settings.lasteditedprofileind, p.settings.lasteditedformatind),
                 std::make_pair(0, 1));

        // Those of a custom format are forgotten with any removal: the pair may name another one now.
        p.settings.lasteditedprofileind = custom;
        p.settings.lasteditedformatind = 2;
        QVERIFY(chooser->isVisible());
        QCOMPARE(chooser->formatRowCount(), 3);

        // The current one: items and the current pair go to the first format, the chooser closes.
        hoverFormat(chooser, 1);
        {
            ModalWatch watch([](QWidget* m) { answer(m, QMessageBox::Yes); });
            clickFormat(chooser, 1, squares(*form, chooser, 1).remove.center());
            QVERIFY(watch.answered());
        }
        QVERIFY(!chooser->isVisible());
        QCOMPARE(c.Profiles[custom].Formats.size(), 2);
        QCOMPARE(currentPlace(c), std::make_pair(0, 0));
        QCOMPARE(p.settings.lasteditedprofileind, -1);
        QCOMPARE(placeOf(c, p.media.MediaList[0].OutputFormat), std::make_pair(0, 0));
        QCOMPARE(placeOf(c, p.media.MediaList[1].OutputFormat), std::make_pair(custom, 1));
        QCOMPARE(c.formatFor(p.media.MediaList[1].OutputFormat)->Title, QStringLiteral("Later D"));
        // The removal chose the first format, which the selected item takes.
        QVERIFY(p.media.MediaList[2].OutputFormat == c.idAt(0, 0));
        QVERIFY(historyHas(p, QStringLiteral("Profile is removed")));
        QVERIFY(historyHas(p, QStringLiteral("Profile is chosen: ") + c.Profiles[0].Formats[0].Title));

        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray text = saved.readAll();
        QVERIFY(text.contains("Keep A") && text.contains("Later D"));
        QVERIFY(!text.contains("Drop B") && !text.contains("Keep C"));
        QCOMPARE(storedPlace(p), std::make_pair(0, 0));
    }

    // A title the custom profiles file cannot hold is refused with a message; a good one is taken.
    void renameRefusesADoubleQuote()
    {
        auto form = makeForm();
        Program& p = form->program();
        Catalogue& c = p.catalogue;
        makeCustomFormats(c, {QStringLiteral("Mine")});
        const int custom = c.CustomProfilesIndex;

        struct Case {
            QString typed;
            QString title;
            bool refused;
        } const cases[] = {
            {QStringLiteral("Bad \"quoted\""), QStringLiteral("Mine"), true},
            {QString(), QStringLiteral("Mine"), false},
            {QStringLiteral("Better name"), QStringLiteral("Better name"), false},
        };
        ProForm* chooser = openChooser(*form);
        QVERIFY(chooser);
        for (const Case& cs : cases) {
            hoverFormat(chooser, 0);
            bool warned = false;
            std::unique_ptr<ModalWatch> warning;
            ModalWatch watch([&](QWidget* m) {
                auto* dialog = qobject_cast<QInputDialog*>(m);
                QVERIFY(dialog);
                QCOMPARE(dialog->textValue(), c.Profiles[custom].Formats[0].Title);
                dialog->setTextValue(cs.typed);
                if (cs.refused)
                    warning = std::make_unique<ModalWatch>([&](QWidget* box) {
                        warned =
                            qobject_cast<QMessageBox*>(box) &&
                            qobject_cast<QMessageBox*>(box)->text().contains(QStringLiteral("double quote"));
                        answer(box, QMessageBox::Ok);
                    });
                dialog->accept();
            });
            clickFormat(chooser, 0, squares(*form, chooser, 0).rename.center());
            QVERIFY(watch.answered());
            QCOMPARE(warned, cs.refused);
            QCOMPARE(c.Profiles[custom].Formats[0].Title, cs.title);
            QVERIFY(historyHas(p, QStringLiteral("Profile is renamed to ") + cs.title));
            QVERIFY(chooser->isVisible());
        }
        QFile saved(Catalogue::customProfilesFilePath(p.folders.AppDataFolder));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().contains("name=\"Better name\""));
    }
};

QTEST_MAIN(ProfileChooserTest)
#include "profile_chooser_test.moc"
