// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/output_names.h"
#include "conversion/library_options.h"
#include "conversion/loudness_options.h"
#include "engine/encoder.h"
#include "media/media_item.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace wavelorn {

class Catalogue;
class TempFolder;
struct Format;

// The questions and messages of a conversion start; the windows answer with message boxes, the
// command line with its flags.
class ConversionQuestions {
public:
    virtual ~ConversionQuestions() = default;
    // "Some items are already converted. Convert them again?"
    virtual bool convertAgain() = 0;
    // A warning with an OK button.
    virtual void warn(const QString& message) = 0;
};

// One engine task as the builder describes it.
struct TaskSpec {
    int itemIndex = -1; // position in the media list
    QString inputFile;
    engine::InputOptions input;
    QString outputFile; // empty for the joining pass until the joined output is set
    engine::OutputOptions output;
    // The text drawn on the task's frames; not Enabled when there is none.
    TextOverlayEdit overlay;
};

struct ConversionPlan {
    enum Outcome { NothingChecked, Declined, Failed, Ready };
    Outcome outcome = NothingChecked;
    QString OutputFolder;
    QList<TaskSpec> tasks;
    // For a joining pass: the joined output and the one task that reads every part.
    QString joinedOutput;
    QString errorMessage;
    QString errorMark;
    int parallel = 1;
    // The run's private folder for its temporary files (joined parts, overlay copies); empty when
    // the run needs none. It belongs to the caller, who removes it through TempFolder when the run
    // ends; a plan that is not Ready has none.
    QString runFolder;
    // Items left out because their output is already there and newer than the source (list indices);
    // a Ready plan may hold no task when every checked item is here.
    QList<int> skipped;
    // Their outputs, which are there already.
    QStringList skippedOutputs;
    // Lossy sources that converting would only make worse (see LibraryOptions::lossySources): copied
    // unchanged to these names (list index -> copy), or left out.
    QHash<int, QString> lossyCopies;
    QList<int> lossySkipped;
};

struct BuildSettings {
    QString destinationFolder; // the output folder field
    QString tempFilesFolder;
    QString fallbackFolder; // used when the output or temporary folder is missing
    // The joining pass reads the parts its first pass wrote into this run folder.
    QString runFolder;
    int cpuCount = 1;
    bool useAllCPUs = true;
    int customCPUNumber = 1;
    // Folders and names of the outputs of items converted on their own.
    OutputNaming naming;
    // Leave out an item whose output already exists and was written after the source last changed,
    // so that running again over a library converts only what is new or changed. Joins never skip.
    bool skipExisting = false;
    // Sources converted even when their output looks up to date: a mirror knows they changed in a way
    // the times do not show (another format or other options under the same name).
    QSet<QString> convertAnyway;
    // Outputs that files outside the list keep (a mirror's unchanged songs): no item takes their names.
    QStringList reservedOutputs;
    // Leave out an item whose output exists at all, however old; a join whose output exists writes
    // nothing. Nothing on the disk is ever replaced.
    bool noClobber = false;
    // Each output takes its source's modification time; skipExisting then counts an output of the
    // same time as its source as up to date.
    bool keepDates = false;
    // A long sound alone in the run may be encoded on every core.
    bool splitLongAudio = true;
    LoudnessOptions loudness;
    // Companion files, covers, playlists and lossy sources of a library.
    LibraryOptions library;
};

// The track number after the first "#" of the chosen audio entry, or 0.
int AudioStreamNumber(const MediaFile& item);

// The output options of one item, as the engine takes them (each option after a blank).
class OptionText {
public:
    void add(const QString& option);
    // "-name value", left out when the value is empty so that no option goes without its value.
    void add(const QString& name, const QString& value);
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

// Turns the checked items into engine tasks: statuses, names, option texts, filter graphs and the
// checks made before anything starts. Touches the list (statuses, unjoin), makes the run's private
// folder inside the temporary folder when the run needs one (unless settings.runFolder names it)
// and copies overlay pictures into it; starts nothing.
ConversionPlan buildConversion(MediaListState& list, const Catalogue& catalogue,
                               const BuildSettings& settings, ConversionQuestions& questions,
                               TempFolder& tempFiles);

} // namespace wavelorn
