#include "app/main_form.h"
#include "app/program.h"
#include "app/window_fixture.h"
#include "common/media_fixtures.h"
#include "common/modal_watch.h"
#include "support/http_test_server.h"
#include "support/update_check.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace wavelorn;

Q_DECLARE_METATYPE(wavelorn::UpdateCheck::Outcome)

class MainFormUpdateTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QString m_sine;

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
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("loaded");
        QTest::newRow("both") << "a.wav|b.wav|" << QStringList{"a.wav", "b.wav"};
        QTest::newRow("after the last bar ignored") << "a.wav|b.wav" << QStringList{"a.wav"};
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
        form->DownloadButtonClick();
        QVERIFY(historyHas(p, QStringLiteral("-> Download is clicked.")));
        // The tool was given a private folder of this run inside the temporary folder.
        QVERIFY(p.tempFiles.runFolders().contains(given));
        QCOMPARE(QFileInfo(given).absolutePath(), QFileInfo(p.folders.TempFilesFolder).absoluteFilePath());
        QCOMPARE(p.media.count(), loaded.size());
        for (int i = 0; i < loaded.size(); ++i)
            QCOMPARE(p.media.MediaList.at(i).Source, given + QLatin1Char('/') + loaded.at(i));
        form->close();
    }

    void startUpCheckIsSilentManualCheckReports()
    {
        HttpTestServer server;
        server.setRoute(QStringLiteral("/download/version.html"), {}, HttpTestServer::Mode::Silent);
        auto form = testing::makeMainForm(m_home.path());
        Program& p = form->program();
        p.settings.CheckForUpdates = true;
        p.settings.web.UpdateInfoAddress = server.url(QStringLiteral("/download/version.html"));
        UpdateSettings limits = form->updateCheck().settings();
        limits.pageLimits.totalTimeoutSeconds = 1;
        form->updateCheck().setSettings(limits);
        QSignalSpy finished(&form->updateCheck(), &UpdateCheck::finished);

        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // The window is up while the server has not answered.
        QVERIFY(form->updateCheck().busy());
        QCOMPARE(p.history.lines().size(), 2);
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.at(0).at(0).value<UpdateCheck::Outcome>(), UpdateCheck::Outcome::PageFailed);
        QCOMPARE(server.hits(QStringLiteral("/download/version.html")), 1);
        QVERIFY(QApplication::activeModalWidget() == nullptr);

        QString shown;
        ModalWatch watch([&shown](QWidget* box) {
            if (auto* message = qobject_cast<QMessageBox*>(box))
                shown = message->text();
            box->close();
        });
        form->Checkforupdates1Click();
        QVERIFY(historyHas(p, QStringLiteral("-> Help -> Check for updates... is chosen in main menu.")));
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.at(1).at(0).value<UpdateCheck::Outcome>(), UpdateCheck::Outcome::PageFailed);
        QVERIFY(watch.answered());
        QVERIFY2(shown.startsWith(QStringLiteral("Cannot download data from the server!")),
                 qPrintable(shown));
        form->close();
    }
};

QTEST_MAIN(MainFormUpdateTest)
#include "main_form_update_test.moc"
