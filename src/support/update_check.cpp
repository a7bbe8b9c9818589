// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/update_check.h"

#include "support/file_names.h"
#include "support/translation.h"
#include "support/update_signature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace wavelorn {

namespace {

// The translated failure line, with the reason on a second line when there is one.
QString downloadFailedText(const QString& why)
{
    const QString text = Translate(QStringLiteral("Cannot download data from the server!"));
    return why.isEmpty() ? text : text + QLatin1Char('\n') + why;
}

} // namespace

// The question is built from two translated halves around the version and product name, so each
// half is looked up in the table on its own.
QString updateQuestion(const QString& newVersion, const QString& productName)
{
    return Translate(QStringLiteral("The new version")) + QLatin1Char(' ') + newVersion + QLatin1Char(' ') +
           Translate(QStringLiteral("is available. Update")) + QLatin1Char(' ') + productName +
           QLatin1Char('?');
}

UpdateCheck::UpdateCheck(UpdateFrontEnd& front, QObject* parent) : QObject(parent), m_front(front) {}

// Raising the cancel flag first lets a running httpGet see it; joining then keeps the worker,
// which uses this object, from outliving it.
UpdateCheck::~UpdateCheck()
{
    m_cancel = true;
    joinWorker();
}

void UpdateCheck::joinWorker()
{
    if (m_worker.joinable())
        m_worker.join();
}

// While a check runs, a further call starts nothing and only turns reporting on if asked, so a
// user's check made during a silent check still gets its messages.
void UpdateCheck::CheckForAnUpdate(bool reporting)
{
    if (m_busy) {
        m_reporting = m_reporting || reporting;
        return;
    }
    if (m_settings.pageAddress.isEmpty()) {
        if (reporting)
            m_front.showNoUpdate(Translate(
                QStringLiteral("Checking for updates is switched off: no version page address is set.")));
        emit finished(Outcome::Disabled);
        return;
    }
    m_busy = true;
    m_reporting = reporting;
    m_redirected = false;
    m_cancel = false;
    m_pageUrl = QUrl(m_settings.pageAddress);
    // Assigning over a std::thread that is still joinable terminates the program, so the previous
    // worker is joined first.
    joinWorker();
    // The worker gets copies of the address and limits and collects the page into a local buffer.
    // It hands the outcome back through a queued call, so pageFetched runs on the thread this
    // object lives in.
    m_worker = std::thread([this, url = m_pageUrl, limits = m_settings.pageLimits] {
        QByteArray body;
        const HttpResult r = httpGet(
            url, limits,
            [&body](const char* data, size_t size) {
                body.append(data, static_cast<qsizetype>(size));
                return true;
            },
            {}, &m_cancel);
        QMetaObject::invokeMethod(
            this, [this, ok = r.ok, body, error = r.error] { pageFetched(ok, body, error); },
            Qt::QueuedConnection);
    });
}

void UpdateCheck::pageFetched(bool ok, const QByteArray& body, const QString& error)
{
    if (!ok) {
        // A start without network stays silent; the user's own check says what failed.
        if (m_reporting)
            m_front.showDownloadError(downloadFailedText(error));
        finish(Outcome::PageFailed);
        return;
    }
    m_page = parseVersionPage(body);
    // A page with no version but a redirection is followed once. m_redirected is set before the
    // address check, so a second redirection, or one that is not HTTP, falls through to the
    // version-page failure below.
    if (m_page.mxVersion.isEmpty() && !m_page.mxRedirection.isEmpty() && !m_redirected) {
        // The page moved: one hop, to an HTTP(S) address only.
        const QUrl next = m_pageUrl.resolved(QUrl(m_page.mxRedirection));
        m_redirected = true;
        if (isHttpAddress(next)) {
            m_pageUrl = next;
            joinWorker();
            m_worker = std::thread([this, url = next, limits = m_settings.pageLimits] {
                QByteArray page;
                const HttpResult r = httpGet(
                    url, limits,
                    [&page](const char* data, size_t size) {
                        page.append(data, static_cast<qsizetype>(size));
                        return true;
                    },
                    {}, &m_cancel);
                QMetaObject::invokeMethod(
                    this, [this, ok = r.ok, page, error = r.error] { pageFetched(ok, page, error); },
                    Qt::QueuedConnection);
            });
            return;
        }
    }
    // A page naming no product is accepted; one naming another product, compared without case, is
    // treated like a missing version.
    const bool otherProduct = !m_page.mxProduct.isEmpty() &&
                              m_page.mxProduct.compare(m_settings.productName, Qt::CaseInsensitive) != 0;
    if (m_page.mxVersion.isEmpty() || otherProduct) {
        if (m_reporting)
            m_front.showDownloadError(
                downloadFailedText(QStringLiteral("%1 is not a version page of %2.")
                                       .arg(m_pageUrl.toDisplayString(), m_settings.productName)));
        finish(Outcome::PageFailed);
        return;
    }
    // Only a strictly newer version goes on; an equal or older one counts as no update.
    if (compareVersions(m_page.mxVersion, m_settings.productVersion) <= 0) {
        if (m_reporting)
            m_front.showNoUpdate(
                Translate(QStringLiteral("No updates available. You are using the recent version.")));
        finish(Outcome::NoUpdate);
        return;
    }
    if (!m_front.askToUpdate(updateQuestion(m_page.mxVersion, m_settings.productName))) {
        finish(Outcome::Declined);
        return;
    }

    // From here the user asked for the download, so its failures are always reported.
    const QUrl download = downloadAddress(m_pageUrl, m_page);
    if (!isHttpAddress(download)) {
        m_front.showDownloadError(
            downloadFailedText(QStringLiteral("The version page gives no HTTP or HTTPS download address.")));
        finish(Outcome::DownloadFailed);
        return;
    }
    // Verification needs both the page's signature and the configured public key, so the download
    // does not start without either.
    if (m_page.mxSignature.isEmpty() || m_settings.publicKeyPem.isEmpty()) {
        // Nothing unsigned is ever fetched to be run.
        m_front.showDownloadError(downloadFailedText(
            m_page.mxSignature.isEmpty() ? QStringLiteral("The version page gives no signature for %1.")
                                               .arg(download.toDisplayString())
                                         : QStringLiteral("The update signing key is missing.")));
        finish(Outcome::SignatureRefused);
        return;
    }
    const QString folder = m_settings.downloadFolder;
    // The download folder is made when missing and limited to its owner before anything is written
    // into it.
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        m_front.showDownloadError(downloadFailedText(
            QStringLiteral("Cannot make the folder %1 for the update.").arg(filenames::forDisplay(folder))));
        finish(Outcome::DownloadFailed);
        return;
    }
    const QString file = folder + QLatin1Char('/') + updateFileName(m_page, download);
    // The file is written under a .part name and gets its final name only after its signature
    // checks out; a .part left from an earlier run is removed first.
    const QString part = file + QStringLiteral(".part");
    QFile::remove(part);

    m_front.downloadStarting();
    m_total = 0;
    m_done = 0;
    joinWorker();
    // Everything the worker needs is copied into the lambda, so later changes to m_page or
    // m_settings on this thread do not reach it.
    m_worker = std::thread([this, download, file, part, limits = m_settings.downloadLimits,
                            key = m_settings.publicKeyPem, version = m_page.mxVersion,
                            signature = m_page.mxSignature] {
        QString error;
        bool ok = false;
        bool cancelled = false;
        bool refused = false;
        QFile out(part);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            error =
                QStringLiteral("Cannot write %1: %2.").arg(filenames::forDisplay(part), out.errorString());
        } else {
            const HttpResult r = httpGet(
                download, limits,
                [&out](const char* data, size_t size) {
                    return out.write(data, static_cast<qint64>(size)) == static_cast<qint64>(size);
                },
                [this](qint64 total, qint64 done) {
                    m_total = total;
                    m_done = done;
                    // The exchange lets at most one progress call wait in the queue at a time.
                    // That call reads the latest totals when it runs, so a fast download does not
                    // flood the event loop.
                    if (!m_progressQueued.exchange(true)) {
                        QMetaObject::invokeMethod(
                            this,
                            [this] {
                                m_progressQueued = false;
                                m_front.downloadProgress(m_total, m_done);
                            },
                            Qt::QueuedConnection);
                    }
                },
                &m_cancel);
            out.close();
            cancelled = r.cancelled;
            error = r.error;
            ok = r.ok;
            // A completed transfer still counts as failed until the .part file verifies against
            // the key, version and signature. A refusal is kept apart so the outcome can say so.
            if (r.ok) {
                const Status signedByMaker = verifyUpdateFile(key, part, version, signature);
                ok = signedByMaker.ok();
                refused = !ok;
                if (refused)
                    error = signedByMaker.error();
            }
        }
        QMetaObject::invokeMethod(
            this,
            [this, ok, cancelled, refused, file, error] {
                downloadDone(ok, cancelled, refused, file, error);
            },
            Qt::QueuedConnection);
    });
}

void UpdateCheck::downloadDone(bool ok, bool cancelled, bool refused, const QString& file,
                               const QString& error)
{
    const QString part = file + QStringLiteral(".part");
    m_front.downloadEnded();
    // Any failure removes the partial file; a cancelled download ends without a message.
    if (!ok) {
        QFile::remove(part);
        if (cancelled) {
            finish(Outcome::Cancelled);
            return;
        }
        m_front.showDownloadError(downloadFailedText(error));
        finish(refused ? Outcome::SignatureRefused : Outcome::DownloadFailed);
        return;
    }
    // QFile::rename does not replace an existing file, so an older file of the same name is
    // removed first.
    QFile::remove(file);
    if (!QFile::rename(part, file) ||
        !QFile::setPermissions(file,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        QFile::remove(part);
        m_front.showDownloadError(downloadFailedText(
            QStringLiteral("Cannot keep the update as %1.").arg(filenames::forDisplay(file))));
        finish(Outcome::DownloadFailed);
        return;
    }
    // The page's run parameters are split like a command line into the arguments passed to the
    // update.
    if (!m_front.startUpdate(file, QProcess::splitCommand(m_page.mxRunParameters))) {
        m_front.showDownloadError(
            QStringLiteral("Cannot start the downloaded update %1.").arg(filenames::forDisplay(file)));
        finish(Outcome::StartFailed);
        return;
    }
    finish(Outcome::Started);
    emit updateStarted();
}

// This only raises the flag that httpGet receives as its cancel flag. The worker's result still
// comes back through the queued call, which then finishes the check.
void UpdateCheck::Abort()
{
    m_cancel = true;
}

// Clearing busy and reporting here lets the next CheckForAnUpdate start a fresh check.
void UpdateCheck::finish(Outcome outcome)
{
    m_busy = false;
    m_reporting = false;
    emit finished(outcome);
}

} // namespace wavelorn
