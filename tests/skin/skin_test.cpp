// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/skin.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wavelorn;

namespace {

// The rendered skin folder of the build tree, beside the program.
const QString kBuiltSkin = QStringLiteral(WAVELORN_SKIN_DIR);

// Every file name the skin table lists (the optional logo and preview pictures are not drawn).
const char* const kSkinFiles[] = {
    "add_files.png",
    "load_dvd.png",
    "download.png",
    "record.png",
    "trim.png",
    "edit.png",
    "join.png",
    "convert.png",
    "convert_pause.png",
    "convert_stop.png",
    "sm_add_files.png",
    "sm_remove.png",
    "sm_remove_all.png",
    "sm_trim.png",
    "sm_edit.png",
    "sm_join.png",
    "sm_convert.png",
    "sm_pause.png",
    "sm_stop.png",
    "sm_tags.png",
    "save_as.png",
    "play.png",
    "pause.png",
    "stop.png",
    "photo.png",
    "setstart.png",
    "setend.png",
    "playpart.png",
    "profilescombo.bmp",
    "profilescombo_over.bmp",
    "tablerow.bmp",
    "tablecolumncaptionbar.bmp",
    "rename.png",
    "remove.png",
    "rename_over.png",
    "remove_over.png",
    "music_icon.png",
    "volume.png",
    "progress.bmp",
    "progress_fill.bmp",
    "gettingstarted0.bmp",
    "gettingstarted1.bmp",
    "gettingstarted2.bmp",
    "imgarrow.png",
    "imgarrow_over.png",
    "checkbox_checked.png",
    "checkbox_unchecked.png",
    "skin.ini",
    "wavelorn.qss",
};

// Tests the Skin loader against the rendered skin folder of the build tree: the built-in designed
// look at 1x and 2x, the folder's completeness, and how load treats a folder whose pictures are
// removed, replaced, cut short or of the wrong kind. SkinFolder copies the built folder into a
// temporary one so a test may spoil its copy, and tests compare the pixels of the loaded skin with
// those of a fresh default Skin, the designed look. Broken or absent required pictures keep the
// designed ones and are named by missingPictures. The array here lists pictures that must be
// non-null at the screen's ratio.
const SkinPicture kRequiredPictures[] = {
    SkinPicture::SaveAs,
    SkinPicture::ProfilesCombo,
    SkinPicture::ProfilesComboOver,
    SkinPicture::TableRow,
    SkinPicture::TableColumnCaptionBar,
    SkinPicture::Rename,
    SkinPicture::Remove,
    SkinPicture::RenameOver,
    SkinPicture::RemoveOver,
    SkinPicture::MusicIcon,
    SkinPicture::Volume,
    SkinPicture::Progress,
    SkinPicture::ProgressFill,
    SkinPicture::ImgArrow,
    SkinPicture::ImgArrowOver,
    SkinPicture::CheckBoxChecked,
    SkinPicture::CheckBoxUnchecked,
};

// The application's device pixel ratio; the first test asserts it is 2 when QT_SCALE_FACTOR is 2.
double screenRatio()
{
    return qGuiApp->devicePixelRatio();
}

// Renders an icon at size x size and the given ratio, converted to ARGB32 so images from different
// sources compare pixel by pixel.
QImage pixelsOf(const QIcon& icon, int size, double ratio = 1.0)
{
    return icon.pixmap(QSize(size, size), ratio).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage pixelsOf(const QPixmap& pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// A copy of the built skin folder that a test may spoil.
class SkinFolder {
public:
    // Only the plain files at the top of the built folder are copied.
    SkinFolder()
    {
        const QDir source(kBuiltSkin);
        for (const QString& name : source.entryList(QDir::Files))
            QFile::copy(source.filePath(name), m_dir.filePath(name));
    }
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    void remove(const QString& name)
    {
        QFile::remove(file(name));
        QFile::remove(file(name.left(name.lastIndexOf(u'.')) + QStringLiteral("@2x.png")));
    }
    // A picture plainly not the designed one: a flat red square of the given size.
    void paintRed(const QString& name, int size)
    {
        // The old picture and its 2x partner go first, so only this 1x red square remains under
        // the name.
        remove(name);
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::red);
        // An ASSERT in a void helper returns from the helper only; the calling test carries on.
        ASSERT_TRUE(image.save(file(name)));
    }
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile out(file(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }

private:
    QTemporaryDir m_dir;
};

// A BMP header that claims an enormous picture over a few bytes of data.
QByteArray hugeBmp()
{
    // 54 bytes are the 14-byte file header and the 40-byte info header of the BMP format, followed
    // by 16 bytes of pixel data.
    QByteArray bytes(54 + 16, '\0');
    // Writes value little-endian, low byte first, as BMP fields are stored.
    auto put32 = [&bytes](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    // Offset 2 holds the file size, 10 the start of the pixel data and 14 the size of the info
    // header.
    put32(2, static_cast<quint32>(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 60000); // width
    put32(22, 60000); // height
    bytes[26] = 1;    // planes
    bytes[28] = 24;   // bits per pixel
    return bytes;
}

TEST(Skin, DesignedLookIsWholeAtEveryRatio)
{
    // A default Skin is the designed look with no folder loaded.
    const Skin skin;
    const double ratio = screenRatio();
    // The second run of this test is at scale 2: make sure it really is.
    if (qgetenv("QT_SCALE_FACTOR") == "2") {
        ASSERT_DOUBLE_EQ(ratio, 2.0);
    }
    for (int i = 0; i < 10; ++i) {
        const QIcon icon = skin.smallToolbarIcon(i);
        ASSERT_FALSE(icon.isNull()) << "small " << i;
        // Each small icon yields 16 x 16 at ratio 1 and 32 x 32 at ratio 2, for every index from 0
        // to 9.
        EXPECT_EQ(icon.pixmap(QSize(16, 16), 1.0).size(), QSize(16, 16));
        EXPECT_EQ(icon.pixmap(QSize(16, 16), 2.0).size(), QSize(32, 32)) << "small " << i;
    }
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(skin.largeToolbarIcon(i).pixmap(QSize(32, 32), 1.0).size(), QSize(32, 32)) << "large " << i;
        EXPECT_EQ(skin.largeToolbarIcon(i).pixmap(QSize(32, 32), 2.0).size(), QSize(64, 64)) << "large " << i;
    }
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(skin.playerIcon(i).pixmap(QSize(16, 16), 2.0).size(), QSize(32, 32)) << "player " << i;
    // Indices outside 0 to 9 give a null icon rather than some other icon.
    EXPECT_TRUE(skin.smallToolbarIcon(10).isNull());
    EXPECT_TRUE(skin.largeToolbarIcon(-1).isNull());

    // Pictures carry the screens' ratio: their drawn size stays the designed one.
    for (SkinPicture which : kRequiredPictures) {
        const QPixmap picture = skin.picture(which);
        ASSERT_FALSE(picture.isNull()) << static_cast<int>(which);
        // Any screen ratio above 1 is served by the 2x pictures, so a screen at 1.5 still gets
        // pictures of ratio 2.
        EXPECT_DOUBLE_EQ(picture.devicePixelRatio(), ratio > 1.0 ? 2.0 : 1.0) << static_cast<int>(which);
    }
    // deviceIndependentSize divides by the ratio, so the row stays 18 high whether the 1x or the
    // 2x picture was loaded.
    EXPECT_EQ(skin.picture(SkinPicture::TableRow).deviceIndependentSize().height(), 18);
    EXPECT_TRUE(skin.picture(SkinPicture::Logo).isNull());
    // Getting started pictures exist for languages 0, 1 and 2; language 3 gives null.
    for (int language = 0; language < 3; ++language)
        EXPECT_FALSE(skin.gettingStarted(language).isNull()) << language;
    EXPECT_TRUE(skin.gettingStarted(3).isNull());
    EXPECT_TRUE(skin.preview().isNull());
    EXPECT_TRUE(skin.styleSheet().contains(QStringLiteral("QPushButton")));
    EXPECT_TRUE(skin.missingPictures().isEmpty());

    // The 2x picture is drawn at its own size, not the 1x one scaled up.
    const QImage one = pixelsOf(skin.smallToolbarIcon(0), 16, 1.0);
    const QImage two = pixelsOf(skin.smallToolbarIcon(0), 16, 2.0);
    EXPECT_NE(one.scaled(32, 32), two);
}

TEST(Skin, BuiltFolderHoldsEveryFileOfTheTableAndLoadsWhole)
{
    const QDir built(kBuiltSkin);
    for (const char* name : kSkinFiles)
        EXPECT_TRUE(built.exists(QString::fromLatin1(name))) << name;
    for (const QString& name : built.entryList({QStringLiteral("*.png")}, QDir::Files)) {
        if (name.contains(QLatin1String("@2x")))
            continue;
        const QString twice = name.left(name.size() - 4) + QStringLiteral("@2x.png");
        EXPECT_EQ(QImage(built.filePath(twice)).size(), QImage(built.filePath(name)).size() * 2)
            << qPrintable(name);
    }
    // The BMP pictures are opaque, as the format is.
    EXPECT_FALSE(QImage(built.filePath(QStringLiteral("profilescombo.bmp"))).hasAlphaChannel());

    Skin skin;
    // load returns true for the built folder, and every picture in it reads.
    EXPECT_TRUE(skin.load(kBuiltSkin));
    EXPECT_TRUE(skin.missingPictures().isEmpty()) << qPrintable(skin.missingPictures().join(u' '));
    EXPECT_FALSE(skin.gettingStarted(2).isNull());
}

TEST(Skin, FolderWithoutTheSmallSetKeepsTheDesignedSmallIcons)
{
    SkinFolder folder;
    folder.remove(QStringLiteral("sm_add_files.png"));
    // sm_add_files.png is removed and sm_remove.png painted red: without the first picture of the
    // small set, the folder's small set is not used, so the red one must not show.
    folder.paintRed(QStringLiteral("sm_remove.png"), 16);
    // A large picture of the folder is taken, so the folder was read.
    folder.paintRed(QStringLiteral("trim.png"), 32);

    const Skin designed;
    Skin skin;
    ASSERT_TRUE(skin.load(folder.path()));
    // largeToolbarIcon(4) is trim.png in the table's order, so its centre pixel shows the folder's
    // red.
    EXPECT_EQ(pixelsOf(skin.largeToolbarIcon(4), 32).pixelColor(16, 16), QColor(Qt::red));
    for (int i = 0; i < 10; ++i) {
        // Every small icon matches the designed one at both 1x and 2x, including index 1, the red
        // sm_remove.png.
        EXPECT_EQ(pixelsOf(skin.smallToolbarIcon(i), 16), pixelsOf(designed.smallToolbarIcon(i), 16)) << i;
        EXPECT_EQ(pixelsOf(skin.smallToolbarIcon(i), 16, 2.0),
                  pixelsOf(designed.smallToolbarIcon(i), 16, 2.0))
            << i;
    }
    // The absent small set is not listed as missing.
    EXPECT_TRUE(skin.missingPictures().isEmpty()) << qPrintable(skin.missingPictures().join(u' '));

    // With the first picture back, the folder's small set is used.
    folder.paintRed(QStringLiteral("sm_add_files.png"), 16);
    ASSERT_TRUE(skin.load(folder.path()));
    // Index 1 is sm_remove.png, the red square painted earlier.
    EXPECT_EQ(pixelsOf(skin.smallToolbarIcon(1), 16).pixelColor(8, 8), QColor(Qt::red));
}

TEST(Skin, MissingOrBrokenRequiredPicturesKeepTheDesignedOnesAndAreListed)
{
    SkinFolder folder;
    // Each file is broken a different way: absent, a BMP with only a header word, a huge BMP
    // header under a .png name, a PNG cut to half and an empty file.
    folder.remove(QStringLiteral("play.png"));
    folder.remove(QStringLiteral("profilescombo.bmp"));
    folder.write(QStringLiteral("tablerow.bmp"), QByteArray("BM this is not a picture"));
    folder.write(QStringLiteral("volume.png"), hugeBmp());
    QFile png(folder.file(QStringLiteral("stop.png")));
    ASSERT_TRUE(png.open(QIODevice::ReadWrite));
    // Halves the stop.png file in place, cutting its data short.
    ASSERT_TRUE(png.resize(png.size() / 2));
    png.close();
    folder.write(QStringLiteral("sm_join.png"), QByteArray());
    // A picture of another kind under a picture's name is not read either.
    folder.write(QStringLiteral("rename.png"),
                 QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"12\"/>"));

    const Skin designed;
    Skin skin;
    ASSERT_TRUE(skin.load(folder.path()));
    QStringList missing = skin.missingPictures();
    missing.sort();
    // Sorted so the comparison ignores the order in which load listed them; each broken picture is
    // listed by its file name.
    EXPECT_EQ(missing, QStringList({"play.png", "profilescombo.bmp", "rename.png", "sm_join.png", "stop.png",
                                    "tablerow.bmp", "volume.png"}));
    // Player icons 0 and 2 and small icon 5 stand on play.png, stop.png and sm_join.png, which
    // fall back to the designed pixels.
    EXPECT_EQ(pixelsOf(skin.playerIcon(0), 16), pixelsOf(designed.playerIcon(0), 16));
    EXPECT_EQ(pixelsOf(skin.playerIcon(2), 16), pixelsOf(designed.playerIcon(2), 16));
    EXPECT_EQ(pixelsOf(skin.smallToolbarIcon(5), 16), pixelsOf(designed.smallToolbarIcon(5), 16));
    for (SkinPicture which :
         {SkinPicture::ProfilesCombo, SkinPicture::TableRow, SkinPicture::Volume, SkinPicture::Rename}) {
        ASSERT_FALSE(skin.picture(which).isNull()) << static_cast<int>(which);
        EXPECT_EQ(pixelsOf(skin.picture(which)), pixelsOf(designed.picture(which)))
            << static_cast<int>(which);
    }
}

TEST(Skin, OptionalPicturesAreNullWhenAbsentExceptTheCheckBoxes)
{
    SkinFolder folder;
    // The getting started pictures and both check box pictures are removed; none of them is listed
    // as missing.
    for (const char* name : {"gettingstarted0.bmp", "gettingstarted1.bmp", "gettingstarted2.bmp",
                             "checkbox_checked.png", "checkbox_unchecked.png"})
        folder.remove(QString::fromLatin1(name));
    // Adds a 40 x 40 preview picture, which the designed look lacks, so its centre (20, 20) must
    // read red.
    folder.paintRed(QStringLiteral("preview.bmp"), 40);

    const Skin designed;
    Skin skin;
    ASSERT_TRUE(skin.load(folder.path()));
    EXPECT_TRUE(skin.missingPictures().isEmpty()) << qPrintable(skin.missingPictures().join(u' '));
    for (int language = 0; language < 3; ++language)
        EXPECT_TRUE(skin.gettingStarted(language).isNull()) << language;
    EXPECT_TRUE(skin.picture(SkinPicture::Logo).isNull());
    EXPECT_EQ(pixelsOf(skin.preview()).pixelColor(20, 20), QColor(Qt::red));
    // Absent check boxes fall back to the designed pictures instead of null.
    EXPECT_EQ(pixelsOf(skin.picture(SkinPicture::CheckBoxChecked)),
              pixelsOf(designed.picture(SkinPicture::CheckBoxChecked)));
    EXPECT_FALSE(skin.picture(SkinPicture::CheckBoxUnchecked).isNull());

    // An optional picture that is there but broken is listed too.
    folder.write(QStringLiteral("gettingstarted1.bmp"), hugeBmp());
    ASSERT_TRUE(skin.load(folder.path()));
    // Exactly one listed name: the absent optional pictures are not listed, only the broken one.
    EXPECT_EQ(skin.missingPictures(), QStringList{QStringLiteral("gettingstarted1.bmp")});
    EXPECT_TRUE(skin.gettingStarted(1).isNull());
}

TEST(Skin, DescriptionColoursAndStyleSheet)
{
    SkinFolder folder;
    // The lower-case key accent still sets the accent; #123 is the short form with each digit
    // doubled, 1 to 0x11; "not a colour", the five-digit #12345 and an empty value are rejected
    // and keep the designed colours.
    folder.write(QStringLiteral("skin.ini"), "; a skin\n"
                                             "[Colours]\n"
                                             "accent = #FF0000\n"
                                             "Window=#123\n"
                                             "Text=not a colour\n"
                                             "Surface=#12345\n"
                                             "Failure=\n"
                                             "[Style]\n"
                                             "StyleSheet=mine.qss\n");
    // The style sheet named by skin.ini is read from the skin folder.
    folder.write(QStringLiteral("mine.qss"), "QWidget { color: red; }");

    Skin skin;
    ASSERT_TRUE(skin.load(folder.path()));
    const SkinColours designed;
    EXPECT_EQ(skin.colours().accent, QColor(255, 0, 0));
    EXPECT_EQ(skin.colours().window, QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(skin.colours().text, designed.text);
    EXPECT_EQ(skin.colours().surface, designed.surface);
    EXPECT_EQ(skin.colours().failure, designed.failure);
    EXPECT_EQ(skin.styleSheet(), QStringLiteral("QWidget { color: red; }"));

    // A style sheet that is missing, or outside the folder, keeps the designed one and is listed.
    const Skin designedSkin;
    // A missing file, a path leaving the folder through .., and an absolute path each keep the
    // designed sheet and are listed by the name as written.
    for (const char* name : {"gone.qss", "../skin.ini", "/etc/hostname"}) {
        folder.write(QStringLiteral("skin.ini"), QByteArray("[Style]\nStyleSheet=") + name + "\n");
        ASSERT_TRUE(skin.load(folder.path()));
        EXPECT_EQ(skin.styleSheet(), designedSkin.styleSheet()) << name;
        EXPECT_EQ(skin.missingPictures(), QStringList{QString::fromLatin1(name)});
        // Each load starts from the designed look.
        EXPECT_EQ(skin.colours().accent, designed.accent);
    }
}

TEST(Skin, FolderWithoutDescriptionLeavesTheDesignedLook)
{
    SkinFolder folder;
    folder.remove(QStringLiteral("skin.ini"));
    folder.paintRed(QStringLiteral("play.png"), 16);

    const Skin designed;
    Skin skin;
    // Without skin.ini the load fails even though play.png is red, and the red picture is not
    // used.
    EXPECT_FALSE(skin.load(folder.path()));
    // A path that does not exist and an empty path fail too.
    EXPECT_FALSE(skin.load(folder.file(QStringLiteral("no such folder"))));
    EXPECT_FALSE(skin.load(QString()));
    EXPECT_EQ(pixelsOf(skin.playerIcon(0), 16), pixelsOf(designed.playerIcon(0), 16));
    // Failed loads leave the designed look whole: getting started pictures present and nothing
    // listed.
    EXPECT_FALSE(skin.gettingStarted(0).isNull());
    EXPECT_TRUE(skin.missingPictures().isEmpty());
}

} // namespace

int main(int argc, char** argv)
{
    // A platform given in the environment is kept; otherwise offscreen, which needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The QGuiApplication must exist before any QPixmap or QIcon is made, so it is built before
    // the tests run.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
