// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/update_signature.h"

#include "support/file_names.h"

#include <QCryptographicHash>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace wavelorn {

namespace {

// These are deleters for unique_ptr, so the key, its buffer and the verify context are freed on
// every return of verifyUpdateFile.
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

} // namespace

QByteArray updateSignedText(const QString& version, const QByteArray& sha256Hex)
{
    // For version "3.7" this gives "wavelorn-update\n3.7\n", then the hex digest and a final "\n".
    return QByteArrayLiteral("wavelorn-update\n") + version.toUtf8() + '\n' + sha256Hex + '\n';
}

QByteArray fileSha256Hex(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The hash reads the file through to its end. A read error gives the same empty result as a
    // file that would not open.
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

Status verifyUpdateFile(const QByteArray& publicKeyPem, const QString& path, const QString& version,
                        const QString& signatureBase64)
{
    const QString shown = filenames::forDisplay(path);
    std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(publicKeyPem.constData(), static_cast<int>(publicKeyPem.size())));
    std::unique_ptr<EVP_PKEY, KeyFree> key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr)
                                               : nullptr);
    // Any other key type in the PEM, an RSA key for example, is refused here, before the signature
    // is looked at.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        return Failure{QStringLiteral("The update signing key is missing or is not an Ed25519 public key.")};
    }
    // Strict decoding fails on any character outside base64 instead of skipping it. Every Ed25519
    // signature is exactly 64 bytes.
    const auto decoded = QByteArray::fromBase64Encoding(signatureBase64.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 64) {
        return Failure{
            QStringLiteral("The download %1 has no valid signature on the version page.").arg(shown)};
    }
    const QByteArray digest = fileSha256Hex(path);
    if (digest.isEmpty()) {
        return Failure{QStringLiteral("Cannot read the download %1 to check its signature.").arg(shown)};
    }
    // The signature covers this text, not the file's bytes, so the file is bound to it only
    // through its digest.
    const QByteArray text = updateSignedText(version, digest);
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    const bool valid =
        ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(decoded.decoded.constData()),
                         static_cast<size_t>(decoded.decoded.size()),
                         reinterpret_cast<const unsigned char*>(text.constData()),
                         static_cast<size_t>(text.size())) == 1;
    if (!valid)
        return Failure{QStringLiteral("The download %1 is not signed by the maker.").arg(shown)};
    return {};
}

} // namespace wavelorn
