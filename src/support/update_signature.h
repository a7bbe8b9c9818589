// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include "support/result.h"

// The maker's signature on an update download: Ed25519 over a short text that names the version
// and the SHA-256 digest of the file, so a signed file cannot be offered as another version.
// scripts/sign-update makes such signatures. Any thread.

namespace wavelorn {

// "wavelorn-update\n" + version + "\n" + the file's SHA-256 in lower-case hex + "\n".
QByteArray updateSignedText(const QString& version, const QByteArray& sha256Hex);

// The lower-case hex SHA-256 of the file; empty when it cannot be read.
QByteArray fileSha256Hex(const QString& path);

// Succeeds when `signatureBase64` is the signature of the file at `path` as `version`, by the key
// in `publicKeyPem` (an Ed25519 public key in PEM).
Status verifyUpdateFile(const QByteArray& publicKeyPem, const QString& path, const QString& version,
                        const QString& signatureBase64);

} // namespace wavelorn
