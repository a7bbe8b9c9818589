// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the catalogue's icons (Icons/*.png, 32 by 32 pixels): format icons are a rounded square in
// the colour of their family with the format's short name, video ones with film-strip edges;
// group icons are the same square with a glyph. Usage: wavelorn_draw_icons <Icons folder>

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <iostream>

namespace {

// Every icon is a square of this many pixels. The background inset, the film-hole rows and the
// label areas below are all laid out from it.
constexpr int kSize = 32;

// Family colours. Each format in main takes one, and the group icon of the same family uses the
// same one, so a group and its formats share a colour; kCustom appears only on the star group
// icon.
const QColor kLossless(22, 160, 133);
const QColor kApple(231, 76, 60);
const QColor kOpen(39, 174, 96);
const QColor kMore(142, 68, 173);
const QColor kMp3(47, 128, 237);
const QColor kVideo(230, 126, 34);
const QColor kCustom(212, 160, 23);

// Starts each icon fully transparent, so the corners outside the rounded square stay see-through
// in the saved PNG.
QImage blank()
{
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The rounded square spans 1.5 to 30.5, so the 1-pixel outline sits on pixel centres and stays
// inside the image. The gradient runs from a lighter shade at the top to a darker one at the
// bottom, and the outline is darker still.
void background(QPainter& p, const QColor& colour)
{
    QLinearGradient g(0, 0, 0, kSize);
    g.setColorAt(0, colour.lighter(118));
    g.setColorAt(1, colour.darker(112));
    p.setPen(QPen(colour.darker(135), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(1.5, 1.5, kSize - 3, kSize - 3), 6, 6);
}

// Two rows of translucent white holes, one near the top (y 4 to 6.5) and one near the bottom (y
// 25.5 to 28). With kSize 32 the holes start at x 5, 10, 15, 20 and 25, so there are five per row
// and the last ends at 28.
void filmEdges(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 200));
    for (int x = 5; x < kSize - 5; x += 5) {
        p.drawRect(QRectF(x, 4, 3, 2.5));
        p.drawRect(QRectF(x, kSize - 6.5, 3, 2.5));
    }
}

// Picks the largest bold size, from 13 pixels down to 6 in half-pixel steps, whose text fits in 25
// pixels of width. int() truncates, so each whole size is measured twice. When nothing fits, the
// font is left at 6 pixels.
void label(QPainter& p, const QString& text, bool video)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setStyleStrategy(QFont::PreferAntialias);
    const qreal room = kSize - 7;
    for (qreal px = 13; px >= 6; px -= 0.5) {
        font.setPixelSize(int(px));
        if (QFontMetricsF(font).horizontalAdvance(text) <= room)
            break;
    }
    p.setFont(font);
    p.setPen(Qt::white);
    // Video labels sit between the film rows, in y 7 to 25, clear of holes at 4–6.5 and 25.5–28.
    // Other labels use y 3 to 29.
    QRectF area(0, video ? 7 : 3, kSize, video ? kSize - 14 : kSize - 6);
    p.drawText(area, Qt::AlignCenter, text);
}

// Layer order matters: the square first, then the holes, then the text on top of both.
QImage formatIcon(const QString& text, const QColor& colour, bool video)
{
    QImage image = blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    background(p, colour);
    if (video)
        filmEdges(p);
    label(p, text, video);
    return image;
}

// Each glyph starts with a white 2.2-pixel round pen and a white fill and may change either. The
// painter ends with this function, so those changes never reach another icon.
QImage groupIcon(const QColor& colour, const std::function<void(QPainter&)>& glyph)
{
    QImage image = blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    background(p, colour);
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    glyph(p);
    return image;
}

// Two filled note heads with stems rising from their right sides, joined by a thick flat-capped
// beam.
void note(QPainter& p)
{
    p.drawEllipse(QPointF(11, 22), 3.6, 2.8);
    p.drawEllipse(QPointF(21, 20), 3.6, 2.8);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(14.2, 21.5), QPointF(14.2, 9));
    p.drawLine(QPointF(24.2, 19.5), QPointF(24.2, 7));
    p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(14.2, 9.5), QPointF(24.2, 7.5));
}

// Traces 41 points (x 6 to 26 in half-pixel steps) of a sine with 1.5 periods over 20 pixels. The
// amplitude of 7 is tapered by 1 - |x-16|/14, which is about 0.29 at the ends. For example, at x =
// 11: sin(0.75π) ≈ 0.707, the taper is 0.643, so y ≈ 16 - 3.18 = 12.82.
void wave(QPainter& p)
{
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(6, 16);
    for (qreal x = 6; x <= 26; x += 0.5)
        path.lineTo(x, 16 - 7 * std::sin((x - 6) / 20 * 2 * M_PI * 1.5) * (1 - std::abs(x - 16) / 14));
    p.drawPath(path);
}

// The hollow outline of a phone body with a small filled button near its bottom.
void phone(QPainter& p)
{
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(10.5, 6, 11, 20), 2.5, 2.5);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(16, 22.5), 1.2, 1.2);
}

// A hollow ring of radius 8.5 around a filled centre dot of radius 3.
void ring(QPainter& p)
{
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(16, 16), 8.5, 8.5);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(16, 16), 3, 3);
}

// Three dots with no outline, at x 9, 16 and 23 on the middle row.
void dots(QPainter& p)
{
    p.setPen(Qt::NoPen);
    for (int x : {9, 16, 23})
        p.drawEllipse(QPointF(x, 16), 2.6, 2.6);
}

// An outlined screen holding a filled play triangle that points right.
void film(QPainter& p)
{
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(6.5, 9.5, 19, 13), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    QPainterPath play;
    play.moveTo(13.5, 12.5);
    play.lineTo(20.5, 16);
    play.lineTo(13.5, 19.5);
    play.closeSubpath();
    p.drawPath(play);
}

// Ten points, π/5 apart, starting straight up. Even points lie at radius 10 and odd points at 4.2,
// which gives a five-pointed star centred at (16, 16.5). The first point opens the path and the
// rest extend it.
void star(QPainter& p)
{
    p.setPen(Qt::NoPen);
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const qreal r = i % 2 ? 4.2 : 10;
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        const QPointF pt(16 + r * std::cos(a), 16.5 + r * std::sin(a));
        i ? path.lineTo(pt) : path.moveTo(pt);
    }
    path.closeSubpath();
    p.drawPath(path);
}

} // namespace

// Returns 2 on wrong usage, 1 when any icon could not be written and 0 otherwise. The
// QGuiApplication must exist before any QFont or font metrics are used.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: wavelorn_draw_icons <Icons folder>\n";
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    struct FormatIcon {
        const char* id;
        const char* text;
        QColor colour;
        bool video;
    };
    // Each entry gives the file name stem, the text drawn on the icon, the family colour and
    // whether film edges are drawn.
    const FormatIcon formats[] = {
        {"flac", "FLAC", kLossless, false}, {"alac", "ALAC", kLossless, false},
        {"wav", "WAV", kLossless, false},   {"aiff", "AIFF", kLossless, false},
        {"aac", "AAC", kApple, false},      {"m4r", "M4R", kApple, false},
        {"ogg", "OGG", kOpen, false},       {"opus", "OPUS", kOpen, false},
        {"wma", "WMA", kMore, false},       {"ac3", "AC3", kMore, false},
        {"mp2", "MP2", kMore, false},       {"mp3", "MP3", kMp3, false},
        {"mp4", "MP4", kVideo, true},       {"avi", "AVI", kVideo, true},
        {"mkv", "MKV", kVideo, true},       {"webm", "WEBM", kVideo, true},
        {"wmv", "WMV", kVideo, true},       {"dvd", "DVD", kVideo, true},
    };
    bool ok = true;
    // Writes <folder>/<id>.png, so "flac" becomes folder/flac.png. A failure is printed and
    // remembered, but the remaining icons are still drawn.
    auto save = [&](const QImage& image, const char* id) {
        const QString path = folder + u'/' + QString::fromLatin1(id) + QStringLiteral(".png");
        if (!image.save(path, "PNG")) {
            std::cerr << "cannot write " << path.toStdString() << "\n";
            ok = false;
        }
    };
    for (const FormatIcon& f : formats)
        save(formatIcon(QString::fromLatin1(f.text), f.colour, f.video), f.id);
    // Group icons take "menu" names, and each uses its family's colour.
    save(groupIcon(kLossless, wave), "menulossless");
    save(groupIcon(kApple, phone), "menuaac");
    save(groupIcon(kOpen, ring), "menuogg");
    save(groupIcon(kMore, dots), "menumore");
    save(groupIcon(kMp3, note), "menump3");
    save(groupIcon(kVideo, film), "menuvideo");
    save(groupIcon(kCustom, star), "menucustom");
    return ok ? 0 : 1;
}
