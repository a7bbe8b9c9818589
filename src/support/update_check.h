// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/http_fetch.h"
#include "support/update_page.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>

namespace wavelorn {

// What the update check asks of the windows; the main window shows message boxes and the update
// window, tests answer with their own. Called on the user-interface thread only.
class UpdateFrontEnd {
public:
    virtual ~UpdateFrontEnd() = default;
    // The question for an available update; true for Yes.
    virtual bool askToUpdate(const QString& question) = 0;
    virtual void showNoUpdate(const QString& message) = 0;
    virtual void showDownloadError(const QString& message) = 0;
    // The update window opens, follows the download and closes.
    virtual void downloadStarting() = 0;
    virtual void downloadProgress(qint64 total, qint64 done) = 0;
    virtual void downloadEnded() = 0;
    // Starts the verified file with the page's run parameters; true when it runs. The program ends
    // afterwards, so this must not wait for it.
    virtual bool startUpdate(const QString& file, const QStringList& arguments) = 0;
};

struct UpdateSettings {
    // Empty: the check is switched off (a distribution's package is updated by its package manager).
    QString pageAddress;
    QString productName = QStringLiteral("Wavelorn");
    QString productVersion = QStringLiteral("3.6");
    // The maker's Ed25519 public key (PEM); without it nothing downloaded is ever started.
    QByteArray publicKeyPem;
    // Where downloads are kept; made private to the user when missing.
    QString downloadFolder;
    HttpLimits pageLimits{5, 20, 10, 64 * 1024};
    HttpLimits downloadLimits{5, 0, 30, 1024LL * 1024 * 1024};
};

// The check for a newer version and the signed download. The network and the signature check run
// on a worker thread owned here; everything the user sees runs on the thread that owns this object
// (the user-interface thread), so the window keeps responding while a server is slow or absent.
class UpdateCheck : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Disabled,
        NoUpdate,
        PageFailed,
        Declined,
        Started,
        DownloadFailed,
        SignatureRefused,
        Cancelled,
        StartFailed,
    };
    Q_ENUM(Outcome)

    explicit UpdateCheck(UpdateFrontEnd& front, QObject* parent = nullptr);
    // Cancels what runs and waits for the worker, which gives up within the poll of its transfer.
    ~UpdateCheck() override;

    void setSettings(const UpdateSettings& settings) { m_settings = settings; }
    const UpdateSettings& settings() const { return m_settings; }

    // Returns at once. A reporting check shows a missing update and a failed page; the silent
    // start-up check does not. Asked again while a check runs, the running one becomes reporting.
    void CheckForAnUpdate(bool reporting);
    // Cancel of the update window: the download stops and its part file goes.
    void Abort();
    bool busy() const { return m_busy; }

signals:
    void finished(wavelorn::UpdateCheck::Outcome outcome);
    // A verified update was started: the program should end now.
    void updateStarted();

private:
    void pageFetched(bool ok, const QByteArray& body, const QString& error);
    void downloadDone(bool ok, bool cancelled, bool refused, const QString& file, const QString& error);
    void finish(Outcome outcome);
    void joinWorker();

    UpdateFrontEnd& m_front;
    UpdateSettings m_settings;
    std::thread m_worker;
    std::atomic_bool m_cancel{false};
    std::atomic_bool m_progressQueued{false};
    std::atomic<qint64> m_total{0};
    std::atomic<qint64> m_done{0};
    bool m_busy = false;
    bool m_reporting = false;
    bool m_redirected = false;
    QUrl m_pageUrl;
    VersionPage m_page;
};

// The question for an available update, translated.
QString updateQuestion(const QString& newVersion, const QString& productName);

} // namespace wavelorn
