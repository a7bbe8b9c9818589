// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <string>
#include <string_view>

// File and folder names are bytes on this system, and most but not all of them are UTF-8: old disks
// and archives hold Latin-1 and other encodings. The program keeps names in QString, so every name
// that comes from the system is decoded here without loss and encoded back here to exactly the
// bytes it came as. Valid UTF-8 decodes as usual; each byte that is not part of a valid sequence
// becomes the lone surrogate U+DC80 + (byte - 0x80), which no real text contains. Qt's own file
// classes would replace those bytes, so whatever touches a name on disk goes through the
// functions below. Every function may be called from any thread.

namespace wavelorn::filenames {

// The name the system gave as bytes, as the program keeps it.
QString fromBytes(std::string_view bytes);
// Exactly the bytes fromBytes was given. Other lone surrogates, which no decoded name holds,
// become U+FFFD.
QByteArray toBytes(const QString& name);
// toBytes for the engine and the tag library, which take byte paths.
std::string toStd(const QString& name);
std::filesystem::path toPath(const QString& name);
QString fromPath(const std::filesystem::path& path);

// The name for a window or a log: each byte that is not text shows as U+FFFD.
QString forDisplay(const QString& name);
// The name for a terminal: each byte that is not text shows as "\xNN", so that no raw byte
// reaches the terminal and the name can still be told apart and typed again.
QString escaped(const QString& name);

// The few operations the program performs on names, on their bytes. They follow links, as
// opening the file would.
bool exists(const QString& name);
bool isFile(const QString& name);
bool isFolder(const QString& name);
// Makes the folder and its missing parents; true when it is a folder afterwards.
bool makeFolders(const QString& name);
// The name made absolute against the working folder, "." and ".." removed without looking at
// the disk, and no trailing "/". Unchanged when the working folder cannot be read.
QString absolute(const QString& name);
// The name with every link resolved, or an empty text when it does not exist.
QString canonical(const QString& name);
// Copies a file; refuses when the target exists.
bool copyFile(const QString& from, const QString& to);
bool removeFile(const QString& name);

} // namespace wavelorn::filenames
