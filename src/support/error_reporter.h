// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

#include "support/result.h"

#include <functional>

namespace wavelorn {

class ActionHistory;

// Where error reports go. The values come from the user's report settings; none is built in.
struct ReportMailSettings {
    QString smtpHost;
    int smtpPort = 26;
    QString account; // login, sender and only recipient
    QString password;
    QString supportAddress; // the address of the mail-link fallback
};

// The window that shows an error and asks whether to send a report.
class ErrorDialog {
public:
    virtual ~ErrorDialog() = default;
    // True when the user pressed Send.
    virtual bool askToSend(const QString& message) = 0;
    // A failure that is no fault of the program: shown with no offer of a report.
    virtual void inform(const QString& message) = 0;
};

class ReportMailer {
public:
    virtual ~ReportMailer() = default;
    // Sends one plain-text message; fails when connecting or sending failed.
    virtual Status send(const ReportMailSettings& settings, const QString& subject, const QString& body) = 0;
};

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool openUrl(const QUrl& url) = 0;
};

// How failures reach the user. Each front end makes its own and hands it to what reports: the
// window an ErrorReporter, the command line one that prints.
class ErrorSink {
public:
    virtual ~ErrorSink() = default;
    virtual void reportError(const QString& message, const QString& mark) = 0;
    // The message, then the detail after a colon when there is one.
    void report(const Failure& failure);
};

// One line per failure on the standard error stream: for a program that has no window yet.
class StandardErrorSink : public ErrorSink {
public:
    void reportError(const QString& message, const QString& mark) override;
};

// Shows failures and, on request, mails a report holding the action history. User-interface
// thread only; modal like the window it shows.
class ErrorReporter : public ErrorSink {
public:
    // The dialog is asked for only when an error comes, so a failure during start-up can be
    // reported before every window exists.
    using DialogProvider = std::function<ErrorDialog*()>;

    ErrorReporter(ActionHistory& history, ReportMailSettings settings, ReportMailer& mailer,
                  UrlOpener& opener, DialogProvider dialog);

    void reportError(const QString& message, const QString& mark) override;

    static QString subject();
    // The fallback message for the user's own mail program; every part is encoded so that no
    // message text can add recipients or headers to the link.
    static QUrl mailLink(const QString& supportAddress, const QString& message, const QString& mark);

private:
    ActionHistory& m_history;
    ReportMailSettings m_settings;
    ReportMailer& m_mailer;
    UrlOpener& m_opener;
    DialogProvider m_dialog;
};

} // namespace wavelorn
