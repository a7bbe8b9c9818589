// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/error_reporter.h"
#include "support/history.h"
#include "support/smtp_mailer.h"

#include "smtp_test_server.h"

#include <QUrlQuery>

#include "common/qt_printers.h"

#include <gtest/gtest.h>

using namespace wavelorn;

namespace {

// Test double for the dialog: askToSend records each message it is asked about and answers with
// send, while inform records plain notices in a separate list, so a test can tell an offered
// report from a message that was only shown.
struct ScriptedDialog : ErrorDialog {
    // Starts true, so a report goes ahead unless a test sets this to false.
    bool send = true;
    QStringList shown;
    bool askToSend(const QString& message) override
    {
        shown << message;
        return send;
    }
    QStringList informed;
    void inform(const QString& message) override { informed << message; }
};

// Records every URL it is asked to open and reports success, so a fallback mail link can be
// checked without launching anything.
struct RecordingOpener : UrlOpener {
    QList<QUrl> opened;
    bool openUrl(const QUrl& url) override
    {
        opened << url;
        return true;
    }
};

// Keeps every body it is handed, even when succeed is false; in that case it returns a Failure
// instead of an empty Status.
struct RecordingMailer : ReportMailer {
    bool succeed = true;
    QStringList bodies;
    Status send(const ReportMailSettings&, const QString&, const QString& body) override
    {
        bodies << body;
        if (!succeed)
            return Failure{QStringLiteral("refused")};
        return {};
    }
};

// The clock always answers 10:00:00, so each entry gets the same stamp whatever the real time is.
ActionHistory fixedHistory()
{
    return ActionHistory([] { return QTime(10, 0, 0); });
}

} // namespace

// When the user declines, the message is still shown once, but nothing is mailed or opened, and
// the history keeps only its header line.
TEST(ErrorReporter, CancelLeavesNoTrace)
{
    ActionHistory history = fixedHistory();
    RecordingMailer mailer;
    RecordingOpener opener;
    ScriptedDialog dialog;
    dialog.send = false;
    // The factory returns the test's own dialog, so its recorded answers can be checked after the
    // report.
    ErrorReporter reporter(history, {}, mailer, opener, [&] { return &dialog; });
    reporter.reportError(QStringLiteral("Boom"), QStringLiteral("CLM_Test"));
    EXPECT_EQ(dialog.shown, QStringList{QStringLiteral("Boom")});
    EXPECT_EQ(history.lines(), QStringList{QStringLiteral("HISTORY:")});
    EXPECT_TRUE(mailer.bodies.isEmpty());
    EXPECT_TRUE(opener.opened.isEmpty());
}

// A failure without a mark is the user's file's, not the program's: it is shown, and no report is
// offered or made however the dialog would answer.
TEST(ErrorReporter, AFailureWithoutAMarkOffersNoReport)
{
    ActionHistory history = fixedHistory();
    RecordingMailer mailer;
    RecordingOpener opener;
    ScriptedDialog dialog;
    ErrorReporter reporter(history, {}, mailer, opener, [&] { return &dialog; });
    reporter.report(Failure{QStringLiteral("clip.mp4: It has no sound to convert.")});
    EXPECT_EQ(dialog.informed, QStringList{QStringLiteral("clip.mp4: It has no sound to convert.")});
    EXPECT_TRUE(dialog.shown.isEmpty());
    EXPECT_TRUE(mailer.bodies.isEmpty());
    EXPECT_TRUE(opener.opened.isEmpty());
}

// Checks the exact body layout: the history lines, a dashed separator, the ACTION HISTORY heading
// with the last log snapshot under it, a second separator, then the error message and the code
// line mark, joined by newlines with no trailing one.
TEST(ErrorReporter, ReportRepeatsTheHistoryAsTheLogLastShowedIt)
{
    ActionHistory history = fixedHistory();
    RecordingMailer mailer;
    RecordingOpener opener;
    ScriptedDialog dialog;
    ErrorReporter reporter(history, {}, mailer, opener, [&] { return &dialog; });

    // Never opened: the ACTION HISTORY section is empty.
    reporter.reportError(QStringLiteral("First"), QStringLiteral("CLM_A"));
    // The succeeding RecordingMailer is used, so each reportError adds exactly one body.
    ASSERT_EQ(mailer.bodies.size(), 1);
    EXPECT_EQ(mailer.bodies[0], QStringLiteral("HISTORY:\n-------------------------\nACTION HISTORY:\n"
                                               "-------------------------\nLAST ERROR MESSAGE: First\n"
                                               "CODE LINE MARK: CLM_A"));

    // The snapshot is taken between two entries, so the snapshot and the live history differ by
    // the later entry.
    history.addEntry(QStringLiteral("Convert is clicked."));
    history.takeLogSnapshot();
    history.addEntry(QStringLiteral("Stop is clicked."));
    reporter.reportError(QStringLiteral("Second"), QStringLiteral("CLM_B"));
    ASSERT_EQ(mailer.bodies.size(), 2);
    const QStringList lines = mailer.bodies[1].split(QLatin1Char('\n'));
    // The second report carries the first one's lines, and repeats the snapshot (not the live
    // history) under ACTION HISTORY.
    const QStringList snapshot = history.logSnapshot();
    // The history before this report: the snapshot plus the entry added after it.
    const int section = static_cast<int>(snapshot.size()) + 2;
    ASSERT_EQ(lines.at(section - 1), QStringLiteral("-------------------------"));
    ASSERT_EQ(lines.at(section), QStringLiteral("ACTION HISTORY:"));
    EXPECT_EQ(lines.mid(section + 1, snapshot.size()), snapshot);
    EXPECT_EQ(lines.at(section + 1 + snapshot.size()), QStringLiteral("-------------------------"));
    EXPECT_EQ(lines.last(), QStringLiteral("CODE LINE MARK: CLM_B"));
    // The mail went out, so no fallback link was opened.
    EXPECT_TRUE(opener.opened.isEmpty());
}

// The mail link must percent-encode the whole message, including its "&", "=" and newline, so that
// decoding the link gives back the text unchanged under a fixed subject.
TEST(ErrorReporter, MailLinkEncodesEveryPartButKeepsTheText)
{
    const QString message =
        QStringLiteral("Cannot set output file: a&b=c\nPlease choose other output folder");
    const QUrl url = ErrorReporter::mailLink(QStringLiteral("support@example.org"), message,
                                             QStringLiteral("CLM_SetOutputFile"));
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), QStringLiteral("support@example.org"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.allQueryItemValues(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringList{QStringLiteral("ERROR REPORT | Wavelorn")});
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              message + QStringLiteral(" ;CODE LINE MARK:CLM_SetOutputFile;  YOUR COMMENT (DETAILS):"));
    EXPECT_EQ(query.queryItems().size(), 2); // the "&" of the message added no field
}

// Drives the real SMTP mailer against a local test server on its own port, then checks the
// received message rather than a recorded body.
TEST(SmtpMailer, SendsTheReportToALoopbackServer)
{
    SmtpTestServer server;
    ActionHistory history = fixedHistory();
    SmtpMailer mailer;
    RecordingOpener opener;
    ScriptedDialog dialog;
    ReportMailSettings settings;
    settings.smtpHost = QStringLiteral("127.0.0.1");
    settings.smtpPort = server.port();
    settings.account = QStringLiteral("reports@example.org");
    settings.password = QStringLiteral("s3cret-pass");
    history.addEntry(QStringLiteral("Convert is clicked."));
    // A raw line that starts with a dot must arrive exactly as written, with no dot added or lost
    // on the way through SMTP.
    history.appendLine(QStringLiteral(".a line that starts with a dot"));
    ErrorReporter reporter(history, settings, mailer, opener, [&] { return &dialog; });
    reporter.reportError(QStringLiteral("Conversion terminated with error: disk full"),
                         QStringLiteral("CLM_Terminate"));

    EXPECT_TRUE(opener.opened.isEmpty());
    const auto messages = server.messages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string& m = messages[0];
    EXPECT_NE(m.find("Subject: ERROR REPORT | Wavelorn\n"), std::string::npos);
    EXPECT_NE(m.find("\nHISTORY:\n"), std::string::npos);
    EXPECT_NE(m.find("\n.a line that starts with a dot\n"), std::string::npos);
    // No snapshot was taken, so the ACTION HISTORY section is empty and its two separators sit
    // next to each other.
    EXPECT_NE(m.find("\n-------------------------\nACTION HISTORY:\n-------------------------\n"),
              std::string::npos);
    EXPECT_NE(m.find("\nLAST ERROR MESSAGE: Conversion terminated with error: disk full\n"),
              std::string::npos);
    EXPECT_NE(m.find("\nCODE LINE MARK: CLM_Terminate\n"), std::string::npos);
    // The password set in the settings may reach neither the mailed text nor the history.
    EXPECT_EQ(m.find("s3cret-pass"), std::string::npos);
    bool sawRecipient = false;
    // Only the recipient command is checked: the report is addressed to the configured account
    // itself.
    for (const auto& c : server.commands())
        sawRecipient |= c == "RCPT TO:<reports@example.org>";
    EXPECT_TRUE(sawRecipient);
    for (const QString& line : history.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("s3cret-pass")));
}

// The port has nothing listening on it, so sending fails and the reporter opens a mail link to the
// support address instead, with a body that begins with the message and the mark.
TEST(SmtpMailer, RefusedConnectionFallsBackToTheMailLink)
{
    ActionHistory history = fixedHistory();
    SmtpMailer mailer;
    RecordingOpener opener;
    ScriptedDialog dialog;
    ReportMailSettings settings;
    settings.smtpHost = QStringLiteral("127.0.0.1");
    settings.smtpPort = SmtpTestServer::closedPort();
    settings.account = QStringLiteral("reports@example.org");
    settings.supportAddress = QStringLiteral("help@example.org");
    ErrorReporter reporter(history, settings, mailer, opener, [&] { return &dialog; });
    reporter.reportError(QStringLiteral("Boom"), QStringLiteral("CLM_X"));
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0].path(), QStringLiteral("help@example.org"));
    EXPECT_TRUE(QUrlQuery(opener.opened[0])
                    .queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded)
                    .startsWith(QStringLiteral("Boom ;CODE LINE MARK:CLM_X;")));
}

// With default settings and no server given, sending also fails, and exactly one mail link is
// opened.
TEST(SmtpMailer, NoServerConfiguredFallsBackToo)
{
    ActionHistory history = fixedHistory();
    SmtpMailer mailer;
    RecordingOpener opener;
    ScriptedDialog dialog;
    ErrorReporter reporter(history, {}, mailer, opener, [&] { return &dialog; });
    reporter.reportError(QStringLiteral("Boom"), QStringLiteral("CLM_X"));
    EXPECT_EQ(opener.opened.size(), 1);
}
