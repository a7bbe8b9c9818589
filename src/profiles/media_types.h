// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The kinds of files the program reads, by name: the add-files dialog's filter, the folder walk, the
// dropped folders and the command line all take them from here, so that what one of them adds every
// other adds too. Every extension a format of the catalogue writes is among them: a program that
// writes a file must take it back as a source. Plain data, any thread.

#include <QList>
#include <QString>
#include <QStringList>

namespace wavelorn {

struct MediaTypeGroup {
    QString display;        // "Matroska files", untranslated
    QStringList extensions; // with their dot, lower case: ".mkv"
    bool video = false;
};

// The groups in the order the add-files dialog lists them: video, then audio.
const QList<MediaTypeGroup>& mediaTypeGroups();

// Every extension of every group, in that order, each once.
const QStringList& readableExtensions();

// True when `fileName` ends in one of the readable extensions, ignoring case. The name may hold the
// bytes of a name that is not UTF-8 (see support/file_names.h): only its ending is looked at.
bool isReadableMediaName(const QString& fileName);

} // namespace wavelorn
