// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_form.h"
#include "app/window_fixture.h"
#include "common/media_fixtures.h"
#include "common/modal_watch.h"
#include "core/program.h"
#include "support/http_test_server.h"
#include "support/update_check.h"
#include "support/updater_form.h"

#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace wavelorn;

// This lets an Outcome travel in a QVariant, so the spied arguments of finished can be read back
// with value<Outcome>().
Q_DECLARE_METATYPE(wavelorn::UpdateCheck::Outcome)

class MainFormUpdateTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Path to a half-second sine WAV, made once and copied or read by the tests.
    QString m_sine;

    // A linear scan that returns true when any history line ends with entry; an empty history
    // gives false.
    static bool historyHas(const Program& p, const QString& entry)
    {
        for (const QString& line : p.history.lines())
            if (line.endsWith(entry))
                return true;
        return false;
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<UpdateCheck::Outcome>();
        m_sine = QString::fromStdString(testmedia::sineWav(m_home.path().toStdString(), 0.5).string());
    }

    void downloadHandOff_data()
    {
        // result is what the tool returns, a list of names each ended by '|'; loaded is what the
        // list should hold afterwards.
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("loaded");
        QTest::newRow("both") << "a.wav|b.wav|" << QStringList{"a.wav", "b.wav"};
        // "b.wav" has no bar after it, so only a.wav is added even though both files exist.
        QTest::newRow("after the last bar ignored") << "a.wav|b.wav" << QStringList{"a.wav"};
        // Empty names between the bars add nothing.
        QTest::newRow("nothing") << "||" << QStringList{};
    }
    void downloadHandOff()
    {
        QFETCH(QString, result);
        QFETCH(QStringList, loaded);
        auto form = testing::makeMainForm(m_home.path());
        Program& p = form->program();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QString given;
        form->setDownloadTool([&](const QString& folder) -> std::optional<QString> {
            given = folder;
            for (const char* name : {"a.wav", "b.wav"})
                if (!QFile::copy(m_sine, folder + QLatin1Char('/') + QLatin1String(name)))
                    return std::nullopt;
            return result;
        });
        // The click returns only after the tool and the adding are done, so the checks below need
        // no waiting.
        form->DownloadButtonClick();
        QVERIFY(historyHas(p, QStringLiteral("-> Download is clicked.")));
        // The tool was given a private folder of this run inside the temporary folder.
        QVERIFY(p.tempFiles.runFolders().contains(given));
        // The folder the tool gets sits directly inside the temporary folder.
        QCOMPARE(QFileInfo(given).absolutePath(), QFileInfo(p.folders.TempFilesFolder).absoluteFilePath());
        QCOMPARE(p.media.count(), loaded.size());
        for (int i = 0; i < loaded.size(); ++i)
            QCOMPARE(p.media.MediaList.at(i).Source, given + QLatin1Char('/') + loaded.at(i));
        form->close();
    }

    // The real tool library: two links fetched from the loopback server land in the list, and the
    // library is released at the close.
    void downloadToolIntoTheList()
    {
        QFile sine(m_sine);
        QVERIFY(sine.open(QIODevice::ReadOnly));
        const QByteArray wav = sine.readAll();
        HttpTestServer server;
        // The same WAV bytes are served at two addresses.
        server.setRoute(QStringLiteral("/one.wav"), wav);
        server.setRoute(QStringLiteral("/two.wav"), wav);
        auto form = testing::makeMainForm(m_home.path());
        Program& p = form->program();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // The download window is modal: the watch enters both links separated by a space and
        // starts the download.
        ModalWatch watch([&server](QWidget* window) {
            window->findChild<QPlainTextEdit*>(QStringLiteral("linksEdit"))
                ->setPlainText(server.url(QStringLiteral("/one.wav")) + QLatin1Char(' ') +
                               server.url(QStringLiteral("/two.wav")));
            window->findChild<QPushButton*>(QStringLiteral("downloadButton"))->click();
        });
        form->DownloadButtonClick();
        QVERIFY(watch.answered());
        QVERIFY(!watch.timedOut());
        QCOMPARE(p.media.count(), 2);
        QCOMPARE(QFileInfo(p.media.MediaList.at(0).Source).fileName(), QStringLiteral("one.wav"));
        QCOMPARE(QFileInfo(p.media.MediaList.at(1).Source).fileName(), QStringLiteral("two.wav"));
        form->close();
        QVERIFY(p.CloseDone);
    }

    void startUpCheckIsSilentManualCheckReports()
    {
        HttpTestServer server;
        // In Silent mode the server does not answer this page, so with a one-second total timeout
        // the check ends as PageFailed.
        server.setRoute(QStringLiteral("/download/version.html"), {}, HttpTestServer::Mode::Silent);
        auto form = testing::makeMainForm(m_home.path());
        Program& p = form->program();
        p.settings.CheckForUpdates = true;
        p.settings.web.UpdateInfoAddress = server.url(QStringLiteral("/download/version.html"));
        // The settings are copied, the page timeout is shortened, and the copy is written back,
        // because settings() is used here by value.
        UpdateSettings limits = form->updateCheck().settings();
        limits.pageLimits.totalTimeoutSeconds = 1;
        form->updateCheck().setSettings(limits);
        // The spy is made before show so that it also records the start-up check's finished
        // signal.
        QSignalSpy finished(&form->updateCheck(), &UpdateCheck::finished);

        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // The window is up while the server has not answered.
        QVERIFY(form->updateCheck().busy());
        QCOMPARE(p.history.lines().size(), 2);
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.at(0).at(0).value<UpdateCheck::Outcome>(), UpdateCheck::Outcome::PageFailed);
        // Exactly one request: the start-up check did not retry the page.
        QCOMPARE(server.hits(QStringLiteral("/download/version.html")), 1);
        // A start-up check that fails opens no window.
        QVERIFY(QApplication::activeModalWidget() == nullptr);

        QString shown;
        ModalWatch watch([&shown](QWidget* box) {
            if (auto* message = qobject_cast<QMessageBox*>(box))
                shown = message->text();
            box->close();
        });
        // The manual check's result is the second signal the spy records, at index 1.
        form->Checkforupdates1Click();
        QVERIFY(historyHas(p, QStringLiteral("-> Help -> Check for updates... is chosen in main menu.")));
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.at(1).at(0).value<UpdateCheck::Outcome>(), UpdateCheck::Outcome::PageFailed);
        QVERIFY(watch.answered());
        QVERIFY2(shown.startsWith(QStringLiteral("Cannot download data from the server!")),
                 qPrintable(shown));
        form->close();
    }

    // Yes to the question opens the update window; its Cancel stops the download and the program
    // goes on.
    void cancelInTheUpdateWindow()
    {
        HttpTestServer server;
        // The Trickle route keeps the download going slowly, so that Cancel arrives while data is
        // still coming in.
        server.setRoute(QStringLiteral("/u.sh"), {}, HttpTestServer::Mode::Trickle);
        server.setRoute(QStringLiteral("/download/version.html"),
                        "<mxVersion>3.10</mxVersion><mxDownload>/u.sh</mxDownload>"
                        "<mxSignature>AAAA</mxSignature>");
        auto form = testing::makeMainForm(m_home.path());
        Program& p = form->program();
        p.settings.web.UpdateInfoAddress = server.url(QStringLiteral("/download/version.html"));
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // The spy is made after show, so index 0 belongs to the manual check.
        QSignalSpy finished(&form->updateCheck(), &UpdateCheck::finished);

        QString question;
        // Only a message box gets Yes; any other modal window clears question, so the comparison
        // below would fail.
        ModalWatch watch([&question](QWidget* box) {
            auto* message = qobject_cast<QMessageBox*>(box);
            question = message ? message->text() : QString();
            if (message)
                message->button(QMessageBox::Yes)->click();
        });
        form->Checkforupdates1Click();
        // A gauge above zero shows the download has begun before Cancel is pressed.
        QTRY_VERIFY_WITH_TIMEOUT(form->updaterForm() && form->updaterForm()->isVisible() &&
                                     form->updaterForm()->gauge()->value() > 0,
                                 20000);
        QCOMPARE(question, QStringLiteral("The new version 3.10 is available. Update Wavelorn?"));
        form->updaterForm()->CancelBtn()->click();
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.at(0).at(0).value<UpdateCheck::Outcome>(), UpdateCheck::Outcome::Cancelled);
        QVERIFY(!form->updaterForm()->isVisible());
        QVERIFY(form->isVisible());
        // No file is left in Updates, so the partly downloaded file does not remain after the
        // cancel.
        QCOMPARE(QDir(p.folders.AppDataFolder + QStringLiteral("/Updates")).entryList(QDir::Files),
                 QStringList());
        form->close();
    }
};

// QTEST_MAIN supplies main, including the QApplication that the windows need.
QTEST_MAIN(MainFormUpdateTest)
#include "main_form_update_test.moc"
