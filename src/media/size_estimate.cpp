#include "media/size_estimate.h"

#include <optional>

namespace wavelorn {

namespace {

// The integer value of a bit-rate text, or nothing when the text is not an integer.
std::optional<qint64> bitRate(const QString& text, bool& valid)
{
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok)
        valid = false;
    return v;
}

} // namespace

void EstimateItemSize(MediaFile& item, const Format& format)
{
    const int64_t seconds = item.Trim.TrimmedLength / 1000000;
    bool valid = true;
    double size = 0.0;
    if (const auto v = bitRate(format.VideoBitRate, valid))
        size += (static_cast<double>(*v) / 1000.0 / 8.0) * static_cast<double>(seconds);
    if (const auto a = bitRate(format.AudioBitRate, valid))
        size += (static_cast<double>(*a) / 1000.0 / 8.0) * static_cast<double>(seconds);
    if (valid)
        item.EstimatedSize = size / 1024.0;
}

QString sizeText(double megabytes)
{
    return QString::number(megabytes, 'f', 2) + QStringLiteral(" MB");
}

} // namespace wavelorn
