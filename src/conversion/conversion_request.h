// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a front end asks of a conversion, in one place: the window fills it from its controls and the
// command line from its options, and both hand it to the same rules. Neither front end holds a rule
// of its own about formats, trims, the run's settings, DVD titles or the plan it prints.

#include "conversion/library_options.h"
#include "conversion/loudness_options.h"
#include "conversion/task_builder.h"
#include "support/result.h"
#include "media/media_item.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>

namespace wavelorn {

class Catalogue;
struct MirrorPlan;
class ConversionRun;
class TempFolder;

// What the program's settings and folders give every run; the program fills it, the front ends
// change only what their user chose for this run (see RunChoices).
struct ConversionDefaults {
    QString outputFolder;
    QString tempFilesFolder;
    QString fallbackFolder; // used when the output or temporary folder is missing
    int cpuCount = 1;
    bool useAllCPUs = true;
    int customCPUNumber = 1;
    bool keepTree = false;
    QString namePattern;
    bool skipExisting = false;
    bool keepDates = false;
    // Keep the output folder a converted copy of the folders added (see library_mirror.h); removed
    // outputs go to the trash unless mirrorDeletes.
    bool mirror = false;
    bool mirrorDeletes = false;
    bool splitLongAudio = true;
    // Album images with a cue sheet load as their tracks.
    bool splitImages = true;
    LoudnessOptions loudness;
    // Companion files, covers, playlists and lossy sources of a library.
    LibraryOptions library;
};

// This run's departures from the defaults; unset keeps the default.
struct RunChoices {
    QString outputFolder; // empty: the default output folder
    int jobs = 0;         // files at the same time; 0: the processor setting
    std::optional<bool> keepTree;
    std::optional<QString> namePattern; // empty names outputs after their titles
    std::optional<bool> skipExisting;
    bool noClobber = false; // leave every output that exists alone, reported as skipped
    std::optional<bool> keepDates;
    std::optional<bool> mirror;
    std::optional<bool> mirrorDeletes;
    std::optional<bool> splitLongAudio;
    std::optional<bool> splitImages;
    std::optional<ReplayGainMode> replayGain;
    std::optional<double> normalizeLufs;
    std::optional<bool> copyExtras;
    std::optional<QStringList> extrasPatterns;
    std::optional<bool> writeCover;
    std::optional<int> coverSize; // 0 keeps the pictures' size
    std::optional<LossySourceMode> lossySources;
    std::optional<PlaylistMode> playlists;
};

// Edits made to every item of the list, as the command line asks for them.
struct ItemEdits {
    std::optional<std::pair<int64_t, int64_t>> trim; // microseconds of the source
    std::optional<int> volume;                       // percent
    QList<std::pair<QString, QString>> tags;         // tag name (see tagText) and value
};

// Which titles of a freshly loaded DVD are converted, and what of them. Unset keeps what loading gave.
struct DvdChoices {
    std::optional<int> title; // numbered from one, as the disc numbers them; unset: the longest
    bool allTitles = false;
    std::optional<std::pair<int, int>> chapters; // from one, inclusive
    std::optional<int> audio;                    // stream id; 0 = no sound
    std::optional<int> subtitle;                 // stream id; 0 = none
};

// What choosing titles found: titles that could not be read (left out, with a warning each) and
// whether the choice could be made.
struct DvdChoiceOutcome {
    QStringList warnings;
    Status chosen;
};

// Both passes of a run as they would start, for a dry run: the first, and for a joined run the
// pass that joins the first pass's parts.
struct RunPreview {
    ConversionPlan firstPass;
    std::optional<ConversionPlan> joiningPass;
};

class ConversionRequest {
public:
    ConversionRequest(MediaListState& list, Catalogue& catalogue, ConversionDefaults defaults);

    // The format named by `name` ("P/F" or a format's title, see Catalogue::findFormat, or a short
    // name or a title in any case, see findFormatByName) becomes the current one, for the items loaded after
    // it; an empty name keeps the current format. False when no format answers, or when there is no current
    // format at all.
    bool chooseFormat(const QString& name);
    // A format picked for the item at `row` (-1: none) becomes the current one and the item's; the
    // item is to be converted again. Joined items share one format, so all get it; so do all when
    // `toAll`. Every item's size is estimated again for its format.
    void chooseFormat(FormatId format, int row, bool toAll);

    // The span of the item at `row`, by the trim window's rules against its source's length.
    void trim(int row, int64_t start, int64_t end);
    // Trim, volume and tags for every item, then every size estimated again.
    void applyToAll(const ItemEdits& edits);

    // Checks the titles of a freshly loaded DVD as `choices` asks (the longest by default) and gives
    // them the chapters and streams asked for. `titleCount` is the number of titles the disc has;
    // `dvdName` names it in the messages.
    DvdChoiceOutcome chooseDvdTitles(const DvdChoices& choices, int titleCount, const QString& dvdName);

    RunChoices& choices() { return m_choices; }
    const RunChoices& choices() const { return m_choices; }
    // The folder the outputs go into.
    QString outputFolder() const;
    // Whether loading divides album images by their cue sheets.
    bool splitImages() const { return m_choices.splitImages.value_or(m_defaults.splitImages); }
    // Whether the run keeps the output folder a mirror of the folders added, and whether it deletes
    // the outputs it removes rather than moving them to the trash.
    bool mirror() const { return m_choices.mirror.value_or(m_defaults.mirror); }
    bool mirrorDeletes() const { return m_choices.mirrorDeletes.value_or(m_defaults.mirrorDeletes); }
    // The key a mirror records its outputs under: the current format and every setting that shapes
    // the outputs, with `extra` for the edits the front end makes to every item. Empty without a
    // current format.
    QString mirrorKey(const QString& extra = {}) const;
    // The mirror's findings for the run to come: the changed sources are converted whatever their
    // outputs' times say, and the outputs of the unchanged keep their names.
    void setMirrorPlan(const MirrorPlan& plan);

    // The run's settings, or why there are none: a name pattern the settings hold that cannot name
    // files is refused rather than naming every output wrongly.
    Result<BuildSettings> buildSettings() const;

    // Hands the settings to the run that will convert; fails as buildSettings() does.
    Status configure(ConversionRun& run) const;

    // Builds both passes as the run would, starting nothing; the caller removes the temporary files
    // through `tempFiles` when done.
    RunPreview preview(ConversionQuestions& questions, TempFolder& tempFiles);

private:
    void estimateAll();

    MediaListState& m_list;
    Catalogue& m_catalogue;
    ConversionDefaults m_defaults;
    RunChoices m_choices;
    QSet<QString> m_convertAnyway;
    QStringList m_reservedOutputs;
};

} // namespace wavelorn
