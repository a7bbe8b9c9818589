// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The skin: the colours, style sheet and named pictures of the skin folder, with the program's own
// designed look (compiled into the program) wherever the folder lacks a picture. Every window draws
// from one Skin owned by the main window. User-interface thread only.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <array>

namespace wavelorn {

// The named pictures other than the toolbar and player sets.
enum class SkinPicture {
    SaveAs,                // "save_as.png"
    ProfilesCombo,         // "profilescombo.bmp"
    ProfilesComboOver,     // "profilescombo_over.bmp"
    TableRow,              // "tablerow.bmp": the selected row's background
    TableColumnCaptionBar, // "tablecolumncaptionbar.bmp"
    Rename,                // "rename.png"
    Remove,                // "remove.png"
    RenameOver,            // "rename_over.png"
    RemoveOver,            // "remove_over.png"
    MusicIcon,             // "music_icon.png"
    Volume,                // "volume.png"
    Progress,              // "progress.bmp": the progress track
    ProgressFill,          // "progress_fill.bmp"
    ImgArrow,              // "imgarrow.png" (profile chooser)
    ImgArrowOver,          // "imgarrow_over.png"
    CheckBoxChecked,       // "checkbox_checked.png" (optional; the grid's check boxes)
    CheckBoxUnchecked,     // "checkbox_unchecked.png" (optional)
    Logo,                  // "logo.bmp" (optional)
};

struct SkinColours {
    QColor window{0xF6, 0xF7, 0xF9};
    QColor surface{0xFF, 0xFF, 0xFF};
    QColor header{0xEC, 0xEE, 0xF2};
    QColor headerLine{0xD9, 0xDC, 0xE3};
    QColor gridLine{0xE3, 0xE6, 0xEB};
    QColor text{0x1F, 0x24, 0x30};
    QColor secondaryText{0x5C, 0x63, 0x70};
    QColor accent{0x1E, 0x7A, 0x8C};
    QColor success{0x2E, 0x8B, 0x57};
    QColor failure{0xC0, 0x39, 0x2B};
};

class Skin {
public:
    // Starts with the designed look.
    Skin();

    // Reads "skin.ini" and the pictures of `folder`. A required picture that is missing or unreadable
    // keeps its designed one and is listed in missingPictures(); the small toolbar set is taken from
    // the folder only when it holds "sm_add_files.png". False when the folder or "skin.ini" is missing
    // (the designed look stays whole).
    bool load(const QString& folder);

    const SkinColours& colours() const { return m_colours; }
    // The application style sheet: the skin's, or the designed one when the skin names none.
    QString styleSheet() const;

    // Small toolbar images 0 to 8 (16 px) and our own 9, the Edit Tags picture, large toolbar 0 to 9 (32 px),
    // player images 0 to 6.
    QIcon smallToolbarIcon(int index) const;
    QIcon largeToolbarIcon(int index) const;
    QIcon playerIcon(int index) const;
    // Never null for a required picture; null for an optional one the folder lacks.
    QPixmap picture(SkinPicture which) const;
    // The getting-started picture of language 0, 1 or 2, and the preview picture; null when absent.
    QPixmap gettingStarted(int language) const;
    QPixmap preview() const;

    // The skin folder's required files that were missing or unreadable at the last load, and the
    // optional ones that were there but unreadable.
    const QStringList& missingPictures() const { return m_missing; }

private:
    void setDesigned();

    SkinColours m_colours;
    QString m_styleSheet;
    std::array<QIcon, 10> m_small;
    std::array<QIcon, 10> m_large;
    std::array<QIcon, 7> m_player;
    QList<QPixmap> m_pictures;
    QPixmap m_gettingStarted[3];
    QPixmap m_preview;
    QStringList m_missing;
};

} // namespace wavelorn
