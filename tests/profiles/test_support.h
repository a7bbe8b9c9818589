// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small helpers shared by the catalogue tests: a scratch folder and file writers.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace profiles_test {

bool writeBytes(const QString& path, const QByteArray& bytes);
QByteArray readBytes(const QString& path);

// A formats file's scrambled bytes for the given readable text.
QByteArray scrambled(const QByteArray& text);

// An identity translator that marks each text, to show which texts went through it.
QString markTranslated(const QString& text);

} // namespace profiles_test
