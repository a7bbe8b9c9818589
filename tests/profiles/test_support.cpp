// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_support.h"

#include "profiles/catalogue_files.h"

#include <QFile>

namespace profiles_test {

// True only if the file opens, emptied, and every byte is written.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, just like an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray scrambled(const QByteArray& text)
{
    return wavelorn::scrambleBytes(text);
}

QString markTranslated(const QString& text)
{
    // The "T:" prefix lets a test tell translated texts from the rest.
    return QStringLiteral("T:") + text;
}

} // namespace profiles_test
