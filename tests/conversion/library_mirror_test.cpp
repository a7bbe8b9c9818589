// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/library_mirror.h"

#include "common/qt_printers.h"
#include "support/file_names.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace wavelorn;

namespace {

// Creates the parent folders first, because QFile::open does not make missing folders. Truncate
// lets a rewrite with bytes of the same length replace the old ones. A failed open stops only this
// helper, as ASSERT does in a void function; the calling test goes on but is already marked
// failed.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// Gives a file a modification time of its own, as an editor saving it a minute later would.
void touchLater(const QString& path, int seconds)
{
    // The access time is kept as read. The modification time moves forward with its nanoseconds
    // intact: 1000 s and 5 ns plus 60 gives 1060 s and 5 ns.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    const struct timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + seconds, st.st_mtim.tv_nsec}};
    // AT_FDCWD with flags 0 resolves the path from the working folder and follows a link to its
    // target.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Lists every file below a folder as sorted paths relative to it, so results compare with expected
// lists in any walk order.
QStringList filesBelow(const QString& folder)
{
    QStringList found;
    // Hidden lets the dot-named record file show up, which the interrupted-run test counts on.
    // System adds special entries such as broken links.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

// A library of two albums, mirrored once into "out" with the key "mp3": what each test changes.
struct Library {
    // The temporary folder and all of lib and out go when the Library is destroyed, so each test
    // starts from nothing.
    QTemporaryDir dir;
    QString lib = dir.filePath(QStringLiteral("lib"));
    QString out = dir.filePath(QStringLiteral("out"));
    QString key = QStringLiteral("mp3");
    QString extension = QStringLiteral(".mp3");

    // Three sources in two album folders, and an empty output folder for the first mirror run to
    // fill.
    Library()
    {
        writeFile(lib + QStringLiteral("/A/1.flac"), "one");
        writeFile(lib + QStringLiteral("/A/2.flac"), "two");
        writeFile(lib + QStringLiteral("/B/3.flac"), "three");
        QDir().mkpath(out);
    }

    QString outputOf(const QString& relative) const
    {
        // chopped(5) drops a five-character extension, so relative names are expected to end in
        // ".flac". With extension ".opus", "A/2b.flac" becomes out + "/A/2b.opus".
        return out + QLatin1Char('/') + relative.chopped(5) + extension;
    }

    // One mirror run as a front end makes it: walk, plan, "convert" what is to load, remove.
    struct Run {
        MirrorPlan plan;
        QStringList loaded;  // relative
        QStringList removed; // relative to out
        QStringList warnings;
    };
    // Walks lib anew on every call, so changes made between calls reach the plan. A fresh
    // LibraryMirror per call means runs share state only through the record file in out. The steps
    // run in order: open, plan, write and record and save each output, finish, remove, finish
    // again.
    Run mirror(std::function<bool(const QString&)> interrupt = {})
    {
        QStringList files, relative;
        for (const QString& name : filesBelow(lib)) {
            files << lib + QLatin1Char('/') + name;
            relative << name;
        }
        LibraryMirror mirror(out, key);
        EXPECT_TRUE(mirror.open().ok());
        Run run;
        // files and relative are filled in the same loop, so index i of one names the same song as
        // index i of the other.
        run.plan = mirror.plan({lib}, files, relative);
        // Copied before the loop, so an interrupted run still reports everything the plan meant to
        // load.
        run.loaded = run.plan.loadRelative;
        for (const QString& name : std::as_const(run.plan.loadRelative)) {
            // Returning here skips both finish calls and the removals. The only trace left is what
            // earlier iterations saved.
            if (interrupt && interrupt(name))
                return run; // killed: the record holds what was saved, nothing is removed
            // The content carries the key, so the same song under another key gives other bytes.
            writeFile(outputOf(name), "converted " + name.toUtf8() + key.toUtf8());
            mirror.record(lib + QLatin1Char('/') + name, outputOf(name), MirrorEntry::Kind::Converted, key);
            // Saving after each output makes a kill between two songs leave a record that names
            // the first one.
            EXPECT_TRUE(mirror.manifest().save().ok());
        }
        EXPECT_TRUE(mirror.finish().ok());
        const MirrorRemovals removals = mirror.remove(mirror.removals(), false);
        // remove returns absolute paths. They are made relative to out and sorted so they compare
        // with a case's expected list.
        for (const QString& file : removals.removed)
            run.removed << QDir(out).relativeFilePath(file);
        run.removed.sort();
        run.warnings = removals.warnings;
        // Finished once more after the removals. The third run of each case then expects nothing
        // to load and nothing to remove.
        EXPECT_TRUE(mirror.finish().ok());
        return run;
    }
};

// One parameterised case. change alters the library between the first and second runs, and the
// other fields are what the second run must show. removed is relative to out, and warnings counts
// the warnings from the removals.
struct Case {
    const char* name;
    std::function<void(Library&)> change;
    QStringList loaded;
    int unchanged;
    QStringList removed;
    QStringList outputs; // the output folder afterwards, the record left out
    int warnings = 0;
};

// Turns a brace list of literals into a QStringList, so expectations can be written inline.
QStringList names(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* name : list)
        result << QString::fromUtf8(name);
    return result;
}

class MirrorStates : public ::testing::TestWithParam<Case> {};

TEST_P(MirrorStates, SecondRunDoesWhatChanged)
{
    const Case& c = GetParam();
    Library library;
    const Library::Run first = library.mirror();
    // The first run finds no record and loads every source in sorted order.
    ASSERT_EQ(first.loaded, names({"A/1.flac", "A/2.flac", "B/3.flac"}));
    ASSERT_TRUE(first.removed.isEmpty());

    c.change(library);
    const Library::Run second = library.mirror();
    EXPECT_EQ(second.loaded, c.loaded);
    EXPECT_EQ(second.plan.unchanged, c.unchanged);
    EXPECT_EQ(second.removed, c.removed);
    EXPECT_EQ(second.warnings.size(), c.warnings) << second.warnings.join(QLatin1Char('\n')).toStdString();
    QStringList outputs = filesBelow(library.out);
    // Expected output lists leave the record file out, so it is dropped from the listing before
    // comparing.
    outputs.removeAll(MirrorManifest::fileName());
    EXPECT_EQ(outputs, c.outputs);

    // In step now: a third run does nothing at all.
    const Library::Run third = library.mirror();
    EXPECT_TRUE(third.loaded.isEmpty()) << third.loaded.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(third.removed.isEmpty());
}

const QStringList allOutputs = names({"A/1.mp3", "A/2.mp3", "B/3.mp3"});

// Each case checks that only what changed is reloaded or removed. The last field is set only where
// a warning is expected. For example, "renamed" loads A/2b.flac, keeps the 2 untouched songs, and
// removes the old A/2.mp3.
INSTANTIATE_TEST_SUITE_P(
    Library, MirrorStates,
    ::testing::Values(Case{"unchanged", [](Library&) {}, {}, 3, {}, allOutputs},
                      Case{"touched",
                           [](Library& l) { touchLater(l.lib + QStringLiteral("/A/2.flac"), 60); },
                           names({"A/2.flac"}),
                           2,
                           {},
                           allOutputs},
                      Case{"edited to the same size",
                           [](Library& l) {
                               // Same three bytes, so a size check alone sees nothing new. The
                               // later touch ensures the modification time differs from the
                               // recorded one even if the rewrite fell within the same timestamp.
                               writeFile(l.lib + QStringLiteral("/A/1.flac"), "ONE");
                               touchLater(l.lib + QStringLiteral("/A/1.flac"), 60);
                           },
                           names({"A/1.flac"}),
                           2,
                           {},
                           allOutputs},
                      Case{"renamed",
                           [](Library& l) {
                               // The record still names A/2.flac, so its output becomes the one to
                               // remove, while A/2b.flac is new and loads.
                               QFile::rename(l.lib + QStringLiteral("/A/2.flac"),
                                             l.lib + QStringLiteral("/A/2b.flac"));
                           },
                           names({"A/2b.flac"}), 2, names({"A/2.mp3"}),
                           names({"A/1.mp3", "A/2b.mp3", "B/3.mp3"})},
                      Case{"removed, its folder with it",
                           [](Library& l) { QDir(l.lib + QStringLiteral("/B")).removeRecursively(); },
                           {},
                           2,
                           names({"B/3.mp3"}),
                           names({"A/1.mp3", "A/2.mp3"})},
                      Case{"format changed",
                           [](Library& l) {
                               // Both the key and the extension change. All three songs reload
                               // under new names, and every .mp3 output is removed.
                               l.key = QStringLiteral("opus");
                               l.extension = QStringLiteral(".opus");
                           },
                           names({"A/1.flac", "A/2.flac", "B/3.flac"}), 0, allOutputs,
                           names({"A/1.opus", "A/2.opus", "B/3.opus"})},
                      Case{"options changed, same names",
                           [](Library& l) { l.key = QStringLiteral("mp3 at another rate"); },
                           names({"A/1.flac", "A/2.flac", "B/3.flac"}),
                           0,
                           {},
                           allOutputs},
                      Case{"user files in the output folder stay",
                           [](Library& l) {
                               // Neither file is in the record, so removing the outputs of the two
                               // deleted sources must leave them alone. Only A/2.flac stays
                               // unchanged, which gives the count of 1.
                               writeFile(l.out + QStringLiteral("/A/mine.mp3"), "mine");
                               writeFile(l.out + QStringLiteral("/B/notes.txt"), "notes");
                               QFile::remove(l.lib + QStringLiteral("/A/1.flac"));
                               QFile::remove(l.lib + QStringLiteral("/B/3.flac"));
                           },
                           {},
                           1,
                           names({"A/1.mp3", "B/3.mp3"}),
                           names({"A/2.mp3", "A/mine.mp3", "B/notes.txt"})},
                      Case{"output deleted by hand is made again",
                           [](Library& l) { QFile::remove(l.out + QStringLiteral("/B/3.mp3")); },
                           names({"B/3.flac"}),
                           2,
                           {},
                           allOutputs},
                      Case{"output edited by hand, source gone: kept",
                           [](Library& l) {
                               // The output no longer matches what was recorded, so the removal
                               // keeps it and reports one warning instead.
                               writeFile(l.out + QStringLiteral("/A/1.mp3"), "my own edit of it");
                               QFile::remove(l.lib + QStringLiteral("/A/1.flac"));
                           },
                           {},
                           2,
                           {},
                           allOutputs,
                           1}),
    [](const ::testing::TestParamInfo<Case>& info) {
        // Test names may hold only letters, digits and underscores. Every other character becomes
        // '_', so "removed, its folder with it" gives "removed__its_folder_with_it".
        std::string name;
        for (const char* c = info.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(LibraryMirror, InterruptedRunLeavesARecordTheNextRunTrusts)
{
    Library library;
    // Killed after its first output: the record names that one alone.
    const Library::Run killed =
        library.mirror([](const QString& name) { return name == QLatin1String("A/2.flac"); });
    // Three, because loaded copies the whole plan, not what got converted.
    ASSERT_EQ(killed.loaded.size(), 3);
    // B/3 was planned but never recorded, so deleting its source must not count as a removal.
    QFile::remove(library.lib + QStringLiteral("/B/3.flac"));
    const Library::Run next = library.mirror();
    EXPECT_EQ(next.loaded, names({"A/2.flac"}));
    EXPECT_EQ(next.plan.unchanged, 1);
    // B/3 was never written nor recorded: nothing of it to remove.
    EXPECT_TRUE(next.removed.isEmpty());
    EXPECT_EQ(filesBelow(library.out), names({".wavelorn-mirror.json", "A/1.mp3", "A/2.mp3"}));
}

// The counts shown before a mirror run: companion files beside the songs to convert, less those the
// record holds as copied and unchanged; a changed one counts again, and a folder with nothing to convert
// copies nothing.
TEST(LibraryMirror, CountsTheCompanionFilesARunWouldCopy)
{
    // The patterns match cover.jpg and notes.txt in A. The expected count of 2 leaves out
    // .hidden.txt, and booklet.pdf in B matches no pattern.
    Library library;
    writeFile(library.lib + QStringLiteral("/A/cover.jpg"), "picture");
    writeFile(library.lib + QStringLiteral("/A/notes.txt"), "notes");
    writeFile(library.lib + QStringLiteral("/A/.hidden.txt"), "hidden");
    writeFile(library.lib + QStringLiteral("/B/booklet.pdf"), "pages");
    const QStringList patterns{QStringLiteral("cover.*"), QStringLiteral("*.txt")};
    QStringList files, relative;
    for (const char* name : {"A/1.flac", "A/2.flac", "B/3.flac"}) {
        files << library.lib + QLatin1Char('/') + name;
        relative << name;
    }
    LibraryMirror mirror(library.out, library.key);
    ASSERT_TRUE(mirror.open().ok());
    const MirrorPlan first = mirror.plan({library.lib}, files, relative);
    EXPECT_EQ(mirror.companionsToCopy(first.load, patterns), 2);

    const QString copied = library.out + QStringLiteral("/A/cover.jpg");
    writeFile(copied, "picture");
    // The recorded copy brings the count to 1. Touching the source later makes it count again,
    // giving 2.
    mirror.record(library.lib + QStringLiteral("/A/cover.jpg"), copied, MirrorEntry::Kind::Copied,
                  QStringLiteral("copy"));
    EXPECT_EQ(mirror.companionsToCopy(first.load, patterns), 1);
    touchLater(library.lib + QStringLiteral("/A/cover.jpg"), 60);
    EXPECT_EQ(mirror.companionsToCopy(first.load, patterns), 2);
    // B's folder holds no matching companion, so a load of B alone copies nothing.
    EXPECT_EQ(mirror.companionsToCopy({library.lib + QStringLiteral("/B/3.flac")}, patterns), 0);

    // The copy is recorded under the named folder, as its songs are: once its source goes, so does it.
    ASSERT_TRUE(mirror.finish().ok());
    QFile::remove(library.lib + QStringLiteral("/A/cover.jpg"));
    // A second mirror reads only the record that finish wrote.
    LibraryMirror next(library.out, library.key);
    ASSERT_TRUE(next.open().ok());
    (void)next.plan({library.lib}, files, relative);
    QStringList removed;
    for (const MirrorEntry& entry : next.removals())
        removed << next.outputPath(entry);
    EXPECT_EQ(removed, QStringList{copied});
}

// A record is outside input like any file: whatever it names, nothing outside the output folder goes.
TEST(LibraryMirror, RemovesNothingOutsideTheOutputFolder)
{
    Library library;
    library.mirror();
    const QString outside = library.dir.filePath(QStringLiteral("precious.mp3"));
    writeFile(outside, "precious");
    writeFile(library.dir.filePath(QStringLiteral("elsewhere/B/3.mp3")), "also precious");

    // The record edited to point out of the folder, and a folder of it replaced by a link out.
    QFile record(library.out + QLatin1Char('/') + MirrorManifest::fileName());
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    QByteArray text = record.readAll();
    record.close();
    // The edit assumes the record holds output names as quoted relative strings. One becomes a
    // climb out of the folder, and the other becomes an absolute path outside it.
    text.replace("\"A/1.mp3\"", "\"../precious.mp3\"");
    text.replace("\"A/2.mp3\"", "\"" + outside.toUtf8() + "\"");
    writeFile(record.fileName(), text);
    QDir(library.out + QStringLiteral("/B")).removeRecursively();
    ASSERT_TRUE(
        QFile::link(library.dir.filePath(QStringLiteral("elsewhere/B")), library.out + QStringLiteral("/B")));

    // The old sources are deleted, so all three records become candidates for removal. Each points
    // outside out, and each gives one of the three expected warnings.
    QDir(library.lib).removeRecursively();
    // A library that is empty is treated as not mounted and removes nothing (see the next test).
    // This file keeps the removals from being skipped for that reason.
    writeFile(library.lib + QStringLiteral("/C/other.flac"), "keeps the folder from looking unmounted");
    const Library::Run run = library.mirror();
    EXPECT_TRUE(run.removed.isEmpty()) << run.removed.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(run.warnings.size(), 3);
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFile::exists(library.dir.filePath(QStringLiteral("elsewhere/B/3.mp3"))));
}

TEST(LibraryMirror, EmptySourceFolderOrUnreadableRecordRemovesNothing)
{
    {
        // A disk that is not mounted shows an empty folder.
        Library library;
        library.mirror();
        QDir(library.lib).removeRecursively();
        // An empty but present folder: the plan warns once, and out still holds the record and
        // three outputs, which makes four files.
        QDir().mkpath(library.lib);
        const Library::Run run = library.mirror();
        EXPECT_TRUE(run.removed.isEmpty());
        EXPECT_EQ(run.plan.warnings.size(), 1);
        EXPECT_EQ(filesBelow(library.out).size(), 4);
    }
    {
        Library library;
        library.mirror();
        // A record that cannot be parsed makes open fail. The plan still loads the one source it
        // is given, but knows no song that has gone, so the deleted A/1.flac removes nothing.
        writeFile(library.out + QLatin1Char('/') + MirrorManifest::fileName(), "{ not json");
        QFile::remove(library.lib + QStringLiteral("/A/1.flac"));
        LibraryMirror mirror(library.out, library.key);
        EXPECT_FALSE(mirror.open().ok());
        const MirrorPlan plan = mirror.plan({library.lib}, {library.lib + QStringLiteral("/A/2.flac")},
                                            {QStringLiteral("A/2.flac")});
        EXPECT_EQ(plan.load.size(), 1);
        EXPECT_TRUE(plan.gone.isEmpty());
        EXPECT_TRUE(mirror.removals().isEmpty());
    }
}

// A library whose names are not UTF-8 comes back from the record byte for byte.
TEST(MirrorManifest, KeepsNamesThatAreNotText)
{
    QTemporaryDir dir;
    // The name holds the byte 0xE9 on its own, which is not valid UTF-8. The round trip must keep
    // that byte.
    const QString source = filenames::fromBytes("caf\xe9.flac");
    MirrorManifest manifest(dir.path());
    MirrorEntry entry;
    entry.root = dir.path();
    entry.source = source;
    entry.sourceStamp = {3, 1'700'000'000'123'456'789};
    entry.output = filenames::fromBytes("out/caf\xe9.mp3");
    entry.outputStamp = {5, 42};
    entry.key = QStringLiteral("k");
    entry.kind = MirrorEntry::Kind::Copied;
    manifest.record(entry);
    ASSERT_TRUE(manifest.save().ok());
    MirrorManifest back(dir.path());
    ASSERT_TRUE(back.load().ok());
    ASSERT_EQ(back.entries().size(), 1);
    // The whole entry is compared, so every field, including both stamps and the kind, must come
    // back as saved.
    EXPECT_EQ(back.entries().first(), entry);
}

} // namespace
