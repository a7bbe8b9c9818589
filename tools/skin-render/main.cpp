// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the skin's drawings into the picture files the program loads by name, at build time.
//   wavelorn-skin-render LIST SOURCE_FOLDER OUTPUT_FOLDER [TRANSLATIONS]
// Each line of LIST names an output file, its size in device-independent pixels, the drawing and
// flags (see data/skin-src/pictures.list). The getting-started pictures take their texts from the
// interface translations file.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

#include <cstdio>

namespace {

// One parsed line of the picture list; the width and height are in device-independent pixels and
// are multiplied by the scale only at render time.
struct Entry {
    QString output;
    int width = 0;
    int height = 0;
    QString source;
    bool thin = false;
    bool twice = false;
    // Index into each translation group for the getting-started texts; -1 means the picture gets
    // no step texts drawn over it.
    int stepsLanguage = -1;
};

void complain(const QString& text)
{
    std::fprintf(stderr, "wavelorn-skin-render: %s\n", qPrintable(text));
}

// Parses the list into entries, stopping at the first bad line with a message naming the file and
// line; entries read before that line stay appended even though false is returned. For example,
// "add.png 16 16 add.svg thin 2x" gives a 16×16 entry that is thinned and also written at double
// size.
bool readList(const QString& path, QList<Entry>& entries)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        complain(QStringLiteral("cannot read the picture list %1").arg(path));
        return false;
    }
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        // Trimming before the checks lets indented comment lines and blank lines with spaces be
        // skipped too.
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        Entry entry;
        bool widthOk = false;
        bool heightOk = false;
        // With fewer than four words the ok flags stay false, so such a line falls into the error
        // below.
        if (words.size() >= 4) {
            entry.output = words[0];
            entry.width = words[1].toInt(&widthOk);
            entry.height = words[2].toInt(&heightOk);
            entry.source = words[3];
        }
        if (!widthOk || !heightOk || entry.width <= 0 || entry.height <= 0) {
            complain(QStringLiteral("%1, line %2: expected \"file width height drawing [flags]\"")
                         .arg(path)
                         .arg(lineNumber));
            return false;
        }
        for (const QString& flag : words.mid(4)) {
            if (flag == QLatin1String("thin"))
                entry.thin = true;
            else if (flag == QLatin1String("2x"))
                entry.twice = true;
            else if (flag.startsWith(QLatin1String("steps=")))
                entry.stepsLanguage = flag.mid(6).toInt();
            else {
                complain(QStringLiteral("%1, line %2: unknown flag %3").arg(path).arg(lineNumber).arg(flag));
                return false;
            }
        }
        entries.append(entry);
    }
    return true;
}

// The translations file: a count of languages, then one group of that many lines per text.
QHash<QString, QStringList> readTranslations(const QString& path)
{
    QHash<QString, QStringList> texts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return texts;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    const int count = lines.value(0).toInt();
    // A missing file, or a first line that is not a positive number, yields an empty table, so
    // every text later falls back to English.
    if (count <= 0)
        return texts;
    for (qsizetype i = 1; i + count <= lines.size(); i += count)
        texts.insert(lines[i], lines.mid(i, count));
    return texts;
}

QString translated(const QHash<QString, QStringList>& texts, const QString& english, int language)
{
    // value() returns an empty list or string for an unknown text or a language past the group, so
    // both cases, like an empty translation, fall back to the English words.
    const QString text = texts.value(english).value(language);
    return text.isEmpty() ? english : text;
}

// The three steps' captions and hints, centred under the drawing's three pictures.
void drawSteps(QPainter& painter, const QHash<QString, QStringList>& texts, int language, int width)
{
    const char* const captions[] = {"Add Files", "Choose a format", "Convert"};
    const char* const hints[] = {"Click Add Files or drop files here", "Pick a profile under Output Settings",
                                 "Click Convert to start"};
    QFont captionFont = QGuiApplication::font();
    captionFont.setPixelSize(15);
    QFont hintFont = QGuiApplication::font();
    hintFont.setPixelSize(12);
    // For a 600-pixel-wide picture each column is 200 wide, and the first caption box spans x 12
    // to 188, keeping 12 pixels clear on both sides.
    const int column = width / 3;
    for (int i = 0; i < 3; ++i) {
        // These coordinates are in device-independent pixels; render() scales the painter first,
        // so the texts land in the same place in the @2x copy.
        const QRect captionBox(i * column + 12, 138, column - 24, 24);
        const QRect hintBox(i * column + 12, 164, column - 24, 56);
        painter.setFont(captionFont);
        painter.setPen(QColor(0x1F, 0x24, 0x30));
        painter.drawText(captionBox, Qt::AlignHCenter | Qt::AlignVCenter,
                         translated(texts, QString::fromLatin1(captions[i]), language));
        painter.setFont(hintFont);
        painter.setPen(QColor(0x5C, 0x63, 0x70));
        painter.drawText(hintBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         translated(texts, QString::fromLatin1(hints[i]), language));
    }
}

QImage render(const Entry& entry, const QByteArray& drawing, int scale,
              const QHash<QString, QStringList>& texts)
{
    QByteArray svg = drawing;
    // The 32-pixel set is drawn on the 16-pixel grid; its lines stay 1.5 pixels wide.
    if (entry.thin)
        svg.replace("stroke-width=\"1.5\"", "stroke-width=\"0.75\"");
    // The target rectangle passed to render() below stretches the drawing to the whole image,
    // which is how the @2x copy gets its doubled size.
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return QImage();
    // BMP has no alpha: those pictures (and their @2x copies) are opaque, over the surface colour.
    const bool opaque = !entry.output.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
    QImage image(entry.width * scale, entry.height * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(opaque ? Qt::white : Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    renderer.render(&painter, QRectF(0, 0, image.width(), image.height()));
    if (entry.stepsLanguage >= 0) {
        painter.scale(scale, scale);
        drawSteps(painter, texts, entry.stepsLanguage, entry.width);
    }
    painter.end();
    // Converting to RGB888 drops the alpha channel after painting over white, giving the BMP its
    // opaque pixels.
    return opaque ? image.convertToFormat(QImage::Format_RGB888) : image;
}

bool write(const QImage& image, const QString& path)
{
    // Creates any missing folders under the output folder before saving; any name not ending in
    // .bmp is saved as PNG.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    const QByteArray format = path.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive) ? "BMP" : "PNG";
    return image.save(path, format.constData());
}

} // namespace

int main(int argc, char** argv)
{
    // Text needs a platform, never a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        complain(
            QStringLiteral("usage: wavelorn-skin-render LIST SOURCE_FOLDER OUTPUT_FOLDER [TRANSLATIONS]"));
        // Exit code 2 marks wrong usage; every other failure below returns 1.
        return 2;
    }
    QList<Entry> entries;
    if (!readList(args[1], entries))
        return 1;
    const QDir sources(args[2]);
    const QDir output(args[3]);
    // Without a fourth argument the table is empty and step pictures carry their English texts.
    const QHash<QString, QStringList> texts =
        args.size() > 4 ? readTranslations(args[4]) : QHash<QString, QStringList>();

    // The first failure ends the whole run; pictures already written stay on disk.
    for (const Entry& entry : entries) {
        QFile file(sources.filePath(entry.source));
        if (!file.open(QIODevice::ReadOnly)) {
            complain(QStringLiteral("cannot read the drawing %1").arg(file.fileName()));
            return 1;
        }
        const QByteArray drawing = file.readAll();
        // Each picture is written at scale 1, and again at scale 2 only when its entry has the 2x
        // flag.
        for (int scale : {1, 2}) {
            if (scale == 2 && !entry.twice)
                continue;
            const QImage image = render(entry, drawing, scale, texts);
            QString name = entry.output;
            if (scale == 2)
                name = name.left(name.lastIndexOf(u'.')) + QStringLiteral("@2x.png");
            const QString path = output.filePath(name);
            // render() returns a null image only when the SVG cannot be parsed, so this reports
            // the drawing rather than the output.
            if (image.isNull()) {
                complain(QStringLiteral("the drawing %1 is not valid SVG").arg(file.fileName()));
                return 1;
            }
            if (!write(image, path)) {
                complain(QStringLiteral("cannot write %1").arg(path));
                return 1;
            }
        }
    }
    return 0;
}
