// SPDX-License-Identifier: GPL-3.0-or-later
// The download tool: a small window that downloads direct HTTP(S) links into the folder the
// program gives, and hands their names back. It runs inside the program's call, on its
// user-interface thread, while the transfers run on one worker thread joined before the call ends.

#include "wavelorn/plugins/run_downloader.h"

#include "download_names.h"
#include "support/http_fetch.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using wavelorn::HttpLimits;
using wavelorn::HttpResult;

// The result text of the last call; the program reads it before calling again.
std::string g_result;

// Closing the window while files download asks them to stop first; the window closes once the
// worker has ended.
class DownloaderWindow : public QDialog {
public:
    // Set by reject() while files download and by RunDownloader once the window has closed; the
    // worker reads it between files and hands its address to httpGet as the stop flag, so it is
    // atomic.
    std::atomic_bool cancel{false};
    // Touched only on the user-interface thread: true from a Download click until the worker's
    // outcome has been handled there.
    bool running = false;
    // Set when a run ended cancelled; RunDownloader then deletes every file this call saved,
    // earlier runs included.
    bool cancelledDownload = false;
    // Progress of the current file, written by the worker; one queued update at a time reads it.
    std::atomic_bool progressQueued{false};
    // Latest byte counts from httpGet's progress callback, stored by the worker and read by the
    // queued update on the window's thread.
    std::atomic<qint64> total{0};
    std::atomic<qint64> done{0};

    // Escape, the title bar's close and the Cancel button all arrive here. While running, this
    // only raises `cancel`; the worker's outcome handler clears `running` and calls reject()
    // again, which then closes.
    void reject() override
    {
        if (running) {
            cancel = true;
            return;
        }
        QDialog::reject();
    }
};

// What one run of downloadAll produced: the saved names, one message per failed link, and whether
// it stopped on a cancel.
struct Outcome {
    QStringList names;
    QStringList errors;
    bool cancelled = false;
};

// Creates the file only if nothing, not even a link, has the name: nothing outside the folder can
// be written through it.
int createFile(const QString& path)
{
    // O_EXCL fails with EEXIST when the name exists, which drives the numbering loop in
    // downloadAll; 0600 leaves the new file readable by its owner only.
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
}

// Runs on the worker thread and reaches widgets only through queued calls, which run on the
// window's thread.
Outcome downloadAll(const QList<QUrl>& links, const QString& folder, DownloaderWindow& window, QLabel* status,
                    QProgressBar* bar)
{
    Outcome outcome;
    // A cancel is seen between files here, and during a file through the flag given to httpGet.
    for (int i = 0; i < links.size() && !window.cancel; ++i) {
        const QUrl& link = links.at(i);
        QString name = wavelorn::downloadFileName(link);
        int fd = -1;
        // Tries `name`, then the numbered names for 2 up to 1000 (for example "song.mp3", then
        // "song (2).mp3"); only EEXIST moves on to the next number, and any other error gives up
        // at once.
        for (int n = 1; n <= 1000 && fd < 0; ++n) {
            const QString candidate = wavelorn::numberedName(name, n);
            fd = createFile(folder + QLatin1Char('/') + candidate);
            if (fd >= 0)
                name = candidate;
            else if (errno != EEXIST)
                break;
        }
        // `name` changes only on success, so after a failed loop the message shows the first,
        // unnumbered name.
        const QString path = folder + QLatin1Char('/') + name;
        if (fd < 0) {
            outcome.errors.append(QStringLiteral("Cannot create the file %1 for %2.")
                                      .arg(QDir::toNativeSeparators(path), link.toDisplayString()));
            continue;
        }
        // A range of 0 to 0 puts the bar in its busy state until the first progress report gives a
        // size.
        QMetaObject::invokeMethod(
            &window,
            [status, bar,
             text = QStringLiteral("Downloading %1 of %2: %3").arg(i + 1).arg(links.size()).arg(name)] {
                status->setText(text);
                bar->setRange(0, 0);
            },
            Qt::QueuedConnection);
        // Cleared by the write callback, so a failed write fails the file even when httpGet itself
        // reports success.
        bool written = true;
        HttpLimits limits;
        const HttpResult r = wavelorn::httpGet(
            link, limits,
            [fd, &written](const char* data, size_t size) {
                // write() may take only part of the chunk; the loop continues from where it
                // stopped, and a failed or zero-byte write ends the file.
                while (size > 0) {
                    const ssize_t n = ::write(fd, data, size);
                    if (n <= 0) {
                        written = false;
                        return false;
                    }
                    data += n;
                    size -= static_cast<size_t>(n);
                }
                return true;
            },
            [&window, bar](qint64 t, qint64 d) {
                window.total = t;
                window.done = d;
                // exchange() lets only the callback that finds no update pending queue one; that
                // update reads the newest counts, so a burst of callbacks costs one repaint.
                if (!window.progressQueued.exchange(true)) {
                    QMetaObject::invokeMethod(
                        &window,
                        [&window, bar] {
                            // Cleared before the counts are read, so a report arriving after this
                            // point queues a fresh update rather than being lost.
                            window.progressQueued = false;
                            const qint64 t = window.total, d = window.done;
                            // QProgressBar takes int, so sizes above 2^31 - 1 bytes are counted in
                            // KiB: a 5,000,000,000-byte file gets the range 0 to 4,882,812.
                            const int shift = t > 0x7fffffff ? 10 : 0;
                            if (t > 0) {
                                bar->setRange(0, static_cast<int>(t >> shift));
                                bar->setValue(static_cast<int>(std::min(d, t) >> shift));
                            }
                        },
                        Qt::QueuedConnection);
                }
            },
            &window.cancel);
        // A failed close can mean the data never reached the disk, so it fails the file like a
        // failed write.
        const bool closed = ::close(fd) == 0;
        if (r.ok && written && closed) {
            outcome.names.append(name);
            continue;
        }
        // Any failure, a cancel included, leaves no partial file behind.
        QFile::remove(path);
        if (r.cancelled) {
            outcome.cancelled = true;
            break;
        }
        outcome.errors.append(
            r.error.isEmpty()
                ? QStringLiteral("Cannot write the file %1.").arg(QDir::toNativeSeparators(path))
                : r.error);
    }
    // A cancel raised while the last file finished, or before the next one started, still marks
    // the run cancelled.
    outcome.cancelled = outcome.cancelled || window.cancel;
    return outcome;
}

} // namespace

// Shows the window modally and returns true only when files were saved and the run was not
// cancelled; `resultNames` then points to their names, each followed by "|" (for example "a.mp3|b
// (2).mp3|"), text valid until the next call clears it.
extern "C" __attribute__((visibility("default"))) bool
RunDownloader(const char* productName, const char*, const char*, const char*, const char*, const char*,
              const char*, const char*, const char*, const char*, const char*, const char*,
              const char* downloadFolder, bool, bool, uint16_t* windowLeft, uint16_t* windowTop, uint8_t*,
              bool* pasteClipboardLinks, bool*, const char** resultNames)
{
    // Cleared before any early return, so every false return leaves the caller pointing at empty
    // text.
    g_result.clear();
    if (resultNames)
        *resultNames = g_result.c_str();
    // A window needs the caller's widget application; a command-line caller gets no tool.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !downloadFolder || !*downloadFolder)
        return false;
    const QString folder = QFile::decodeName(downloadFolder);
    if (!QDir(folder).exists())
        return false;

    DownloaderWindow window;
    window.setObjectName(QStringLiteral("DownloaderWindow"));
    window.setWindowTitle(
        QStringLiteral("%1: Download").arg(QString::fromUtf8(productName ? productName : "")));
    auto* prompt =
        new QLabel(QStringLiteral("Direct HTTP or HTTPS links to media files, one a line:"), &window);
    auto* links = new QPlainTextEdit(&window);
    links->setObjectName(QStringLiteral("linksEdit"));
    auto* status = new QLabel(&window);
    status->setObjectName(QStringLiteral("statusLabel"));
    status->setWordWrap(true);
    auto* bar = new QProgressBar(&window);
    bar->setObjectName(QStringLiteral("progressBar"));
    bar->setRange(0, 1);
    bar->setValue(0);
    auto* downloadButton = new QPushButton(QStringLiteral("Download"), &window);
    downloadButton->setObjectName(QStringLiteral("downloadButton"));
    downloadButton->setDefault(true);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), &window);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(downloadButton);
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->addWidget(prompt);
    layout->addWidget(links);
    layout->addWidget(status);
    layout->addWidget(bar);
    layout->addLayout(buttons);
    window.resize(480, 300);
    if (windowLeft && windowTop)
        window.move(*windowLeft, *windowTop);

    // Only whitespace-separated words that parse strictly as HTTP or HTTPS addresses are kept; the
    // rest of the clipboard text is dropped.
    if (pasteClipboardLinks && *pasteClipboardLinks && QApplication::clipboard()) {
        QStringList found;
        for (const QString& word : QApplication::clipboard()->text().split(
                 QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            if (wavelorn::isHttpAddress(QUrl(word, QUrl::StrictMode)))
                found.append(word);
        links->setPlainText(found.join(QLatin1Char('\n')));
    }

    std::thread worker;
    Outcome outcome;
    // Routed through reject() so that Cancel during a download cancels it rather than closing over
    // a running worker.
    QObject::connect(cancelButton, &QPushButton::clicked, &window, [&window] { window.reject(); });
    // One word that is not an HTTP or HTTPS address rejects the whole list, so nothing is
    // downloaded until every link is accepted.
    QObject::connect(downloadButton, &QPushButton::clicked, &window, [&] {
        QList<QUrl> urls;
        for (const QString& word :
             links->toPlainText().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            const QUrl url(word, QUrl::StrictMode);
            if (!wavelorn::isHttpAddress(url)) {
                status->setText(
                    QStringLiteral("The link %1 is not an HTTP or HTTPS address; only those are downloaded.")
                        .arg(word));
                return;
            }
            urls.append(url);
        }
        if (urls.isEmpty()) {
            status->setText(QStringLiteral("Enter at least one HTTP or HTTPS link."));
            return;
        }
        // The previous run of the worker has ended: its last act was to hand over its outcome.
        if (worker.joinable())
            worker.join();
        // Raised before the thread starts, so a close at any moment after this only requests a
        // cancel.
        window.running = true;
        window.cancel = false;
        downloadButton->setEnabled(false);
        links->setReadOnly(true);
        // The worker gets its own copy of the links; everything else is captured by reference and
        // stays alive until the join after exec().
        worker = std::thread([&, urls] {
            Outcome result = downloadAll(urls, folder, window, status, bar);
            QMetaObject::invokeMethod(
                &window,
                [&, result] {
                    window.running = false;
                    // Names add up across runs, so Close after a run with failures returns the
                    // files of every run of this call.
                    outcome.names += result.names;
                    if (result.cancelled) {
                        window.cancelledDownload = true;
                        // `running` is already false, so this reject() closes the window.
                        window.reject();
                        return;
                    }
                    if (result.errors.isEmpty()) {
                        window.accept();
                        return;
                    }
                    // Failures stay on screen; Close hands over what did download.
                    status->setText(result.errors.join(QLatin1Char('\n')));
                    // Resets the bar and reenables Download so the links can be edited and tried
                    // again.
                    bar->setRange(0, 1);
                    bar->setValue(0);
                    cancelButton->setText(QStringLiteral("Close"));
                    downloadButton->setEnabled(true);
                    links->setReadOnly(false);
                },
                Qt::QueuedConnection);
        });
    });

    window.exec();
    // Raising `cancel` before the join stops any fetch still under way, so the join does not wait
    // for a whole download.
    window.cancel = true;
    if (worker.joinable())
        worker.join();
    // The caller's fields are 16-bit unsigned, so positions are clamped: an x of -20 is stored as
    // 0.
    if (windowLeft && windowTop) {
        *windowLeft = static_cast<uint16_t>(std::clamp(window.x(), 0, 65535));
        *windowTop = static_cast<uint16_t>(std::clamp(window.y(), 0, 65535));
    }
    if (window.cancelledDownload) {
        // Cancel keeps nothing of this call.
        for (const QString& name : outcome.names)
            QFile::remove(folder + QLatin1Char('/') + name);
        return false;
    }
    // Nothing was saved: the result stays empty and the call reports failure.
    if (outcome.names.isEmpty())
        return false;
    for (const QString& name : outcome.names)
        g_result += name.toStdString() + '|';
    if (resultNames)
        *resultNames = g_result.c_str();
    return true;
}
