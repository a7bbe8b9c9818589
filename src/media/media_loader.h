// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Turning media files into items of the list: the work behind the loading window and the command
// line's loading. Both drive the same MediaLoader; the window only shows its progress and answers
// the Cancel check. The loader is used from the user-interface thread; it reads the files (probe,
// tags, size estimate, thumbnail) on worker threads of its own and adds their items in the order given.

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
struct ProbedPart;

// What the loading window (or the command line) does while a batch loads.
class LoadingView {
public:
    virtual ~LoadingView() = default;
    // Called before each file. The window lets pending events run here, so that a Cancel click is
    // seen; true ends the batch before this file. Files already being read are finished, not added.
    virtual bool cancelRequested() = 0;
    // Called now and then while the loader waits for the workers to finish reading the next file:
    // the window lets pending events run, so that it stays drawn and a Cancel click is kept.
    virtual void waiting() {}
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
    // Replaces the tag reader (tests); null restores the real one. It is called on the worker threads.
    void setTagReader(TagReader reader);
    // Whether a cue sheet (a ".cue" among the names, or one embedded in an image) divides its album
    // image into one item per track; off, images load whole and ".cue" names are no media.
    void setSplitImages(bool split) { m_splitImages = split; }
    // How many files are read at the same time; 0 (the default) is one per processor.
    void setWorkerCount(int count) { m_workerCount = count; }

    // Loads the files in order, appending one item per readable file, or one per track of a cue
    // sheet's images, in the sheet's order (an image a sheet of the batch names is then not loaded a
    // second time). A file or a sheet that cannot be read is reported to the view and the history,
    // listed in the result, and skipped. `relativePaths`, when given, is parallel to `names`: each
    // file's place below the folder it was added with. The files are read on worker threads; the
    // items, the view's calls and the history lines come on the calling thread in the order of
    // `names`. A video item gets its thumbnail after its row, by the return.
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
    // Adds the items of one file a worker read to the list, or reports it as failed; the number of items
    // added.
    int addPart(ProbedPart& part, LoadingView& view, LoadResult& result);
    void reportFailure(const QString& name, const QString& error, const QString& message, LoadingView& view,
                       LoadResult& result);
    void appendDvdTitle(engine::Decoder& decoder, std::unique_ptr<DvdTitleInfo> record, LoadingView& view);

    MediaListState& m_list;
    const Catalogue& m_catalogue;
    ActionHistory& m_history;
    OverlayFont m_overlayFont;
    TagReader m_readTags;
    bool m_splitImages = true;
    int m_workerCount = 0;
};

// Appends the thumbnail of `item`'s video stream to the list's thumbnails and points the item at it:
// the key frame at the middle of the item's length, fitted into 50 x 37 on black. A frame that cannot
// be decoded leaves the picture black. Used for files and DVD titles alike; the file stays open.
void appendThumbnail(MediaListState& list, MediaFile& item, engine::Decoder& decoder, int videoStream);

} // namespace wavelorn
