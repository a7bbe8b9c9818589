// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Turning media files into items of the list: the work behind the loading window and the command
// line's loading. Both drive the same MediaLoader; the window only shows its progress and answers
// the Cancel check. User-interface thread only.

#include "media/media_item.h"
#include "tags/tags.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace engine {
class Decoder;
}

namespace wavelorn {

class ActionHistory;
class Catalogue;
struct CueSheet;

// What the loading window (or the command line) does while a batch loads.
class LoadingView {
public:
    virtual ~LoadingView() = default;
    // Called before each file. The window lets pending events run here, so that a Cancel click is
    // seen; true ends the batch before this file. The file being probed is always finished first.
    virtual bool cancelRequested() = 0;
    // The file about to be probed: the label text ("Loading" and the name) and the gauge, 0 to 100.
    virtual void showProgress(const QString& label, int gauge) = 0;
    // Item `index` was appended and filled: the grid gets one more row.
    virtual void itemAppended(int index) { (void)index; }
    // A file could not be read: an information message with an OK button.
    virtual void showLoadError(const QString& message) = 0;
};

struct LoadFailure {
    QString file;  // the name as given
    QString error; // the decoder's words for why it cannot be read
};

struct LoadResult {
    int added = 0;
    bool cancelled = false;
    QList<LoadFailure> failures;
};

// Reads the tags of an audio file; nothing when it has none that can be read.
using TagReader = std::function<std::optional<TagSet>(const QString& path)>;

class MediaLoader {
public:
    // The list, the catalogue and the history are the program's own and must outlive the loader.
    MediaLoader(MediaListState& list, const Catalogue& catalogue, ActionHistory& history);

    // The crop window's overlay font, which every new item's text overlay starts from.
    void setOverlayFont(const OverlayFont& font) { m_overlayFont = font; }
    // Replaces the tag reader (tests); null restores the real one.
    void setTagReader(TagReader reader);
    // Whether a cue sheet (a ".cue" among the names, or one embedded in an image) divides its album
    // image into one item per track; off, images load whole and ".cue" names are no media.
    void setSplitImages(bool split) { m_splitImages = split; }

    // Loads the files in order, appending one item per readable file, or one per track of a cue
    // sheet's images (an image a sheet of the batch names is then not loaded a second time). A file
    // or a sheet that cannot be read is reported to the view and the history, listed in the result,
    // and skipped. `relativePaths`, when
    // given, is parallel to `names`: each file's place below the folder it was added with.
    LoadResult load(const QStringList& names, LoadingView& view, const QStringList& relativePaths = {});

    // Replaces the list with the titles of the DVD at `dvdPath`, of which the plug-in counted
    // `titleCount` (the plug-in must be loaded and have counted them last): one unchecked item per
    // title that can be read, each owning its title record, and the DVD information text in
    // `infoText`. A title that cannot be read is skipped with a history line. Sets DVDMode and the
    // list's DVD path.
    LoadResult loadDvdTitles(const QString& dvdPath, int titleCount, LoadingView& view,
                             QStringList& infoText);

    // The names one showing of the loading window loads: the recorder's file alone when it is set
    // (and it is emptied, as it has been taken), else the downloaded files when there are any, else
    // the files chosen in the dialog or dropped.
    static QStringList namesToLoad(QString& recordingFileName, const QStringList& downloadList,
                                   const QStringList& dialogFiles);

    // The gauge for file i (1-based) of n: whole hundredths, so three files give 33, 66 and 99; past a
    // hundred files, the share done.
    static int gaugeValue(int i, int n);

    // The texts the loader shows, in the interface language.
    static QString loadingLabel(const QString& name);
    static QString loadErrorMessage(const QString& name);
    static QString audioTrackText(int streamIndex);
    static QString cueErrorMessage(const QString& name, const QString& reason);

private:
    // The items a file became: none when it cannot be read, one, or one per track of the cue sheet
    // embedded in it.
    int loadOne(engine::Decoder& decoder, const QString& name, const QString& relativePath, LoadingView& view,
                LoadResult& result);
    // Appends the item of one readable file; false, reported, when it cannot be read.
    bool appendFile(engine::Decoder& decoder, const QString& name, const QString& relativePath,
                    LoadingView& view, LoadResult& result);
    // The tracks of the sheet at `name`: the number of items appended.
    int loadCueSheet(engine::Decoder& decoder, const QString& name, const QString& relativePath,
                     LoadingView& view, LoadResult& result);
    // Replaces the item at `index` (an image just loaded) by one item per track of `sheet` that lies in
    // its file `fileIndex`; the number of items it became.
    int splitImage(int index, const CueSheet& sheet, int fileIndex, const QString& sheetName);
    void reportFailure(const QString& name, const QString& error, const QString& message, LoadingView& view,
                       LoadResult& result);
    void appendDvdTitle(engine::Decoder& decoder, std::unique_ptr<DvdTitleInfo> record, LoadingView& view);

    MediaListState& m_list;
    const Catalogue& m_catalogue;
    ActionHistory& m_history;
    OverlayFont m_overlayFont;
    TagReader m_readTags;
    bool m_splitImages = true;
    // The cue sheet an image just loaded carries inside it, as text; empty when none.
    QString m_embeddedSheet;
};

// Appends the thumbnail of `item`'s video stream to the list's thumbnails and points the item at it:
// the key frame at the middle of the item's length, fitted into 50 x 37 on black. A frame that cannot
// be decoded leaves the picture black. Used for files and DVD titles alike; the file stays open.
void appendThumbnail(MediaListState& list, MediaFile& item, engine::Decoder& decoder, int videoStream);

} // namespace wavelorn
