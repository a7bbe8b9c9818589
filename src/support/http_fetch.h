// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

#include <atomic>
#include <cstddef>
#include <functional>

// One HTTP(S) GET over libcurl, blocking the calling thread; any thread may call it, one transfer
// per call. Shared by the update check and the download tool, which is why it keeps to Qt Core.

namespace wavelorn {

struct HttpLimits {
    // A host that does not answer must not keep anyone waiting long.
    long connectTimeoutSeconds = 5;
    // The whole transfer; 0 for none (downloads of unknown size rely on the stall limit instead).
    long totalTimeoutSeconds = 0;
    // A transfer that moves less than one byte a second for this long is given up.
    long stallSeconds = 30;
    // Bodies larger than this are refused; 0 for no limit.
    qint64 maxBytes = 0;
};

struct HttpResult {
    bool ok = false;
    bool cancelled = false;
    long status = 0;
    // What failed, in words, with the address; empty when ok.
    QString error;
};

// Receives the body in pieces; false stops the transfer as a failure.
using HttpSink = std::function<bool(const char* data, size_t size)>;
// Bytes expected (0 when the server does not say) and received so far.
using HttpProgress = std::function<void(qint64 total, qint64 done)>;

// True for an absolute http or https address with a host: the only schemes fetched, also after a
// redirect, so that a page or a link cannot make the program read local files or other services.
bool isHttpAddress(const QUrl& url);

// Fetches `url`, following up to five redirects. `cancel` (may be null) is polled during the
// transfer, also while connecting; a set flag ends the call with `cancelled`.
HttpResult httpGet(const QUrl& url, const HttpLimits& limits, const HttpSink& sink,
                   const HttpProgress& progress = {}, const std::atomic_bool* cancel = nullptr);

} // namespace wavelorn
