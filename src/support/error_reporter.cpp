// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/error_reporter.h"

#include "support/file_names.h"
#include "support/history.h"

#include <QUrlQuery>

#include <cstdio>

namespace wavelorn {

namespace {

// Frames the copied history and the error lines inside the report.
const QString kSeparator = QStringLiteral("-------------------------");

} // namespace

ErrorReporter::ErrorReporter(ActionHistory& history, ReportMailSettings settings, ReportMailer& mailer,
                             UrlOpener& opener, DialogProvider dialog)
    : m_history(history), m_settings(std::move(settings)), m_mailer(mailer), m_opener(opener),
      m_dialog(std::move(dialog))
{
}

QString ErrorReporter::subject()
{
    return QStringLiteral("ERROR REPORT | Wavelorn");
}

void ErrorReporter::reportError(const QString& rawMessage, const QString& mark)
{
    // The message may name a file by bytes that are no text; the window and the mail show them
    // as replacement characters.
    const QString message = filenames::forDisplay(rawMessage);
    ErrorDialog* dialog = m_dialog ? m_dialog() : nullptr;
    // An empty mark means the failure is no fault of the program: the dialog only informs, with no
    // offer of a report.
    if (dialog && mark.isEmpty()) {
        dialog->inform(message);
        return;
    }
    // With no dialog available, or when the user declines, nothing is appended or sent.
    if (!dialog || !dialog->askToSend(message))
        return;

    // The report is written into the action history itself. The snapshot is taken before the copy
    // loop, so the copied lines never include the ones being appended.
    m_history.appendLine(kSeparator);
    m_history.appendLine(QStringLiteral("ACTION HISTORY:"));
    const QStringList shown = m_history.logSnapshot();
    for (const QString& line : shown)
        m_history.appendLine(line);
    m_history.appendLine(kSeparator);
    m_history.appendLine(QStringLiteral("LAST ERROR MESSAGE: ") + message);
    m_history.appendLine(QStringLiteral("CODE LINE MARK: ") + mark);

    // The body is every line the history now holds, with the appended section at its end, joined
    // by newlines.
    const QString body = m_history.lines().join(QLatin1Char('\n'));
    // When sending fails, the user's mail program is opened instead. Its message holds only the
    // error and the mark, not the history.
    if (!m_mailer.send(m_settings, subject(), body))
        m_opener.openUrl(mailLink(m_settings.supportAddress, message, mark));
}

QUrl ErrorReporter::mailLink(const QString& supportAddress, const QString& message, const QString& mark)
{
    const QString body =
        message + QStringLiteral(" ;CODE LINE MARK:") + mark + QStringLiteral(";  YOUR COMMENT (DETAILS):");
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    // The address goes into the path; subject and body go into the query.
    url.setPath(supportAddress);
    const QByteArray query =
        "subject=" + QUrl::toPercentEncoding(subject()) + "&body=" + QUrl::toPercentEncoding(body);
    // StrictMode makes setQuery take the text as already encoded, so it is not encoded a second
    // time.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

void ErrorSink::report(const Failure& failure)
{
    // Message "Cannot save" with detail "disk full" gives "Cannot save: disk full".
    reportError(failure.detail.isEmpty() ? failure.message
                                         : failure.message + QStringLiteral(": ") + failure.detail,
                failure.mark);
}

void StandardErrorSink::reportError(const QString& message, const QString& mark)
{
    // qPrintable converts to the local 8-bit encoding. A message "Cannot save" with mark "M1"
    // prints "Cannot save (M1)".
    std::fprintf(stderr, "%s (%s)\n", qPrintable(message), qPrintable(mark));
}

} // namespace wavelorn
