// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/http_fetch.h"

#include <curl/curl.h>

#include <mutex>

namespace wavelorn {

namespace {

void initCurlOnce()
{
    // curl_global_init must run once before any handle is made; call_once keeps that true when
    // several threads start transfers at the same time.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The state both callbacks share through their user pointer; it lives on httpGet's stack for the
// length of curl_easy_perform.
struct Transfer {
    const HttpSink* sink = nullptr;
    const HttpProgress* progress = nullptr;
    const std::atomic_bool* cancel = nullptr;
    qint64 maxBytes = 0;
    qint64 received = 0;
    bool tooLarge = false;
    bool sinkRefused = false;
};

size_t onData(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    t->received += static_cast<qint64>(bytes);
    // The limit is checked before the sink sees the piece: with maxBytes 100 and pieces of 60 and
    // 60, the sink gets only the first. Returning a count other than bytes makes curl end the
    // transfer with an error.
    if (t->maxBytes > 0 && t->received > t->maxBytes) {
        t->tooLarge = true;
        return 0;
    }
    if (!(*t->sink)(data, bytes)) {
        t->sinkRefused = true;
        return 0;
    }
    return bytes;
}

int onProgress(void* user, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    // A non-zero return aborts with CURLE_ABORTED_BY_CALLBACK; curl also calls this while
    // connecting, so a cancel does not wait for the first byte.
    if (t->cancel && t->cancel->load())
        return 1;
    // progress points at a std::function that may be empty, so it is tested before the call.
    if (t->progress && *t->progress)
        (*t->progress)(static_cast<qint64>(total), static_cast<qint64>(done));
    return 0;
}

} // namespace

bool isHttpAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

HttpResult httpGet(const QUrl& url, const HttpLimits& limits, const HttpSink& sink,
                   const HttpProgress& progress, const std::atomic_bool* cancel)
{
    HttpResult result;
    const QString shown = url.toDisplayString();
    if (!isHttpAddress(url)) {
        result.error = QStringLiteral("%1 is not an HTTP or HTTPS address.").arg(shown);
        return result;
    }
    initCurlOnce();
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = QStringLiteral("Cannot start a transfer from %1.").arg(shown);
        return result;
    }

    Transfer t;
    t.sink = &sink;
    t.progress = &progress;
    t.cancel = cancel;
    t.maxBytes = limits.maxBytes;
    // curl writes its error text here during curl_easy_perform, so the buffer stays alive until
    // that call returns.
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray address = url.toEncoded();

    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Responses of 400 and above count as failures instead of delivering an error page to the
    // sink.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // Worker threads must not be interrupted by the resolver's alarm signal.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
    if (limits.totalTimeoutSeconds > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.totalTimeoutSeconds);
    if (limits.stallSeconds > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    }
    if (limits.maxBytes > 0)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Wavelorn");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

    const CURLcode code = curl_easy_perform(curl);
    // Read before cleanup; it stays 0 when no response arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_cleanup(curl);

    if (code == CURLE_OK) {
        result.ok = true;
        return result;
    }
    // An abort while the flag is clear is not a cancellation and falls through to the general
    // error text.
    if (code == CURLE_ABORTED_BY_CALLBACK && cancel && cancel->load()) {
        result.cancelled = true;
        result.error = QStringLiteral("The transfer from %1 was cancelled.").arg(shown);
        return result;
    }
    QString why;
    if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        why = QStringLiteral("the answer is larger than expected");
    else if (t.sinkRefused)
        why = QStringLiteral("the received data could not be stored");
    else
        why = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code));
    result.error = QStringLiteral("Cannot download %1: %2.").arg(shown, why);
    return result;
}

} // namespace wavelorn
