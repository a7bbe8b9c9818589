// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_form.h"
#include "app/window_fixture.h"
#include "common/modal_watch.h"
#include "core/program.h"
#include "engine/library.h"
#include "support/dialogs.h"
#include "support/error_form.h"
#include "support/log_form.h"
#include "support/translation.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace wavelorn;

// The slots run in the order they are declared and all of them share the one home folder in
// m_home, so settings that one test writes are read by the tests after it.
class MainFormTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

    FolderEnvironment environment() const { return testing::homeEnvironment(m_home.path()); }

    // Each call builds a fresh form on the same home folder, so a later form reads the
    // configuration an earlier one saved.
    std::unique_ptr<MainForm> makeForm() { return testing::makeMainForm(m_home.path()); }

private slots:
    void startShowAndCloseOnce()
    {
        auto form = makeForm();
        Program& p = form->program();
        QVERIFY(p.isFirstStart());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // Showing the window adds one history line after the first, and the second line records
        // the start.
        QCOMPARE(p.history.lines().size(), 2);
        QVERIFY(p.history.lines()[1].endsWith(QStringLiteral("-> Program is started and shown.")));

        form->hide();
        form->show();
        QCOMPARE(p.history.lines().size(), 2); // a second show starts nothing twice

        // A run's folder left over goes at the close; the user's file beside it stays.
        const QString temp = p.folders.TempFilesFolder;
        QFile users(temp + QStringLiteral("/vid0.mp3"));
        QVERIFY(users.open(QIODevice::WriteOnly));
        users.close();
        // The run folder is made inside the temporary folder next to vid0.mp3, which the user
        // placed there, so the close must remove only the run's own folder.
        const QString run = p.tempFiles.makeRunFolder(temp);
        QFile part(run + QStringLiteral("/vid1.mp3"));
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.close();

        // Exit goes through the whole close: it sets CloseDone, removes run folders and writes the
        // close entries after the Exit entry.
        form->Exit1Click();
        QVERIFY(p.CloseDone);
        QVERIFY(!QFile::exists(run));
        QVERIFY(QFile::exists(temp + QStringLiteral("/vid0.mp3")));
        QVERIFY(p.history.lines().at(2).endsWith(QStringLiteral("-> File -> Exit is chosen")));
        QVERIFY(p.history.lines().at(3).endsWith(QStringLiteral("-> Program is closed.")));

        // Closing again saves nothing and removes nothing.
        const QString later = p.tempFiles.makeRunFolder(temp);
        // CloseDone is already set, so this second close leaves the new run folder in place, which
        // shows that the close work runs only once.
        form->close();
        QVERIFY(QFile::exists(later));

        // The first close wrote the configuration as an INI file.
        QSettings conf(p.folders.configFile, QSettings::IniFormat);
        QVERIFY(conf.contains(QStringLiteral("userid")));
        QCOMPARE(conf.value(QStringLiteral("recentprofileind")).toInt(), 4);
        // The first form is destroyed before the second one is built, so the second reads the
        // configuration as the first left it.
        form.reset();

        auto second = makeForm();
        QVERIFY(!second->program().isFirstStart());
    }

    void engineLibraryFailureIsReportedAndStartUpGoesOn()
    {
        // The check runs while the form is built, so it has to be in place before makeForm; a
        // non-empty string counts as a failure and becomes the shown message.
        engine::setAVLibCheck(
            [](const std::string&) { return std::string("libavcodec 59 expected, 60 found"); });
        QString shown;
        // The watch sees each modal window; clicking Cancel on the error window lets the
        // constructor go on instead of blocking.
        ModalWatch watch([&](QWidget* modal) {
            if (auto* form = qobject_cast<ErrorForm*>(modal)) {
                shown = form->lblErrorText()->text();
                form->btnCancel()->click();
            }
        });
        auto form = makeForm();
        // The default check is put back so that later tests load the engine normally.
        engine::setAVLibCheck(nullptr);
        QVERIFY(watch.answered());
        QVERIFY(!watch.timedOut());
        QVERIFY(!form->engineLoaded());
        QCOMPARE(shown, QStringLiteral("libavcodec 59 expected, 60 found"));
        QVERIFY(form->program().history.lines().last().endsWith(
            QStringLiteral("-> libavcodec 59 expected, 60 found")));
        // A plain QMainWindow gives the position the form has when nothing moves it.
        QMainWindow designed;
        // Not centred: start-up ended at the engine step.
        QCOMPARE(form->geometry().topLeft(), designed.geometry().topLeft());
    }

    void eventsLogShowsTheWholeHistoryEachTime()
    {
        auto form = makeForm();
        LogForm log(form.get());
        form->setLogForm(&log);
        Program& p = form->program();
        p.history.addEntry(QStringLiteral("Add Files is clicked."));
        // The fallback text makes the endsWith and startsWith checks fail if the log window never
        // appeared, rather than passing or failing on an empty string.
        auto showLog = [&] {
            QString shown;
            ModalWatch watch([&](QWidget* modal) {
                if (modal == &log) {
                    shown = log.mmoLog()->toPlainText();
                    log.accept();
                }
            });
            form->EventsLogMenuItemClick();
            return watch.answered() && !watch.timedOut() ? shown : QStringLiteral("(the log was not shown)");
        };
        QVERIFY(showLog().endsWith(QStringLiteral("-> Add Files is clicked.")));

        p.history.addEntry(QStringLiteral("Convert is clicked."));
        const QString secondShown = showLog();
        QVERIFY(secondShown.startsWith(QStringLiteral("HISTORY:\n")));
        QVERIFY(secondShown.endsWith(QStringLiteral("-> Convert is clicked.")));
        QCOMPARE(p.history.logSnapshot().size(), 3);
    }

    void errorWindowShowsMessageLinesAndCancelSendsNothing()
    {
        ErrorForm errorForm;
        QString shown;
        bool spaceRightOfSend = false;
        ModalWatch watch([&](QWidget* modal) {
            if (modal != &errorForm)
                return;
            shown = errorForm.lblErrorText()->text();
            // The Send button needs a margin of at least 15 pixels on its right; for example, a
            // window 400 wide passes with the button's right edge at 385 and fails at 386.
            spaceRightOfSend = errorForm.btnSend()->geometry().right() + 15 <= errorForm.width();
            errorForm.btnCancel()->click();
        });
        // askToSend blocks in its own modal loop until a button is pressed; Cancel makes it return
        // false.
        const bool sent = errorForm.askToSend(QStringLiteral(
            "Cannot set output file: denied\nPlease choose other output folder or rename output file."));
        QVERIFY(watch.answered());
        QVERIFY(!watch.timedOut());
        QVERIFY(!sent);
        QVERIFY(spaceRightOfSend);
        // The single line break in the message reaches the label, so it shows exactly two lines.
        QCOMPARE(shown.count(QLatin1Char('\n')), 1);
        QCOMPARE(errorForm.windowTitle(), QStringLiteral("Error!"));
    }

    void dialogButtonsSpeakTheInterfaceLanguage()
    {
        Translation spanish;
        // Entries are KEY=value lines; the escape is the UTF-8 form of the í that is checked at
        // the end.
        spanish.loadResourceStrings("MSG_BTN_YES=&S\xC3\xAD\nMSG_BTN_NO=&No\nMSG_CAP_CONFIRM=Confirmar\n");
        // The translation is process-wide, so it is cleared right after the dialog, before any
        // check can return early.
        setCurrentTranslation(&spanish);
        QStringList captions;
        QString title;
        ModalWatch watch([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return;
            title = box->windowTitle();
            for (QAbstractButton* b : box->buttons())
                captions << b->text();
            // No makes confirm return false.
            box->button(QMessageBox::No)->click();
        });
        const bool yes = dialogs::confirm(nullptr, QStringLiteral("Convert them again?"));
        setCurrentTranslation(nullptr);
        QVERIFY(watch.answered());
        QVERIFY(!watch.timedOut());
        QVERIFY(!yes);
        QCOMPARE(title, QStringLiteral("Confirmar"));
        QVERIFY(captions.contains(QStringLiteral("&Sí")));
    }
};

int main(int argc, char** argv)
{
    // The platform has to be chosen before QApplication is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MainFormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_form_test.moc"
