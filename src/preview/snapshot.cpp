// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview/snapshot.h"

#include "engine/probe/decoder.h"
#include "support/file_names.h"
#include "support/timetext.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

#include <fstream>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace wavelorn {

std::optional<SnapshotFormat> snapshotFormatFor(const QString& fileName)
{
    // The suffix is what follows the last dot, lowercased, so "Shot.JPG" gives Jpeg and a name
    // without a dot gives nothing.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return SnapshotFormat::Jpeg;
    if (suffix == QLatin1String("bmp"))
        return SnapshotFormat::Bmp;
    return std::nullopt;
}

QString SnapshotNames::nextPath(const QString& folder, const QString& title, SnapshotFormat format) const
{
    const bool jpeg = format == SnapshotFormat::Jpeg;
    QString path = folder;
    // A slash is added only when missing, and an empty folder leaves a bare file name: folder
    // "/shots", title "clip" and JPEG counter 3 give "/shots/clip_3.jpg".
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + title + QLatin1Char('_') + QString::number(jpeg ? m_jpeg : m_bmp) +
           (jpeg ? QStringLiteral(".jpg") : QStringLiteral(".bmp"));
}

void SnapshotNames::advance(SnapshotFormat format)
{
    // Only the counter of the given format moves; the other keeps its number.
    ++(format == SnapshotFormat::Jpeg ? m_jpeg : m_bmp);
}

Status saveSnapshot(const engine::Image& picture, const QString& path, SnapshotFormat format)
{
    auto failed = [&](const QString& why) {
        return Failure{
            QStringLiteral("Cannot take the snapshot %1: %2").arg(filenames::forDisplay(path), why)};
    };
    if (picture.isNull())
        return failed(QStringLiteral("no picture has been decoded."));
    // The QImage refers to the picture's own pixel buffer, laid out by its stride; 32 bits per
    // pixel is read as ARGB32, anything else as RGB888.
    const QImage image(picture.pixels.data(), picture.width, picture.height, picture.stride,
                       picture.bitsPerPixel == 32 ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    // Encoded in memory first: Qt's own file classes would not keep a name that is not UTF-8.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format == SnapshotFormat::Jpeg ? "jpeg" : "bmp");
    if (format == SnapshotFormat::Jpeg) {
        writer.setQuality(90);
        writer.setProgressiveScanWrite(false); // baseline
    }
    // JPEG carries no alpha, so the picture is converted to RGB888 first; a BMP is written in the
    // picture's own format.
    if (!writer.write(format == SnapshotFormat::Jpeg ? image.convertToFormat(QImage::Format_RGB888) : image))
        return failed(writer.errorString() + QLatin1Char('.'));
    std::ofstream out(filenames::toPath(path), std::ios::binary | std::ios::trunc);
    if (out)
        out.write(bytes.constData(), bytes.size());
    out.close();
    // Checked after close, so a failed open, a short write or a failed flush all end in the same
    // failure; when opening fails the write is skipped.
    if (!out)
        return failed(
            QStringLiteral("the file cannot be written. Make sure the snapshot folder is available."));
    return {};
}

Result<QString> takeSnapshot(SnapshotNames& names, const engine::Image& picture, const QString& folder,
                             const QString& title, SnapshotFormat format)
{
    // The name is taken before saving and the counter advances only afterwards, so a failed
    // attempt leaves the next one the same name.
    const QString path = names.nextPath(folder, title, format);
    if (Status saved = saveSnapshot(picture, path, format); !saved)
        return saved.failure();
    names.advance(format);
    return path;
}

Result<engine::Image> pictureAt(engine::Decoder& decoder, int64_t time)
{
    auto failed = [](const QString& why) { return Failure{why}; };
    engine::Image picture;
    const AVFormatContext* ctx = decoder.context();
    if (!ctx)
        return failed(QStringLiteral("No file is open."));
    int stream = -1;
    // The first video stream found is the one decoded.
    for (int i = 0; i < decoder.streamCount() && stream < 0; ++i)
        if (decoder.isVideoStream(i))
            stream = i;
    if (stream < 0)
        return failed(QStringLiteral("The file has no picture."));
    const int64_t duration = decoder.fileStreamInfo().Duration;
    const QString pastTheEnd = QStringLiteral("%1 is past the end of the file (%2 long).")
                                   .arg(MicrosecondsToTimeText(time), MicrosecondsToTimeText(duration));
    // A time equal to the duration is already past the end; an unknown duration (zero or less)
    // drops only the upper check.
    if (time < 0 || (duration > 0 && time >= duration))
        return failed(pastTheEnd);
    if (!decoder.seek(time))
        return failed(filenames::fromBytes(decoder.lastErrMsg()));

    const AVRational timeBase = ctx->streams[stream]->time_base;
    // Frame stamps are rescaled from the stream's time base to microseconds and taken relative to
    // the file's start: a stamp of 900 000 in 1/90000 is 10 000 000 µs, or 9 000 000 after a start
    // time of 1 000 000.
    const int64_t fileStart = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
    bool decodedAny = false;
    // Frames before the asked time are decoded and dropped; the first frame at or after it ends
    // the loop.
    while (decoder.decode(stream)) {
        decodedAny = true;
        const AVFrame* frame = decoder.currentFrame();
        const int64_t stamp = frame ? frame->best_effort_timestamp : AV_NOPTS_VALUE;
        // A frame without a time stamp cannot be placed: it is taken as the one asked for.
        if (stamp == AV_NOPTS_VALUE || av_rescale_q(stamp, timeBase, AV_TIME_BASE_Q) - fileStart >= time) {
            if (!decoder.copyToBitmap(picture))
                return failed(filenames::fromBytes(decoder.lastErrMsg()));
            return picture;
        }
    }
    // The stream ended before the time: the last picture is still shown there when the file lasts that
    // long; a file that does not tell its length has ended before it.
    if (decodedAny && duration > 0 && decoder.copyToBitmap(picture))
        return picture;
    // Frames were decoded but none reached the time: it lies past the end; nothing was decoded:
    // the decoder's own message gives the reason.
    return failed(decodedAny ? pastTheEnd : filenames::fromBytes(decoder.lastErrMsg()));
}

} // namespace wavelorn
