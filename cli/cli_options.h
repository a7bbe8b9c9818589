#pragma once

#include "conversion/loudness_options.h"

#include <QString>
#include <QStringList>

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
};

struct Command {
    enum Kind { Help, Formats, Convert, Probe, Snapshot, Invalid };
    Kind kind = Help;
    int language = -1; // formats --lang
    ConvertOptions convert;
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
