// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/skin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <iterator>
#include <utility>

// The resources are linked into a static library: their registration must be asked for by name,
// outside any namespace.
static void registerDesignedSkin()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(wavelorn_designed_skin);
        return true;
    }();
    (void)registered;
}

namespace wavelorn {

namespace {

const char* const kSmallToolbarFiles[] = {
    "sm_add_files.png", "sm_remove.png",  "sm_remove_all.png", "sm_trim.png", "sm_edit.png",
    "sm_join.png",      "sm_convert.png", "sm_pause.png",      "sm_stop.png", "sm_tags.png",
};
const char* const kLargeToolbarFiles[] = {
    "add_files.png", "load_dvd.png", "download.png", "record.png",        "trim.png",
    "edit.png",      "join.png",     "convert.png",  "convert_pause.png", "convert_stop.png",
};
const char* const kPlayerFiles[] = {
    "play.png", "pause.png", "stop.png", "photo.png", "setstart.png", "setend.png", "playpart.png",
};

enum class Need { Required, Optional, OptionalWithDesigned };

struct PictureFile {
    const char* name;
    Need need;
};

// In the order of SkinPicture.
const PictureFile kPictureFiles[] = {
    {"save_as.png", Need::Required},
    {"profilescombo.bmp", Need::Required},
    {"profilescombo_over.bmp", Need::Required},
    {"tablerow.bmp", Need::Required},
    {"tablecolumncaptionbar.bmp", Need::Required},
    {"rename.png", Need::Required},
    {"remove.png", Need::Required},
    {"rename_over.png", Need::Required},
    {"remove_over.png", Need::Required},
    {"music_icon.png", Need::Required},
    {"volume.png", Need::Required},
    {"progress.bmp", Need::Required},
    {"progress_fill.bmp", Need::Required},
    {"imgarrow.png", Need::Required},
    {"imgarrow_over.png", Need::Required},
    {"checkbox_checked.png", Need::OptionalWithDesigned},
    {"checkbox_unchecked.png", Need::OptionalWithDesigned},
    {"logo.bmp", Need::Optional},
};
constexpr int kPictureCount = static_cast<int>(SkinPicture::Logo) + 1;
static_assert(std::size(kPictureFiles) == kPictureCount, "one file name for every SkinPicture");

const QString kDesignedFolder = QStringLiteral(":/skin");
const QString kDescriptionFile = QStringLiteral("skin.ini");
const QString kDesignedStyleSheet = QStringLiteral("wavelorn.qss");

// A skin folder is anyone's: nothing larger than these is read at all.
constexpr qint64 kMaxPictureBytes = 32 * 1024 * 1024;
constexpr int kMaxPictureSide = 4096;
constexpr qint64 kMaxDescriptionBytes = 64 * 1024;
constexpr qint64 kMaxStyleSheetBytes = 1024 * 1024;

QString twiceName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return (dot < 0 ? name : name.left(dot)) + QStringLiteral("@2x.png");
}

// The picture of a file, or a null image when the file is absent, too large, of another kind than a
// bitmap picture, or broken. `exists` tells the caller which of these it was.
QImage readPicture(const QString& path, bool* exists = nullptr)
{
    const QFileInfo info(path);
    if (exists)
        *exists = info.exists();
    if (!info.isFile() || info.size() <= 0 || info.size() > kMaxPictureBytes)
        return QImage();
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // Only the plain bitmap kinds: no vector or animated formats from a folder anyone can fill.
    const QByteArray format = reader.format().toLower();
    if (format != "png" && format != "bmp" && format != "jpeg" && format != "jpg")
        return QImage();
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > kMaxPictureSide ||
        size.height() > kMaxPictureSide)
        return QImage();
    QImage image;
    if (!reader.read(&image) || image.size() != size)
        return QImage();
    return image;
}

// The 2x picture beside `path`, when it is there and exactly twice the size of `one`.
QImage readTwice(const QString& path, const QImage& one)
{
    const QImage two = readPicture(twiceName(path));
    return !two.isNull() && two.size() == one.size() * 2 ? two : QImage();
}

bool wantsTwice()
{
    return qGuiApp && qGuiApp->devicePixelRatio() > 1.0;
}

// One picture, at the resolution the screens ask for: the 2x one carries its ratio so it is drawn at
// the 1x size, crisp.
QPixmap pixmapOf(const QImage& one, const QImage& two)
{
    if (!two.isNull() && wantsTwice()) {
        QPixmap pixmap = QPixmap::fromImage(two);
        pixmap.setDevicePixelRatio(2.0);
        return pixmap;
    }
    return QPixmap::fromImage(one);
}

// Both sizes in one icon: Qt picks the 2x one wherever the icon is drawn at ratio 2.
QIcon iconOf(const QImage& one, const QImage& two)
{
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(one));
    if (!two.isNull())
        icon.addPixmap(QPixmap::fromImage(two));
    return icon;
}

struct Loaded {
    QImage one;
    QImage two;
    bool exists = false;
    bool isNull() const { return one.isNull(); }
};

Loaded loadPicture(const QDir& folder, const QString& name)
{
    Loaded loaded;
    const QString path = folder.filePath(name);
    loaded.one = readPicture(path, &loaded.exists);
    if (!loaded.one.isNull())
        loaded.two = readTwice(path, loaded.one);
    return loaded;
}

// The text of a small file in the folder, or a null string when it is absent, too large or unreadable.
QString readText(const QString& path, qint64 maxBytes)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || file.size() > maxBytes || !file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        return QString();
    return QString::fromUtf8(bytes);
}

// A value written in skin.ini names a colour only as #RGB or #RRGGBB (or a named SVG colour).
QColor colourOf(const QString& text)
{
    const QString value = text.trimmed();
    if (value.isEmpty() || !QColor::isValidColorName(value))
        return QColor();
    return QColor::fromString(value);
}

struct Description {
    QHash<QString, QString> colours;
    QString styleSheet;
};

// skin.ini: "[Section]" lines, "Key=Value" lines, and ";" or "#" comment lines; names in any case.
Description readDescription(const QString& text)
{
    Description description;
    QString section;
    const QStringList lines = text.split(u'\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed().toLower();
        const QString value = line.mid(equals + 1).trimmed();
        if (section == QLatin1String("colours") || section == QLatin1String("colors"))
            description.colours.insert(key, value);
        else if (section == QLatin1String("style") && key == QLatin1String("stylesheet"))
            description.styleSheet = value;
    }
    return description;
}

void applyColours(const QHash<QString, QString>& values, SkinColours& colours)
{
    const std::pair<const char*, QColor SkinColours::*> keys[] = {
        {"window", &SkinColours::window},
        {"surface", &SkinColours::surface},
        {"header", &SkinColours::header},
        {"headerline", &SkinColours::headerLine},
        {"gridline", &SkinColours::gridLine},
        {"text", &SkinColours::text},
        {"secondarytext", &SkinColours::secondaryText},
        {"accent", &SkinColours::accent},
        {"success", &SkinColours::success},
        {"failure", &SkinColours::failure},
    };
    for (const auto& [key, member] : keys) {
        const QColor colour = colourOf(values.value(QString::fromLatin1(key)));
        if (colour.isValid())
            colours.*member = colour;
    }
}

// A file named in skin.ini must lie in the skin folder itself.
bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(u'/') && !name.contains(u'\\');
}

} // namespace

Skin::Skin()
{
    registerDesignedSkin();
    setDesigned();
}

void Skin::setDesigned()
{
    const QDir designed(kDesignedFolder);
    m_colours = SkinColours();
    m_styleSheet = readText(designed.filePath(kDesignedStyleSheet), kMaxStyleSheetBytes);
    const auto designedIcon = [&designed](const char* name) {
        const Loaded loaded = loadPicture(designed, QString::fromLatin1(name));
        return iconOf(loaded.one, loaded.two);
    };
    for (size_t i = 0; i < m_small.size(); ++i)
        m_small[i] = designedIcon(kSmallToolbarFiles[i]);
    for (size_t i = 0; i < m_large.size(); ++i)
        m_large[i] = designedIcon(kLargeToolbarFiles[i]);
    for (size_t i = 0; i < m_player.size(); ++i)
        m_player[i] = designedIcon(kPlayerFiles[i]);
    m_pictures.clear();
    for (const PictureFile& file : kPictureFiles) {
        const Loaded loaded = loadPicture(designed, QString::fromLatin1(file.name));
        m_pictures.append(pixmapOf(loaded.one, loaded.two));
    }
    for (int language = 0; language < 3; ++language) {
        const Loaded loaded = loadPicture(designed, QStringLiteral("gettingstarted%1.bmp").arg(language));
        m_gettingStarted[language] = pixmapOf(loaded.one, loaded.two);
    }
    m_preview = QPixmap();
    m_missing.clear();
}

bool Skin::load(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(QDir(folder).filePath(kDescriptionFile)).isFile())
        return false;
    // Each load starts again from the designed look, so nothing of an earlier skin stays.
    setDesigned();
    const QDir dir(folder);

    const QString descriptionText = readText(dir.filePath(kDescriptionFile), kMaxDescriptionBytes);
    if (descriptionText.isNull())
        m_missing.append(kDescriptionFile);
    const Description description = readDescription(descriptionText);
    applyColours(description.colours, m_colours);
    if (!description.styleSheet.isEmpty()) {
        const QString sheet = isPlainFileName(description.styleSheet)
                                  ? readText(dir.filePath(description.styleSheet), kMaxStyleSheetBytes)
                                  : QString();
        if (sheet.isNull())
            m_missing.append(description.styleSheet);
        else
            m_styleSheet = sheet;
    }

    // A required icon the folder lacks keeps the designed one.
    const auto loadIcon = [this, &dir](const char* file, QIcon& icon) {
        const QString name = QString::fromLatin1(file);
        const Loaded loaded = loadPicture(dir, name);
        if (loaded.isNull())
            m_missing.append(name);
        else
            icon = iconOf(loaded.one, loaded.two);
    };
    // Without the first small picture the folder has no small set at all: the designed one stays.
    if (QFileInfo::exists(dir.filePath(QString::fromLatin1(kSmallToolbarFiles[0])))) {
        // The last picture, Edit Tags, is our own: a folder without it keeps the designed one quietly.
        for (size_t i = 0; i < m_small.size(); ++i)
            if (i + 1 < m_small.size() ||
                QFileInfo::exists(dir.filePath(QString::fromLatin1(kSmallToolbarFiles[i]))))
                loadIcon(kSmallToolbarFiles[i], m_small[i]);
    }
    for (size_t i = 0; i < m_large.size(); ++i)
        loadIcon(kLargeToolbarFiles[i], m_large[i]);
    for (size_t i = 0; i < m_player.size(); ++i)
        loadIcon(kPlayerFiles[i], m_player[i]);

    for (int i = 0; i < kPictureCount; ++i) {
        const PictureFile& file = kPictureFiles[i];
        const QString name = QString::fromLatin1(file.name);
        const Loaded loaded = loadPicture(dir, name);
        if (!loaded.isNull()) {
            m_pictures[i] = pixmapOf(loaded.one, loaded.two);
            continue;
        }
        // A file that is there but cannot be read is always worth a line; an optional one may be absent.
        if (file.need == Need::Required || loaded.exists)
            m_missing.append(name);
        if (file.need == Need::Optional)
            m_pictures[i] = QPixmap();
    }

    const auto loadOptional = [this, &dir](const QString& name) {
        const Loaded loaded = loadPicture(dir, name);
        if (loaded.isNull() && loaded.exists)
            m_missing.append(name);
        return pixmapOf(loaded.one, loaded.two);
    };
    for (int language = 0; language < 3; ++language)
        m_gettingStarted[language] = loadOptional(QStringLiteral("gettingstarted%1.bmp").arg(language));
    m_preview = loadOptional(QStringLiteral("preview.bmp"));
    return true;
}

QString Skin::styleSheet() const
{
    return m_styleSheet;
}

QIcon Skin::smallToolbarIcon(int index) const
{
    return index >= 0 && index < static_cast<int>(m_small.size()) ? m_small[static_cast<size_t>(index)]
                                                                  : QIcon();
}

QIcon Skin::largeToolbarIcon(int index) const
{
    return index >= 0 && index < static_cast<int>(m_large.size()) ? m_large[static_cast<size_t>(index)]
                                                                  : QIcon();
}

QIcon Skin::playerIcon(int index) const
{
    return index >= 0 && index < static_cast<int>(m_player.size()) ? m_player[static_cast<size_t>(index)]
                                                                   : QIcon();
}

QPixmap Skin::picture(SkinPicture which) const
{
    return m_pictures.value(static_cast<int>(which));
}

QPixmap Skin::gettingStarted(int language) const
{
    return language >= 0 && language < 3 ? m_gettingStarted[language] : QPixmap();
}

QPixmap Skin::preview() const
{
    return m_preview;
}

} // namespace wavelorn
