// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/error_reporter.h"

namespace wavelorn {

// Error reports over SMTP (libcurl), upgrading to TLS with STARTTLS whenever the server offers it.
// The password goes to the server only; it is never part of a message or an error text.
class SmtpMailer : public ReportMailer {
public:
    Status send(const ReportMailSettings& settings, const QString& subject, const QString& body) override;

    // The message as it goes over the wire: headers, a blank line, the body with CRLF line ends.
    static QByteArray composeMessage(const QString& from, const QString& to, const QString& subject,
                                     const QString& body);
};

} // namespace wavelorn
