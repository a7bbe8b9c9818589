#pragma once

#include "conversion/loudness_options.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace wavelorn::cli {

// What the command line asked for, read without touching anything.
struct ConvertOptions {
    QString format;       // "P/F" or a format's exact title; empty for the current format
    QString outputFolder; // empty: the settings' output folder
    int jobs = 0;         // 0: the processor setting
    bool join = false;
    std::optional<std::pair<int64_t, int64_t>> trim; // microseconds
    std::optional<int> volume;
    QList<std::pair<QString, QString>> tags;
    // Unset: the settings say. An empty pattern names outputs after their titles.
    std::optional<bool> keepTree;
    std::optional<QString> namePattern;
    std::optional<bool> skipExisting;
    std::optional<bool> splitLongAudio;
    // Unset: the settings' choice.
    std::optional<ReplayGainMode> replayGain;
    std::optional<double> normalizeLufs;
    bool dryRun = false;
    bool yes = false;
    QStringList files;
    // convert --dvd: the titles of a DVD instead of files. No title: the longest, as the window
    // checks it; allTitles: every title. Unset choices keep what loading the title gave.
    QString dvdPath;
    std::optional<int> dvdTitle; // one-based
    bool dvdAllTitles = false;
    std::optional<std::pair<int, int>> dvdChapters; // one-based, inclusive
    std::optional<int> dvdAudio;                    // stream id; 0 = no sound
    std::optional<int> dvdSubtitle;                 // stream id; 0 = none
};

// record --screen [--region X,Y,W,H] [--sound DEVICE] [--fps N] [--seconds N] -o DIR
struct RecordOptions {
    bool screen = false;
    std::optional<std::array<int, 4>> region; // left, top, width, height
    std::optional<QString> soundDevice;       // "-1": the system's default
    int framesPerSecond = 5;
    std::optional<double> seconds; // unset: until a stop signal
    QString outputFolder;
};

struct Command {
    enum Kind { Help, Formats, Convert, Probe, Snapshot, Record, Invalid };
    Kind kind = Help;
    int language = -1; // formats --lang
    ConvertOptions convert;
    RecordOptions record;
    QString probeFile;
    bool probeDvd = false; // probe --dvd: probeFile is a DVD device or a folder holding VIDEO_TS
    // snapshot FILE TIME OUT
    QString snapshotFile;
    int64_t snapshotTime = 0; // microseconds
    QString snapshotOut;
    QString error; // for Invalid
};

Command parseCommandLine(const QStringList& arguments);
QString usageText();

} // namespace wavelorn::cli
