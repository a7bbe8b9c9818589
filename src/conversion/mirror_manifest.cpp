// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/mirror_manifest.h"

#include "support/file_names.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavelorn {

namespace {

// load rejects any record whose "version" differs, and reports it as not written by this program.
constexpr int manifestVersion = 1;

// JSON holds text; a name whose bytes are not UTF-8 goes under a second key as its bytes in base64,
// so that it comes back byte for byte.
void putName(QJsonObject& object, const QString& key, const QString& name)
{
    // When the bytes decode back to the same text, the name is stored as plain text. Otherwise it
    // goes under "<key>Bytes", e.g. "sourceBytes", as base64.
    const QByteArray bytes = filenames::toBytes(name);
    if (QString::fromUtf8(bytes) == name)
        object.insert(key, name);
    else
        object.insert(key + QStringLiteral("Bytes"), QString::fromLatin1(bytes.toBase64()));
}

QString takeName(const QJsonObject& object, const QString& key)
{
    // The byte form wins when both are present. A missing key gives an empty name, which for
    // "image" means none.
    const QJsonValue bytes = object.value(key + QStringLiteral("Bytes"));
    if (bytes.isString())
        return filenames::fromBytes(QByteArray::fromBase64(bytes.toString().toLatin1()).toStdString());
    return object.value(key).toString();
}

void putStamp(QJsonObject& object, const QString& prefix, const FileStamp& stamp)
{
    // Each stamp becomes two keys, e.g. "sourceSize" and "sourceModifiedNs".
    object.insert(prefix + QStringLiteral("Size"), qint64(stamp.size));
    object.insert(prefix + QStringLiteral("ModifiedNs"), qint64(stamp.modifiedNs));
}

FileStamp takeStamp(const QJsonObject& object, const QString& prefix)
{
    FileStamp stamp;
    // A missing size reads as -1 and a missing time as 0.
    stamp.size = object.value(prefix + QStringLiteral("Size")).toInteger(-1);
    stamp.modifiedNs = object.value(prefix + QStringLiteral("ModifiedNs")).toInteger(0);
    return stamp;
}

QJsonObject entryJson(const MirrorEntry& e)
{
    QJsonObject o;
    putName(o, QStringLiteral("root"), e.root);
    putName(o, QStringLiteral("source"), e.source);
    putStamp(o, QStringLiteral("source"), e.sourceStamp);
    // The image and its stamp are written only for a track of an album image.
    if (!e.image.isEmpty()) {
        putName(o, QStringLiteral("image"), e.image);
        putStamp(o, QStringLiteral("image"), e.imageStamp);
    }
    putName(o, QStringLiteral("output"), e.output);
    putStamp(o, QStringLiteral("output"), e.outputStamp);
    o.insert(QStringLiteral("key"), e.key);
    o.insert(QStringLiteral("kind"),
             e.kind == MirrorEntry::Kind::Copied ? QStringLiteral("copied") : QStringLiteral("converted"));
    return o;
}

MirrorEntry entryFromJson(const QJsonObject& o)
{
    MirrorEntry e;
    e.root = takeName(o, QStringLiteral("root"));
    e.source = takeName(o, QStringLiteral("source"));
    e.sourceStamp = takeStamp(o, QStringLiteral("source"));
    e.image = takeName(o, QStringLiteral("image"));
    if (!e.image.isEmpty())
        e.imageStamp = takeStamp(o, QStringLiteral("image"));
    e.output = takeName(o, QStringLiteral("output"));
    e.outputStamp = takeStamp(o, QStringLiteral("output"));
    e.key = o.value(QStringLiteral("key")).toString();
    // Any kind other than "copied", including a missing one, reads as Converted.
    e.kind = o.value(QStringLiteral("kind")).toString() == QLatin1String("copied")
                 ? MirrorEntry::Kind::Copied
                 : MirrorEntry::Kind::Converted;
    return e;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes all of `bytes` to a new file that replaces `target` only once it is complete and on the disk.
Status writeReplacing(const QString& target, const QByteArray& bytes)
{
    // The temporary file sits beside the target, so the rename stays on one file system and
    // replaces the target in a single step.
    const QByteArray temporary = filenames::toBytes(target) + ".new";
    // O_TRUNC discards whatever a killed earlier write left in the temporary file.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return Failure{systemError(errno)};
    qsizetype done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked. The loop resumes after the last byte written and
        // retries after a signal.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(temporary.constData());
            return Failure{systemError(error)};
        }
        done += n;
    }
    // fsync comes before the rename, so the old record is replaced only by one already on the
    // disk. On any failure the temporary file goes and the old record stays.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return Failure{systemError(error)};
    }
    if (::rename(temporary.constData(), filenames::toBytes(target).constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return Failure{systemError(error)};
    }
    return {};
}

} // namespace

FileStamp fileStamp(const QString& path, bool followLinks)
{
    struct stat st {};
    const QByteArray bytes = filenames::toBytes(path);
    // With followLinks false, a symbolic link itself is examined and, not being a regular file,
    // gives the default stamp.
    const int result = followLinks ? ::stat(bytes.constData(), &st) : ::lstat(bytes.constData(), &st);
    if (result != 0 || !S_ISREG(st.st_mode))
        return {};
    // Seconds and nanoseconds are combined: 1 s and 5 ns give 1000000005.
    return {int64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool isGone(const QString& path)
{
    struct stat st {};
    // lstat is used, so a dangling link still counts as present.
    if (::lstat(filenames::toBytes(path).constData(), &st) == 0)
        return false;
    // Only "no such file" and "not a folder" mean gone. Any other error, such as a denied
    // permission, counts as present, so nothing is dropped because of it.
    return errno == ENOENT || errno == ENOTDIR;
}

MirrorManifest::MirrorManifest(QString outputFolder) : m_outputFolder(std::move(outputFolder))
{
    // Trailing slashes are dropped, but "/" alone is kept: "/out//" becomes "/out".
    while (m_outputFolder.size() > 1 && m_outputFolder.endsWith(QLatin1Char('/')))
        m_outputFolder.chop(1);
}

QString MirrorManifest::fileName()
{
    return QStringLiteral(".wavelorn-mirror.json");
}

QString MirrorManifest::path() const
{
    return m_outputFolder + QLatin1Char('/') + fileName();
}

Status MirrorManifest::load()
{
    // Cleared first, so any failure below leaves an empty record.
    m_entries.clear();
    std::FILE* file = std::fopen(filenames::toStd(path()).c_str(), "rb");
    if (!file) {
        // A missing record (a first run) is success with no entries.
        if (errno == ENOENT)
            return {};
        return Failure{filenames::forDisplay(path()) + QStringLiteral(": ") + systemError(errno)};
    }
    QByteArray bytes;
    char buffer[65536];
    size_t got = 0;
    // Read in 64 KiB chunks until end of file or an error, which ferror then tells apart.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, qsizetype(got));
    const bool failed = std::ferror(file);
    std::fclose(file);
    if (failed)
        return Failure{filenames::forDisplay(path()) + QStringLiteral(": cannot be read")};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    const QJsonObject top = document.object();
    // toInt gives 0 for a missing version, so a missing version fails the check too.
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        top.value(QStringLiteral("version")).toInt() != manifestVersion)
        return Failure{filenames::forDisplay(path()) + QStringLiteral(": not a record this program wrote")};
    for (const QJsonValue& value : top.value(QStringLiteral("entries")).toArray()) {
        MirrorEntry entry = entryFromJson(value.toObject());
        // Entries without a source or an output name are dropped.
        if (!entry.source.isEmpty() && !entry.output.isEmpty())
            m_entries << std::move(entry);
    }
    return {};
}

Status MirrorManifest::save() const
{
    QJsonArray entries;
    for (const MirrorEntry& entry : m_entries)
        entries.append(entryJson(entry));
    const QJsonObject top{{QStringLiteral("version"), manifestVersion}, {QStringLiteral("entries"), entries}};
    // Written compact, through writeReplacing, so a killed run leaves either the old record or the
    // new one.
    const Status written = writeReplacing(path(), QJsonDocument(top).toJson(QJsonDocument::Compact));
    if (!written)
        return Failure{filenames::forDisplay(path()) + QStringLiteral(": ") + written.error()};
    return {};
}

void MirrorManifest::record(const MirrorEntry& entry)
{
    // Keeps one entry per output name: an entry for the same output is replaced and the new one
    // moves to the end. This is why callers copy entries before recording while they iterate.
    forget(entry.output);
    m_entries << entry;
}

void MirrorManifest::forget(const QString& output)
{
    m_entries.removeIf([&](const MirrorEntry& e) { return e.output == output; });
}

QString MirrorManifest::outputPath(const MirrorEntry& entry) const
{
    const QString& name = entry.output;
    // Absolute names, empty parts, "." and ".." are refused. For example, "a/../x" and "a//b" both
    // give empty, so the joined path never climbs out of the folder by its text. Links are not
    // checked here.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return {};
    for (const QString& part : name.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return {};
    return m_outputFolder + QLatin1Char('/') + name;
}

QString MirrorManifest::relativeOutput(const QString& path) const
{
    const QString clean = filenames::absolute(path);
    const QString folder = filenames::absolute(m_outputFolder) + QLatin1Char('/');
    // Only paths strictly inside the folder give a name: with folder "/out", "/out/a/b.mp3" gives
    // "a/b.mp3", and "/out" itself gives empty.
    if (!clean.startsWith(folder) || clean.size() == folder.size())
        return {};
    return clean.mid(folder.size());
}

} // namespace wavelorn
