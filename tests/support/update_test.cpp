// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/modal_watch.h"
#include "download_names.h"
#include "support/download_tool.h"
#include "support/http_test_server.h"
#include "support/update_check.h"
#include "support/update_signature.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/pem.h>

using namespace wavelorn;

// Lets QSignalSpy keep the Outcome argument of finished in a QVariant; initTestCase also registers
// the type at run time.
Q_DECLARE_METATYPE(wavelorn::UpdateCheck::Outcome)

namespace {

// An Ed25519 key pair made for the test run; the real signing key never leaves its maker.
struct TestKey {
    // A fresh key is made when the object is built; a null result means generation failed, which
    // initTestCase checks.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    ~TestKey() { EVP_PKEY_free(key); }

    // Writes the private half unencrypted, or the public half, to a memory BIO. The bytes are
    // copied out before BIO_free, because BIO_get_mem_data only points into memory the BIO owns.
    QByteArray pem(bool privateHalf) const
    {
        BIO* bio = BIO_new(BIO_s_mem());
        if (privateHalf)
            PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        else
            PEM_write_bio_PUBKEY(bio, key);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        QByteArray out(data, size);
        BIO_free(bio);
        return out;
    }

    QString sign(const QByteArray& content, const QString& version) const
    {
        // The signed text comes from updateSignedText, given the version and the hex SHA-256 of
        // the content. A signature therefore covers both, and changing either one must fail
        // verification.
        const QByteArray text =
            updateSignedText(version, QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
        // An Ed25519 signature is 64 bytes. Ed25519 takes no separate digest, so the init gets a
        // null digest and the message is signed in one EVP_DigestSign call.
        unsigned char signature[64];
        size_t size = sizeof signature;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(ctx, signature, &size, reinterpret_cast<const unsigned char*>(text.constData()),
                       static_cast<size_t>(text.size()));
        EVP_MD_CTX_free(ctx);
        // Returns the 64 bytes as base64, the form a version page carries.
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(signature), 64).toBase64());
    }
};

// Records what the check asks of the windows and answers its question.
class RecordingFront : public UpdateFrontEnd {
public:
    bool answerYes = true;
    QStringList questions, infos, errors;
    int started = 0, ended = 0;
    qint64 lastDone = 0;
    std::function<void(qint64)> onProgress;
    QString startedFile;

    // Records each question and gives the answer the test set.
    bool askToUpdate(const QString& question) override
    {
        questions.append(question);
        return answerYes;
    }
    void showNoUpdate(const QString& message) override { infos.append(message); }
    void showDownloadError(const QString& message) override { errors.append(message); }
    void downloadStarting() override { ++started; }
    // The total is ignored. onProgress lets a test act in the middle of a download, as
    // cancelStopsTheDownload does by aborting.
    void downloadProgress(qint64, qint64 done) override
    {
        lastDone = done;
        if (onProgress)
            onProgress(done);
    }
    void downloadEnded() override { ++ended; }
    // Really starts the file, detached, with its own folder as working directory;
    // signedUpdateIsStarted relies on this to see the script run.
    bool startUpdate(const QString& file, const QStringList& arguments) override
    {
        startedFile = file;
        return QProcess::startDetached(file, arguments, QFileInfo(file).absolutePath());
    }
};

// Builds a version page with every mx field; arguments left empty give empty tags.
QByteArray versionPage(const QString& version, const QString& download = {}, const QString& signature = {},
                       const QString& run = {})
{
    return QStringLiteral("<html><body><mxProduct>Wavelorn</mxProduct><mxVersion>%1</mxVersion>"
                          "<mxDownload>%2</mxDownload><mxSignature>%3</mxSignature>"
                          "<mxRunParameters>%4</mxRunParameters></body></html>")
        .arg(version, download, signature, run)
        .toUtf8();
}

} // namespace

class UpdateTest : public QObject {
    Q_OBJECT

    TestKey m_key;
    QTemporaryDir m_dir;

    // Points the check at the server's version page, gives it the test public key, and gives it a
    // download folder of its own.
    UpdateSettings settingsFor(const HttpTestServer& server) const
    {
        UpdateSettings s;
        s.pageAddress = server.url(QStringLiteral("/download/version.html"));
        s.publicKeyPem = m_key.pem(false);
        s.downloadFolder = updatesFolder();
        return s;
    }

    // Each test downloads into its own folder.
    QString updatesFolder() const
    {
        // The folder is named after the running test, so files from an earlier test never show up
        // in a later one's entryList checks.
        return m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QStringLiteral("/Updates"));
    }

    // QSignalSpy::wait runs the event loop, so the loopback server and the check can make
    // progress. On timeout it returns -1 cast to Outcome, which no comparison expects, so the test
    // fails.
    static UpdateCheck::Outcome runCheck(UpdateCheck& check, bool reporting, int timeoutMs = 20000)
    {
        QSignalSpy finished(&check, &UpdateCheck::finished);
        check.CheckForAnUpdate(reporting);
        if (!finished.wait(timeoutMs))
            return static_cast<UpdateCheck::Outcome>(-1);
        return finished.at(0).at(0).value<UpdateCheck::Outcome>();
    }

private slots:
    void initTestCase()
    {
        // Registered at run time as well, so the queued signal argument can be stored.
        qRegisterMetaType<UpdateCheck::Outcome>();
        QVERIFY(m_key.key);
    }

    void versionsCompareAsNumbers_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        // Parts compare as numbers: 10 > 6 makes "3.10" newer, although it sorts lower as text.
        QTest::newRow("3.10 newer than 3.6") << "3.10"
                                             << "3.6" << 1;
        QTest::newRow("equal") << "3.6"
                               << "3.6" << 0;
        QTest::newRow("missing part is zero") << "3.6.0"
                                              << "3.6" << 0;
        QTest::newRow("patch level") << "3.6"
                                     << "3.6.1" << -1;
        QTest::newRow("two-digit major") << "10.0"
                                         << "9.9" << 1;
        // The non-digit suffix is dropped, so "3.7rc1" counts as 3.7.
        QTest::newRow("suffix ignored") << "3.7rc1"
                                        << "3.6" << 1;
        QTest::newRow("blank") << " 3.6 "
                               << "3.6" << 0;
    }
    void versionsCompareAsNumbers()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const int result = compareVersions(a, b);
        // Results are reduced to -1, 0 or 1, and swapping the arguments must flip the sign.
        QCOMPARE((result > 0) - (result < 0), sign);
        QCOMPARE((compareVersions(b, a) > 0) - (compareVersions(b, a) < 0), -sign);
    }

    void pageFieldsAndNames()
    {
        // The first mxVersion wins and is trimmed. "&amp;" in the download field is decoded.
        // Unknown tags are ignored.
        const VersionPage page = parseVersionPage(
            "<p><mxVersion> 3.7 </mxVersion><mxVersion>9.9</mxVersion>\n<mxDownload>files/w.sh?a=1&amp;b=2"
            "</mxDownload><mxClientSideName>../../.bashrc</mxClientSideName><mxOther>x</mxOther></p>");
        QCOMPARE(page.mxVersion, QStringLiteral("3.7"));
        const QUrl download =
            downloadAddress(QUrl(QStringLiteral("https://h.example/download/version.html")), page);
        // The relative "files/w.sh" resolves against the page's folder /download/.
        QCOMPARE(download.toString(), QStringLiteral("https://h.example/download/files/w.sh?a=1&b=2"));
        // A client-side name that is a path is not used: the address's own name is.
        QCOMPARE(updateFileName(page, download), QStringLiteral("w.sh"));
        // With no name in the address and none in the page, the fixed fallback name is used.
        QCOMPARE(updateFileName(VersionPage{}, QUrl(QStringLiteral("https://h.example/"))),
                 QStringLiteral("wavelorn-update"));
    }

    void signatureBindsFileVersionAndKey()
    {
        const QString path = m_dir.filePath(QStringLiteral("signed.sh"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        // Signs the same bytes that were written to the file.
        const QString signature = m_key.sign("#!/bin/sh\nexit 0\n", QStringLiteral("3.7"));
        const Status good = verifyUpdateFile(m_key.pem(false), path, QStringLiteral("3.7"), signature);
        QVERIFY2(good.ok(), qPrintable(good.error()));
        const Status otherVersion =
            verifyUpdateFile(m_key.pem(false), path, QStringLiteral("3.8"), signature);
        QVERIFY(!otherVersion.ok());
        QVERIFY(otherVersion.error().contains(QStringLiteral("signed.sh")));
        TestKey other;
        QVERIFY(!verifyUpdateFile(other.pem(false), path, QStringLiteral("3.7"), signature).ok());
        // Four base64 characters give at most 3 bytes, which cannot be a 64-byte signature.
        QVERIFY(
            !verifyUpdateFile(m_key.pem(false), path, QStringLiteral("3.7"), QStringLiteral("bm90")).ok());
        // An empty public key must refuse even a correct signature.
        QVERIFY(!verifyUpdateFile(QByteArray(), path, QStringLiteral("3.7"), signature).ok());

        // The maker's script signs the same text.
        const QString keyFile = m_dir.filePath(QStringLiteral("test-key.pem"));
        QFile key(keyFile);
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write(m_key.pem(true));
        key.close();
        QProcess script;
        // The external script gets the key file, the file and the version, and prints a base64
        // signature; the trimmed output must verify like the one made here.
        script.start(QStringLiteral(WAVELORN_SOURCE_DIR "/scripts/sign-update"),
                     {keyFile, path, QStringLiteral("3.7")});
        QVERIFY(script.waitForFinished(20000));
        QCOMPARE(script.exitCode(), 0);
        const QString scripted = QString::fromLatin1(script.readAllStandardOutput()).trimmed();
        const Status scriptedOk = verifyUpdateFile(m_key.pem(false), path, QStringLiteral("3.7"), scripted);
        QVERIFY2(scriptedOk.ok(), qPrintable(scriptedOk.error()));
    }

    void noUpdateIsReportedOnlyWhenAsked()
    {
        HttpTestServer server;
        server.setRoute(QStringLiteral("/download/version.html"), versionPage(QStringLiteral("3.6")));
        RecordingFront front;
        UpdateCheck check(front);
        check.setSettings(settingsFor(server));
        // Version 3.6 is not reported as newer. A non-reporting check shows nothing, while a
        // reporting one shows the message.
        QCOMPARE(runCheck(check, false), UpdateCheck::Outcome::NoUpdate);
        QVERIFY(front.infos.isEmpty());
        QCOMPARE(runCheck(check, true), UpdateCheck::Outcome::NoUpdate);
        QCOMPARE(front.infos,
                 QStringList{QStringLiteral("No updates available. You are using the recent version.")});
        // Each check fetches the page again.
        QCOMPARE(server.hits(QStringLiteral("/download/version.html")), 2);

        // "3.10" is newer than "3.6": the question comes; No downloads nothing.
        server.setRoute(
            QStringLiteral("/download/version.html"),
            versionPage(QStringLiteral("3.10"), QStringLiteral("/w.sh"), m_key.sign("x", "3.10")));
        front.answerYes = false;
        QCOMPARE(runCheck(check, false), UpdateCheck::Outcome::Declined);
        QCOMPARE(front.questions,
                 QStringList{QStringLiteral("The new version 3.10 is available. Update Wavelorn?")});
        // Declining neither fetches the file nor starts a download.
        QCOMPARE(server.hits(QStringLiteral("/w.sh")), 0);
        QCOMPARE(front.started, 0);
    }

    void signedUpdateIsStarted()
    {
        HttpTestServer server;
        const QString marker = m_dir.filePath(QStringLiteral("marker.txt"));
        // The script writes "started" and its first argument into the marker, which shows it ran
        // with the page's run parameters.
        const QByteArray script =
            QStringLiteral("#!/bin/sh\necho \"started $1\" > '%1'\n").arg(marker).toUtf8();
        server.setRoute(QStringLiteral("/files/wavelorn-3.7.sh"), script);
        // "../files/..." resolves from /download/ to /files/, the route served above.
        server.setRoute(QStringLiteral("/download/version.html"),
                        versionPage(QStringLiteral("3.7"), QStringLiteral("../files/wavelorn-3.7.sh"),
                                    m_key.sign(script, QStringLiteral("3.7")),
                                    QStringLiteral("--from-test")));
        RecordingFront front;
        UpdateCheck check(front);
        check.setSettings(settingsFor(server));
        QSignalSpy endProgram(&check, &UpdateCheck::updateStarted);
        QCOMPARE(runCheck(check, false), UpdateCheck::Outcome::Started);
        QCOMPARE(endProgram.count(), 1);
        QCOMPARE(front.started, 1);
        QCOMPARE(front.ended, 1);
        QVERIFY(front.errors.isEmpty());
        // The file is saved under its address name in the updates folder, and no ".part" file is
        // left beside it.
        QCOMPARE(front.startedFile, updatesFolder() + QStringLiteral("/wavelorn-3.7.sh"));
        QVERIFY(!QFile::exists(front.startedFile + QStringLiteral(".part")));
        // The script runs detached, so the marker appears later; QTRY polls for up to 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker) && QFile(marker).size() > 0, 10000);
        QFile written(marker);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("started --from-test\n"));
    }

    void badSignatureIsRefusedAndDeleted()
    {
        HttpTestServer server;
        const QString marker = m_dir.filePath(QStringLiteral("never.txt"));
        const QByteArray script = QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8();
        // The served body has an extra line, so its SHA-256 no longer matches the signed text.
        server.setRoute(QStringLiteral("/w.sh"), script + "# tampered\n");
        server.setRoute(QStringLiteral("/download/version.html"),
                        versionPage(QStringLiteral("3.7"), QStringLiteral("/w.sh"),
                                    m_key.sign(script, QStringLiteral("3.7"))));
        RecordingFront front;
        UpdateCheck check(front);
        check.setSettings(settingsFor(server));
        // Reported even by the silent start-up check: the user asked for this download.
        QCOMPARE(runCheck(check, false), UpdateCheck::Outcome::SignatureRefused);
        // The file is fetched once before the refusal.
        QCOMPARE(server.hits(QStringLiteral("/w.sh")), 1);
        QCOMPARE(front.errors.size(), 1);
        QVERIFY(front.errors.first().startsWith(QStringLiteral("Cannot download data from the server!\n")));
        QVERIFY(front.startedFile.isEmpty());
        // The refused file is deleted and the script never runs.
        QCOMPARE(QDir(updatesFolder()).entryList(QDir::Files), QStringList());
        QVERIFY(!QFile::exists(marker));
    }

    void silentServerKeepsTheLoopRunning()
    {
        HttpTestServer server;
        server.setRoute(QStringLiteral("/download/version.html"), {}, HttpTestServer::Mode::Silent);
        RecordingFront front;
        UpdateCheck check(front);
        UpdateSettings s = settingsFor(server);
        // A 1-second total timeout makes the silent page fail quickly.
        s.pageLimits.totalTimeoutSeconds = 1;
        check.setSettings(s);

        QSignalSpy finished(&check, &UpdateCheck::finished);
        check.CheckForAnUpdate(false);
        // Control is back while the server says nothing, and the event loop goes on.
        QVERIFY(check.busy());
        bool ticked = false;
        // This timer can fire only if the event loop keeps running during the wait, and ticked
        // records that the check was still busy then.
        QTimer::singleShot(10, this, [&] { ticked = check.busy(); });
        QVERIFY(finished.wait(20000));
        QVERIFY(ticked);
        QCOMPARE(finished.at(0).at(0).value<UpdateCheck::Outcome>(), UpdateCheck::Outcome::PageFailed);
        QVERIFY(front.errors.isEmpty());
        QVERIFY(front.infos.isEmpty());

        // The same failure is shown as an error only when the check reports.
        QCOMPARE(runCheck(check, true), UpdateCheck::Outcome::PageFailed);
        QCOMPARE(front.errors.size(), 1);
        QVERIFY(front.errors.first().startsWith(QStringLiteral("Cannot download data from the server!")));
    }

    void cancelStopsTheDownload()
    {
        HttpTestServer server;
        // Trickle never finishes, so only Abort can end this download.
        server.setRoute(QStringLiteral("/big.sh"), {}, HttpTestServer::Mode::Trickle);
        server.setRoute(
            QStringLiteral("/download/version.html"),
            versionPage(QStringLiteral("4.0"), QStringLiteral("/big.sh"), m_key.sign("x", "4.0")));
        RecordingFront front;
        UpdateCheck check(front);
        check.setSettings(settingsFor(server));
        // Aborts from inside the progress callback, as soon as some bytes have arrived.
        front.onProgress = [&check](qint64 done) {
            if (done > 0)
                check.Abort();
        };
        QCOMPARE(runCheck(check, true), UpdateCheck::Outcome::Cancelled);
        QVERIFY(front.lastDone > 0);
        QCOMPARE(front.ended, 1);
        QVERIFY(front.errors.isEmpty());
        // Cancelling is not shown as an error, and the partial file is removed.
        QCOMPARE(QDir(updatesFolder()).entryList(QDir::Files), QStringList());
    }

    void resultNames_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("names");
        // Each name is ended by '|', and text after the last bar is dropped.
        QTest::newRow("two, each ended") << "a|b|" << QStringList{"a", "b"};
        QTest::newRow("text after the last bar ignored") << "a|b" << QStringList{"a"};
        QTest::newRow("empty names skipped") << "||" << QStringList{};
        QTest::newRow("no bar") << "a" << QStringList{};
        // "../x", "." and "a/b" would leave or name the folder, so only plain names are kept,
        // joined to the folder path.
        QTest::newRow("names leaving the folder dropped") << "../x|.|a/b|c|" << QStringList{"c"};
    }
    void resultNames()
    {
        QFETCH(QString, result);
        QFETCH(QStringList, names);
        QStringList expected;
        for (const QString& n : names)
            expected.append(QStringLiteral("/tmp/run/") + n);
        QCOMPARE(downloadedFiles(QStringLiteral("/tmp/run"), result), expected);
    }

    void downloadNames_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "http://h/m/song.mp3?x=1"
                               << "song.mp3";
        // Encoded slashes are not taken as path steps; only the last part is kept.
        QTest::newRow("encoded slashes") << "http://h/a%2F..%2F..%2Fetc%2Fpasswd"
                                         << "passwd";
        // '|', the separator in the result string, becomes '_'.
        QTest::newRow("separator") << "http://h/a%7Cb.mp3"
                                   << "a_b.mp3";
        // Leading dots are stripped, so no hidden file is made.
        QTest::newRow("dot file") << "http://h/..bashrc"
                                  << "bashrc";
        QTest::newRow("no name") << "https://h/"
                                 << "download";
    }
    void downloadNames()
    {
        QFETCH(QString, link);
        QFETCH(QString, name);
        QCOMPARE(downloadFileName(QUrl(link)), name);
        // The number goes before the extension.
        QCOMPARE(numberedName(QStringLiteral("song.mp3"), 2), QStringLiteral("song (2).mp3"));
    }

    void downloadToolFetchesTwoFiles()
    {
        HttpTestServer server;
        server.setRoute(QStringLiteral("/a.wav"), QByteArray(3000, 'a'));
        server.setRoute(QStringLiteral("/b.wav"), QByteArray(5000, 'b'));
        QTemporaryDir folder;
        DownloaderLibrary tool;
        // The downloader library is loaded from the test binary's folder.
        QCOMPARE(tool.load(QCoreApplication::applicationDirPath()), DownloaderLibrary::LoadResult::Loaded);
        // Taken already: the second download of the same name gets its own.
        QFile taken(folder.filePath(QStringLiteral("b.wav")));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();

        // The callback gets the tool's window; it fills the link box and presses download.
        ModalWatch watch([&server](QWidget* window) {
            window->findChild<QPlainTextEdit*>(QStringLiteral("linksEdit"))
                ->setPlainText(server.url(QStringLiteral("/a.wav")) + QLatin1Char('\n') +
                               server.url(QStringLiteral("/b.wav")));
            window->findChild<QPushButton*>(QStringLiteral("downloadButton"))->click();
        });
        DownloaderCall call;
        call.downloadFolder = folder.path();
        call.pasteClipboardLinks = false;
        const std::optional<QString> result = tool.run(call);
        QVERIFY(!watch.timedOut());
        QVERIFY(result.has_value());
        // Saved names come back in order, each ended by '|'.
        QCOMPARE(*result, QStringLiteral("a.wav|b (2).wav|"));
        QCOMPARE(QFileInfo(folder.filePath(QStringLiteral("a.wav"))).size(), 3000);
        QCOMPARE(QFileInfo(folder.filePath(QStringLiteral("b (2).wav"))).size(), 5000);
        // The library must release once run has returned.
        QVERIFY(tool.release());
    }

    void downloadToolCancelKeepsNothing()
    {
        HttpTestServer server;
        server.setRoute(QStringLiteral("/done.wav"), QByteArray(100, 'd'));
        server.setRoute(QStringLiteral("/endless.wav"), {}, HttpTestServer::Mode::Trickle);
        QTemporaryDir folder;
        DownloaderLibrary tool;
        QCOMPARE(tool.load(QCoreApplication::applicationDirPath()), DownloaderLibrary::LoadResult::Loaded);
        bool cancelledMidway = false;
        ModalWatch watch([&](QWidget* window) {
            window->findChild<QPlainTextEdit*>(QStringLiteral("linksEdit"))
                ->setPlainText(server.url(QStringLiteral("/done.wav")) + QLatin1Char('\n') +
                               server.url(QStringLiteral("/endless.wav")));
            window->findChild<QPushButton*>(QStringLiteral("downloadButton"))->click();
            // The timer has the window as parent, so it is destroyed with the window.
            auto* poll = new QTimer(window);
            // Cancels only once the status names the endless file and the bar has moved, so
            // done.wav has already been saved.
            QObject::connect(poll, &QTimer::timeout, window, [window, &cancelledMidway] {
                // Once the second file is under way, with the first one already saved.
                if (window->findChild<QLabel*>(QStringLiteral("statusLabel"))
                        ->text()
                        .contains(QStringLiteral("endless")) &&
                    window->findChild<QProgressBar*>(QStringLiteral("progressBar"))->value() > 0) {
                    cancelledMidway = true;
                    window->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
                }
            });
            poll->start(10);
        });
        DownloaderCall call;
        call.downloadFolder = folder.path();
        call.pasteClipboardLinks = false;
        // Cancelling gives no result and removes even the completed done.wav.
        QVERIFY(!tool.run(call).has_value());
        QVERIFY(!watch.timedOut());
        QVERIFY(cancelledMidway);
        QCOMPARE(server.hits(QStringLiteral("/endless.wav")), 1);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
    }

    void downloadToolRefusesOtherSchemes()
    {
        QTemporaryDir folder;
        DownloaderLibrary tool;
        QCOMPARE(tool.load(QCoreApplication::applicationDirPath()), DownloaderLibrary::LoadResult::Loaded);
        QString status;
        ModalWatch watch([&status](QWidget* window) {
            window->findChild<QPlainTextEdit*>(QStringLiteral("linksEdit"))
                ->setPlainText(QStringLiteral("file:///etc/passwd"));
            window->findChild<QPushButton*>(QStringLiteral("downloadButton"))->click();
            // The status is read right after the click and before cancel closes the window.
            status = window->findChild<QLabel*>(QStringLiteral("statusLabel"))->text();
            window->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        });
        DownloaderCall call;
        call.downloadFolder = folder.path();
        call.pasteClipboardLinks = false;
        QVERIFY(!tool.run(call).has_value());
        QVERIFY(watch.answered());
        // A file: address is refused with this status text, and nothing is written.
        QVERIFY2(status.contains(QStringLiteral("file:///etc/passwd is not an HTTP or HTTPS address")),
                 qPrintable(status));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
    }
};

// Creates the application object that the event loop and the windows need, then runs each private
// slot as a test.
QTEST_MAIN(UpdateTest)
#include "update_test.moc"
