#pragma once

#include "conversion/conversion_request.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace wavelorn::cli {

// What the command line asked for, read without touching anything.
struct ConvertOptions {
    QString format; // "P/F" or a format's exact title; empty for the current format
    RunChoices run;
    ItemEdits edits;
    bool join = false;
    bool dryRun = false;
    bool yes = false;
    QStringList files;
    // convert --dvd: the titles of a DVD instead of files.
    QString dvdPath;
    DvdChoices dvd;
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
