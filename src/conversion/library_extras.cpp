// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/library_extras.h"

#include "engine/output/output_file.h"
#include "profiles/format.h"
#include "support/file_names.h"
#include "support/translation.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavelorn {

// Plans and writes the files placed beside converted songs: companion files whose names match the
// extras patterns, a cover.jpg drawn from a song's embedded picture, and m3u8 playlists for the
// run or for each output folder. The plan functions only list ExtraFile entries built from the
// placed songs; planCovers takes the companions already planned, so that a copied cover.* or
// folder.* keeps it from adding one. performExtra then carries out one entry: it refuses
// destinations outside the output folder, decides whether an existing file is kept, and writes
// through writeAtomically, so a destination is replaced whole.
QStringList defaultExtrasPatterns()
{
    return {QStringLiteral("cover.*"), QStringLiteral("folder.*"), QStringLiteral("front.*"),
            QStringLiteral("*.pdf"),   QStringLiteral("*.lrc"),    QStringLiteral("*.txt"),
            QStringLiteral("*.log"),   QStringLiteral("*.cue")};
}

namespace {

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A path with no slash, or with only a leading one, yields "/": "/music/a.flac" gives
    // "/music", "/a.flac" gives "/".
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString nameOf(const QString& path)
{
    // Everything after the last slash, or the whole text when there is none.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString inFolder(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

std::optional<struct timespec> modifiedTime(const QString& path)
{
    // Modification time with nanoseconds, or nothing when stat fails, as for a file that does not
    // exist.
    struct stat st {};
    if (::stat(filenames::toBytes(path).constData(), &st) != 0)
        return std::nullopt;
    return st.st_mtim;
}

bool notOlder(const struct timespec& a, const struct timespec& b)
{
    // Seconds decide first, equal seconds fall to nanoseconds, and equal times count as not older.
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec >= b.tv_nsec;
}

bool isInside(const QString& path, const QString& folder)
{
    // The added slash keeps "/music2/x" from counting as inside "/music"; the root needs its own
    // case, and "/" itself is not inside it.
    return folder == QStringLiteral("/") ? path.startsWith(folder) && path.size() > 1
                                         : path.startsWith(folder + QLatin1Char('/'));
}

// A name from the library or a pattern must not lead out of the output folder, neither by its text
// nor through a link inside the folder that points elsewhere.
bool insideOutputFolder(const QString& destination, const QString& outputFolder)
{
    const QString out = filenames::absolute(outputFolder);
    const QString dest = filenames::absolute(destination);
    // First the text: the absolute destination must start with the absolute output folder.
    if (out.isEmpty() || !isInside(dest, out))
        return false;
    const QString realOut = filenames::canonical(out);
    if (realOut.isEmpty())
        return false;
    QString folder = folderOf(dest);
    // The destination's folders may not exist yet, so the nearest existing ancestor, never above
    // the output folder, stands in for them. Example: with out "/o", destination "/o/a/b/c.jpg",
    // "/o/a" a link elsewhere and "/o/a/b" missing, the walk stops at "/o/a", whose canonical path
    // lies outside "/o", so the answer is false.
    while (!filenames::exists(folder) && folder.size() > out.size())
        folder = folderOf(folder);
    const QString realFolder = filenames::canonical(folder);
    // An empty canonical path, from a folder that cannot be resolved, passes neither test.
    return realFolder == realOut || isInside(realFolder, realOut);
}

bool isCoverName(const QString& fileName)
{
    static const QStringList covers{QStringLiteral("cover.*"), QStringLiteral("folder.*")};
    return matchesExtrasPattern(fileName, covers);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A hidden temporary file beside `destination`, filled by `fill`, flushed, dated and renamed over the
// destination; removed on any failure, so the destination is replaced whole or not at all.
template <typename Fill>
Status writeAtomically(const QString& destination, Fill fill, const std::optional<struct timespec>& modified)
{
    const QString folder = folderOf(destination);
    if (!filenames::makeFolders(folder))
        return Failure{Translate(QStringLiteral("Cannot create the output folder")) + QStringLiteral(" \"") +
                       filenames::forDisplay(folder) + QLatin1Char('"')};
    engine::output::TemporaryFile temp;
    std::string error;
    // The temporary file sits in the destination's own folder, so the rename stays on one file
    // system and swaps the name in one step.
    if (!temp.create(filenames::toStd(folder), ".part", error))
        return Failure{QString::fromStdString(error)};
    if (const Status filled = fill(temp.fd()); !filled)
        return filled;
    // The data is flushed to disk before the rename, so the destination name never refers to
    // contents that exist only in memory.
    if (::fsync(temp.fd()) != 0)
        return Failure{systemError(errno)};
    if (modified) {
        // UTIME_OMIT leaves the access time alone while the modification time becomes the given
        // one; a failure to set it is not reported.
        const struct timespec times[2] = {{0, UTIME_OMIT}, *modified};
        ::futimens(temp.fd(), times);
    }
    if (::rename(temp.path().c_str(), filenames::toBytes(destination).constData()) != 0)
        return Failure{systemError(errno)};
    // Only after the rename has succeeded is the temporary file kept; each earlier return leaves
    // it to be removed.
    temp.keep();
    return {};
}

Status writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // Writes may be partial, so the loop advances by what each call took; EINTR retries, and a
        // write of zero bytes is reported as ENOSPC instead of looping forever.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Failure{systemError(n < 0 ? errno : ENOSPC)};
        data += n;
        size -= static_cast<size_t>(n);
    }
    return {};
}

Status copyAtomically(const QString& source, const QString& destination)
{
    // The source's descriptor is closed after the copy whatever its outcome, and its modification
    // time goes onto the copy, which lets skipExisting recognise a file copied on an earlier run.
    const int in = ::open(filenames::toBytes(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return Failure{systemError(errno)};
    const Status copied = writeAtomically(
        destination,
        [in](int out) -> Status {
            char buffer[1 << 16];
            for (;;) {
                const ssize_t n = ::read(in, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return Failure{systemError(errno)};
                if (n == 0)
                    return {};
                if (Status written = writeAll(out, buffer, static_cast<size_t>(n)); !written)
                    return written;
            }
        },
        modifiedTime(source));
    ::close(in);
    return copied;
}

Status bytesAtomically(const QByteArray& bytes, const QString& destination)
{
    // No time is passed, so the written file carries the time of writing.
    return writeAtomically(
        destination,
        [&bytes](int out) { return writeAll(out, bytes.constData(), static_cast<size_t>(bytes.size())); },
        std::nullopt);
}

// The whole of a small file; nothing when it cannot be read.
std::optional<QByteArray> fileBytes(const QString& path)
{
    const int fd = ::open(filenames::toBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[1 << 16];
    ssize_t n = 0;
    // The loop goes on while data arrives or a read is interrupted, and ends at end of file (n is
    // 0) or at another error (n below 0).
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            bytes.append(buffer, n);
    ::close(fd);
    if (n < 0)
        return std::nullopt;
    return bytes;
}

// The picture as JPEG bytes at most `maxSide` pixels on its long side (0: any size); nothing when
// the picture cannot be read.
std::optional<QByteArray> jpegBytes(const Picture& picture, int maxSide)
{
    const bool jpeg = picture.mimeType.compare(QLatin1String("image/jpeg"), Qt::CaseInsensitive) == 0 ||
                      picture.mimeType.compare(QLatin1String("image/jpg"), Qt::CaseInsensitive) == 0;
    QImage image;
    // The picture is decoded even when it will be passed through unchanged, so unreadable data
    // gives nothing instead of a broken cover.
    if (!image.loadFromData(picture.data))
        return std::nullopt;
    const bool larger = maxSide > 0 && std::max(image.width(), image.height()) > maxSide;
    // A JPEG within the size limit is returned byte for byte; anything else is re-encoded.
    if (jpeg && !larger)
        return picture.data;
    // Fits the picture into a maxSide square and keeps its shape: 4000x2000 with maxSide 1000
    // becomes 1000x500.
    if (larger)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    // Converted to RGB without alpha before encoding at quality 90.
    if (!writer.write(image.convertToFormat(QImage::Format_RGB888)))
        return std::nullopt;
    return bytes;
}

// The encoder's name as the codec a decoder reports ("libmp3lame" is "mp3").
QString codecOfEncoder(const QString& encoder)
{
    QString codec = encoder.trimmed().toLower();
    static const QHash<QString, QString> named{{QStringLiteral("libmp3lame"), QStringLiteral("mp3")},
                                               {QStringLiteral("libshine"), QStringLiteral("mp3")},
                                               {QStringLiteral("libfdk_aac"), QStringLiteral("aac")},
                                               {QStringLiteral("aac_at"), QStringLiteral("aac")}};
    if (const auto it = named.constFind(codec); it != named.constEnd())
        return it.value();
    // Encoders missing from the table lose a "lib" prefix: "libopus" gives "opus", and "flac"
    // stays "flac".
    if (codec.startsWith(QLatin1String("lib")))
        codec = codec.mid(3);
    return codec;
}

bool lossyEncoder(const QString& codec)
{
    // Only the listed lossless codecs return false, so any codec not named here counts as lossy.
    return !(codec == QLatin1String("flac") || codec == QLatin1String("alac") ||
             codec.startsWith(QLatin1String("pcm_")) || codec == QLatin1String("wavpack") ||
             codec == QLatin1String("tta"));
}

// One line of a playlist: no line break of a tag can start a line of its own.
QByteArray playlistText(const QString& text)
{
    QString line = filenames::forDisplay(text);
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line.toUtf8();
}

QByteArray playlistOf(const QList<const PlacedSong*>& songs, const QString& folder)
{
    // An extended M3U list: per song an #EXTINF line with length and shown name, then the path
    // relative to the list's folder.
    QByteArray text = "#EXTM3U\n";
    const QDir base(folder);
    for (const PlacedSong* song : songs) {
        QString relative = base.relativeFilePath(song->output);
        // The skipped song loses its #EXTINF line as well, so each info line stays paired with its
        // path.
        if (relative.contains(QLatin1Char('\n')) || relative.contains(QLatin1Char('\r')))
            continue; // such a name cannot stand on a line of its own
        // A leading "#" would read as a comment line, so "#1.mp3" is written "./#1.mp3".
        if (relative.startsWith(QLatin1Char('#')))
            relative.prepend(QStringLiteral("./"));
        // Whole seconds rounded half up: 2499999 µs gives 2 and 2500000 µs gives 3; an unknown
        // length is written as -1.
        const int64_t seconds = song->lengthUs > 0 ? (song->lengthUs + 500000) / 1000000 : -1;
        QString shown = song->title.trimmed();
        // Without a title the file name shows without its last extension; a non-empty artist goes
        // before it as "Artist - Title".
        if (shown.isEmpty())
            shown = QFileInfo(nameOf(song->output)).completeBaseName();
        if (!song->artist.trimmed().isEmpty())
            shown = song->artist.trimmed() + QStringLiteral(" - ") + shown;
        text += "#EXTINF:" + QByteArray::number(static_cast<qlonglong>(seconds)) + ',' + playlistText(shown) +
                '\n';
        // The name as the file system holds it, so that the entry finds the file whatever its bytes.
        text += filenames::toBytes(relative) + '\n';
    }
    return text;
}

} // namespace

QStringList parseExtrasPatterns(const QString& text)
{
    QStringList patterns;
    // Splits on commas, trims, and keeps the first of any duplicates in order: "cover.*,
    // *.pdf,,cover.*" gives cover.* and *.pdf.
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (const QString pattern = part.trimmed(); !pattern.isEmpty() && !patterns.contains(pattern))
            patterns << pattern;
    return patterns;
}

QString extrasPatternText(const QStringList& patterns)
{
    // Joined with ", " so that parseExtrasPatterns reads back the same list.
    return patterns.join(QStringLiteral(", "));
}

bool matchesExtrasPattern(const QString& fileName, const QStringList& patterns)
{
    for (const QString& pattern : patterns) {
        // Each wildcard must match the whole file name, ignoring case; a pattern that gives no
        // valid expression matches nothing.
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                    QRegularExpression::CaseInsensitiveOption);
        if (re.isValid() && re.match(fileName).hasMatch())
            return true;
    }
    return false;
}

bool losesMore(const SourceSound& source, const Format& target)
{
    // True only when a lossy source goes to a lossy audio codec that either is the source's own
    // codec or asks for a higher bit rate than the source has.
    if (!source.Lossy || !target.isAudio())
        return false;
    const QString codec = codecOfEncoder(target.AudioCodecName);
    if (codec.isEmpty() || !lossyEncoder(codec))
        return false;
    if (codec == source.Codec.trimmed().toLower())
        return true;
    bool ok = false;
    const qlonglong targetRate = target.AudioBitRate.trimmed().toLongLong(&ok);
    // The format's bit rate must parse as a whole number, so a text such as "192k" leaves only the
    // same-codec case; an unknown source rate of 0 also gives false.
    return ok && targetRate > 0 && source.BitRate > 0 && source.BitRate < targetRate;
}

QString lossyCopyPath(const QString& output, const QString& source)
{
    const QString sourceName = nameOf(source);
    const qsizetype sourceDot = sourceName.lastIndexOf(QLatin1Char('.'));
    const QString extension = sourceDot > 0 ? sourceName.mid(sourceDot) : QString();
    const QString outputName = nameOf(output);
    const qsizetype outputDot = outputName.lastIndexOf(QLatin1Char('.'));
    // The output path with its extension swapped for the source's: "/o/Song.ogg" and "/m/Song.mp3"
    // give "/o/Song.mp3". A dot that starts a name is no extension, and a source without one
    // leaves the output without one.
    const QString base =
        outputDot > 0 ? output.left(output.size() - (outputName.size() - outputDot)) : output;
    return base + extension;
}

QStringList companionNames(const QString& folder, const QStringList& patterns)
{
    QStringList names;
    std::error_code error;
    // Errors end the scan quietly: an unreadable folder yields no names, and a failed step keeps
    // the names found so far.
    for (std::filesystem::directory_iterator it(filenames::toPath(folder), error), end; !error && it != end;
         it.increment(error)) {
        std::error_code typeError;
        // Entries that are not regular files once links are followed, such as folders, are
        // skipped, as is any entry whose type cannot be read.
        if (!it->is_regular_file(typeError))
            continue;
        const QString name = filenames::fromPath(it->path().filename());
        // Hidden files are no part of an album, and our own temporary files are among them.
        if (!name.startsWith(QLatin1Char('.')) && matchesExtrasPattern(name, patterns))
            names << name;
    }
    // Sorted so that plans come out in the same order on each run.
    std::sort(names.begin(), names.end());
    return names;
}

QList<ExtraFile> planCompanions(const QList<PlacedSong>& songs, const QStringList& patterns,
                                const QSet<QString>& listSources)
{
    QList<ExtraFile> planned;
    QSet<QString> seenFolders, destinations;
    // Each source folder is scanned once, for its first song with an output, and its companions go
    // only to that song's output folder.
    for (const PlacedSong& song : songs) {
        const QString sourceFolder = folderOf(song.source);
        if (song.output.isEmpty() || seenFolders.contains(sourceFolder))
            continue;
        seenFolders.insert(sourceFolder);
        const QString destinationFolder = folderOf(song.output);
        for (const QString& name : companionNames(sourceFolder, patterns)) {
            // A file the run itself converts from that folder is not copied as a companion.
            if (listSources.contains(inFolder(sourceFolder, name)))
                continue;
            const QString destination = inFolder(destinationFolder, name);
            // Folders whose songs share an output folder share its names too: the first one's file stays.
            if (destinations.contains(destination))
                continue;
            destinations.insert(destination);
            planned.append({ExtraKind::Companion, inFolder(sourceFolder, name), destination, -1, {}});
        }
    }
    return planned;
}

QList<ExtraFile> planCovers(const QList<PlacedSong>& songs, const QList<ExtraFile>& planned)
{
    QSet<QString> covered;
    // Output folders that already receive a cover.* or folder.* companion need no extracted cover.
    for (const ExtraFile& file : planned)
        if (isCoverName(nameOf(file.destination)))
            covered.insert(folderOf(file.destination));
    QList<ExtraFile> covers;
    QSet<QString> looked;
    for (const PlacedSong& song : songs) {
        const QString folder = folderOf(song.output);
        if (song.output.isEmpty() || covered.contains(folder))
            continue;
        if (!looked.contains(folder)) {
            looked.insert(folder);
            std::error_code error;
            // One scan per output folder: any entry named cover.* or folder.*, of any type, counts
            // as a cover already there.
            for (std::filesystem::directory_iterator it(filenames::toPath(folder), error), end;
                 !error && it != end; it.increment(error))
                if (isCoverName(filenames::fromPath(it->path().filename()))) {
                    covered.insert(folder);
                    break;
                }
            if (covered.contains(folder))
                continue;
        }
        // A song without readable embedded art leaves the folder open, so the next song of the
        // same folder is tried; performExtra reads the picture again when it writes the cover.
        if (!readCoverArt(song.source))
            continue;
        covered.insert(folder);
        covers.append({ExtraKind::Cover, song.source, inFolder(folder, QStringLiteral("cover.jpg")), -1, {}});
    }
    return covers;
}

QList<ExtraFile> planPlaylists(const QList<PlacedSong>& songs, PlaylistMode mode, const QString& outputFolder)
{
    QList<ExtraFile> playlists;
    if (mode == PlaylistMode::Off || songs.isEmpty())
        return playlists;
    // One playlist.m3u8 in the output folder lists every song that has an output, in song order,
    // with paths relative to that folder.
    if (mode == PlaylistMode::Run) {
        QList<const PlacedSong*> all;
        for (const PlacedSong& song : songs)
            if (!song.output.isEmpty())
                all << &song;
        playlists.append({ExtraKind::Playlist,
                          {},
                          inFolder(outputFolder, QStringLiteral("playlist.m3u8")),
                          -1,
                          playlistOf(all, outputFolder)});
        return playlists;
    }
    QStringList folders;
    QHash<QString, QList<const PlacedSong*>> byFolder;
    for (const PlacedSong& song : songs) {
        if (song.output.isEmpty())
            continue;
        const QString folder = folderOf(song.output);
        // Folders keep the order in which their first song appears, and songs keep their order
        // within each folder.
        if (!byFolder.contains(folder))
            folders << folder;
        byFolder[folder] << &song;
    }
    for (const QString& folder : std::as_const(folders)) {
        // Named after the folder, so songs in "/o/Album" get "/o/Album/Album.m3u8"; an empty name,
        // as from a folder ending in a slash, also falls back to playlist.m3u8.
        QString name = nameOf(folder) + QStringLiteral(".m3u8");
        // The name of a folder may fill the longest name a file system takes; the extension then has no room.
        if (nameOf(folder).isEmpty() || filenames::toBytes(name).size() > 255)
            name = QStringLiteral("playlist.m3u8");
        playlists.append({ExtraKind::Playlist,
                          {},
                          inFolder(folder, name),
                          -1,
                          playlistOf(byFolder.value(folder), folder)});
    }
    return playlists;
}

Picture scaledPicture(const Picture& picture, int maxSide)
{
    // The original comes back unless the picture decodes, is larger than maxSide on its long side
    // and re-encodes; only then does it become a smaller JPEG.
    if (maxSide <= 0)
        return picture;
    QImage image;
    if (!image.loadFromData(picture.data) || std::max(image.width(), image.height()) <= maxSide)
        return picture;
    const std::optional<QByteArray> bytes = jpegBytes(picture, maxSide);
    if (!bytes)
        return picture;
    Picture scaled = picture;
    scaled.mimeType = QStringLiteral("image/jpeg");
    scaled.data = *bytes;
    return scaled;
}

ExtraResult performExtra(const ExtraFile& file, const ExtrasRules& rules)
{
    // Every result starts as Failed, so each early return that sets no other outcome reports a
    // failure with its error.
    ExtraResult result{file, ExtraOutcome::Failed, {}};
    if (!insideOutputFolder(file.destination, rules.outputFolder)) {
        result.error = Translate(QStringLiteral("The file would lie outside the output folder"));
        return result;
    }
    const bool exists = filenames::exists(file.destination);
    Status written;
    switch (file.kind) {
    case ExtraKind::Companion:
    case ExtraKind::LossyCopy: {
        // noClobber keeps any existing file; a destination that is the source file itself is kept
        // as well, so it is never copied onto itself.
        if (exists && (rules.noClobber || engine::output::sameFile(filenames::toStd(file.source),
                                                                   filenames::toStd(file.destination)))) {
            result.outcome = ExtraOutcome::Kept;
            return result;
        }
        const std::optional<struct timespec> sourceTime = modifiedTime(file.source);
        const std::optional<struct timespec> destinationTime = modifiedTime(file.destination);
        // With skipExisting, a destination at least as new as its source is kept; since copies
        // carry their source's time, a copy from an earlier run that has not changed since is
        // kept. When either time is unknown, the file is copied.
        if (exists && rules.skipExisting && sourceTime && destinationTime &&
            notOlder(*destinationTime, *sourceTime)) {
            result.outcome = ExtraOutcome::Kept;
            return result;
        }
        written = copyAtomically(file.source, file.destination);
        break;
    }
    case ExtraKind::Cover: {
        if (exists) {
            result.outcome = ExtraOutcome::Kept;
            return result;
        }
        const std::optional<Picture> picture = readCoverArt(file.source);
        // The picture is read from the song again and sized to coverSize; a song whose art can no
        // longer be read fails here.
        const std::optional<QByteArray> bytes = picture ? jpegBytes(*picture, rules.coverSize) : std::nullopt;
        if (!bytes) {
            result.error = Translate(QStringLiteral("The picture cannot be read"));
            return result;
        }
        written = bytesAtomically(*bytes, file.destination);
        break;
    }
    case ExtraKind::Playlist: {
        if (exists && rules.noClobber) {
            result.outcome = ExtraOutcome::Kept;
            return result;
        }
        // A list that has not changed stays as it is, with its date.
        if (exists && fileBytes(file.destination) == file.content) {
            result.outcome = ExtraOutcome::Kept;
            return result;
        }
        written = bytesAtomically(file.content, file.destination);
        break;
    }
    }
    // A failed write passes on its error text, and writeAtomically leaves the destination as it
    // was.
    if (!written) {
        result.error = written.error();
        return result;
    }
    result.outcome = ExtraOutcome::Written;
    return result;
}

} // namespace wavelorn
