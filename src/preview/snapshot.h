// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/image.h"
#include "support/result.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace engine {
class Decoder;
}

namespace wavelorn {

enum class SnapshotFormat { Jpeg, Bmp };

// The snapshot format a file name asks for by its extension (.jpg, .jpeg or .bmp, any case).
std::optional<SnapshotFormat> snapshotFormatFor(const QString& fileName);

// The numbering of the snapshots of one run: a JPEG and a BMP counter, both starting at 1, so that
// two JPEG snapshots of an item titled "clip" are clip_1.jpg and clip_2.jpg and a BMP after them is
// clip_1.bmp. A counter advances only when its snapshot was written.
class SnapshotNames {
public:
    QString nextPath(const QString& folder, const QString& title, SnapshotFormat format) const;
    int counter(SnapshotFormat format) const { return format == SnapshotFormat::Jpeg ? m_jpeg : m_bmp; }
    void advance(SnapshotFormat format);

private:
    int m_jpeg = 1;
    int m_bmp = 1;
};

// Writes a picture as a baseline JPEG of quality 90 or as a BMP, replacing a file of that name. Fails,
// with the reason for a person, when the picture is empty or the file cannot be written.
Status saveSnapshot(const engine::Image& picture, const QString& path, SnapshotFormat format);

// Saves the picture under the next name of its format and advances that counter; the name written.
// On a failure the counter stays.
Result<QString> takeSnapshot(SnapshotNames& names, const engine::Image& picture, const QString& folder,
                             const QString& title, SnapshotFormat format);

// The picture shown at `time` (microseconds from the start): seeks to the key frame before it and
// decodes up to the first frame at or after it. Fails when the file has no picture there.
Result<engine::Image> pictureAt(engine::Decoder& decoder, int64_t time);

} // namespace wavelorn
