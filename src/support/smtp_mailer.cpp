// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/smtp_mailer.h"

#include <QDateTime>
#include <QLocale>

#include <curl/curl.h>

#include <cstring>

namespace wavelorn {

namespace {

// The message bytes handed to libcurl and how many of them have been sent so far; it lives on
// send's stack for the whole transfer.
struct Upload {
    QByteArray data;
    qsizetype offset = 0;
};

// This is libcurl's read callback. It copies as much of the rest of the message as fits in size
// times count bytes and advances the offset; once the offset reaches the end it returns 0, which
// tells libcurl the upload is complete.
size_t readPayload(char* buffer, size_t size, size_t count, void* userdata)
{
    auto* upload = static_cast<Upload*>(userdata);
    const size_t room = size * count;
    const size_t left = static_cast<size_t>(upload->data.size() - upload->offset);
    const size_t n = std::min(room, left);
    std::memcpy(buffer, upload->data.constData() + upload->offset, n);
    upload->offset += static_cast<qsizetype>(n);
    return n;
}

// A CR or LF inside a value placed on a header line would end that line and start another, so such
// values are refused before anything is sent.
bool isSafeHeaderValue(const QString& value)
{
    return !value.contains(QLatin1Char('\r')) && !value.contains(QLatin1Char('\n'));
}

// Built as a function-local static in send, so curl_global_init runs once, on the first send.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

} // namespace

QByteArray SmtpMailer::composeMessage(const QString& from, const QString& to, const QString& subject,
                                      const QString& body)
{
    // The C locale keeps day and month names in English, and the t format appends the time zone
    // abbreviation.
    const QString date =
        QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss t"));
    QByteArray out;
    out += "Date: " + date.toUtf8() + "\r\n";
    out += "From: <" + from.toUtf8() + ">\r\n";
    out += "To: <" + to.toUtf8() + ">\r\n";
    out += "Subject: " + subject.toUtf8() + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: 8bit\r\n";
    out += "\r\n";
    // Line ends are first brought to LF and then all turned into CRLF, so mixed input comes out
    // uniform: a CRLF b CR c becomes a LF b LF c, then a CRLF b CRLF c, followed by the closing
    // CRLF.
    QString text = body;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    out += text.toUtf8().replace("\n", "\r\n");
    out += "\r\n";
    return out;
}

Status SmtpMailer::send(const ReportMailSettings& settings, const QString& subject, const QString& body)
{
    static CurlGlobal global;
    auto fail = [](const QString& why) { return Failure{why}; };
    if (settings.smtpHost.isEmpty() || settings.account.isEmpty())
        return fail(QStringLiteral("no report mail server is set up"));
    if (!isSafeHeaderValue(settings.account) || !isSafeHeaderValue(subject) ||
        !isSafeHeaderValue(settings.smtpHost))
        return fail(QStringLiteral("the report mail settings hold a line break"));

    CURL* curl = curl_easy_init();
    if (!curl)
        return fail(QStringLiteral("the mail library could not start"));

    const QByteArray url =
        "smtp://" + settings.smtpHost.toUtf8() + ":" + QByteArray::number(settings.smtpPort);
    const QByteArray user = settings.account.toUtf8();
    const QByteArray password = settings.password.toUtf8();
    const QByteArray from = "<" + user + ">";
    // The account is both sender and recipient, so the report goes to the account's own mailbox.
    Upload upload{composeMessage(settings.account, settings.account, subject, body)};
    curl_slist* recipients = curl_slist_append(nullptr, from.constData());

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp");
    // CURLUSESSL_TRY upgrades with STARTTLS when the server offers it and otherwise carries on
    // unencrypted.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    if (!password.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readPayload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);

    const CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK)
        return fail(QString::fromUtf8(curl_easy_strerror(rc)));
    return {};
}

} // namespace wavelorn
