// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/qt_printers.h"

#include <gtest/gtest.h>

using namespace wavelorn;

namespace {

void writeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
}

} // namespace

TEST(TempFolder, RunFoldersArePrivateAndTheOnlyThingsRemoved)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("temp"));
    // The user's own files, and the run folder of another process, in the same folder.
    writeFile(base + QStringLiteral("/holiday.flac"));
    writeFile(base + QStringLiteral("/vid1.mp3"));
    writeFile(base + QStringLiteral("/wavelorn-run-other/part.mp3"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    writeFile(outside + QStringLiteral("/keep.txt"));

    TempFolder first;
    TempFolder second;
    const QString a = first.makeRunFolder(base);
    const QString b = second.makeRunFolder(base);
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    EXPECT_NE(a, b);
    EXPECT_EQ(QFileInfo(a).absolutePath(), QFileInfo(base).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(a).fileName().startsWith(QLatin1String(TempFolder::RunFolderPrefix)));
    EXPECT_EQ(QFileInfo(a).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());

    writeFile(a + QStringLiteral("/vid1.mp3"));
    writeFile(a + QStringLiteral("/sub/deeper/b.wav"));
    QFile::setPermissions(a + QStringLiteral("/vid1.mp3"), QFileDevice::ReadOwner);
    // A link out of the run folder is removed, never followed.
    QFile::link(outside, a + QStringLiteral("/link"));

    first.removeRunFolder(b); // not made by this one: left alone
    first.removeRunFolder(base);
    first.removeAll();
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_TRUE(first.runFolders().isEmpty());
    EXPECT_TRUE(QFileInfo(b).isDir());
    for (const char* kept : {"holiday.flac", "vid1.mp3", "wavelorn-run-other/part.mp3"})
        EXPECT_TRUE(QFileInfo(base + QLatin1Char('/') + QLatin1String(kept)).isFile()) << kept;
    EXPECT_TRUE(QFileInfo(outside + QStringLiteral("/keep.txt")).isFile());

    // A missing folder is made first; one that cannot be made gives no run folder.
    EXPECT_FALSE(first.makeRunFolder(dir.filePath(QStringLiteral("new/temp"))).isEmpty());
    EXPECT_TRUE(first.makeRunFolder(outside + QStringLiteral("/keep.txt/temp")).isEmpty());
    first.removeAll();
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("new/temp"))).isEmpty());
}
