// SPDX-License-Identifier: GPL-3.0-or-later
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
    QString format; // "P/F", a short name ("mp3:320") or a title; empty for the current format
    RunChoices run;
    ItemEdits edits;
    bool join = false;
    bool dryRun = false;
    bool yes = false;
    QStringList files; // "-" reads more names from the standard input
    QString filesFrom; // a file of names, "-" for the standard input; empty for none
    bool nulSeparated = false;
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

// What is printed besides the data: errors only, the usual progress and summary, or more.
enum class Verbosity { Quiet, Normal, Verbose };

struct Command {
    // Help: the help of `topic` (a command, or all when empty). Man: the manual page of `topic`
    // ("wavelorn-cli" or "wavelorn"). Completion: the completion script for the shell `topic`.
    enum Kind { Help, Version, Man, Completion, Formats, Convert, Probe, Snapshot, Record, Invalid };
    Kind kind = Help;
    QString topic;
    Verbosity verbosity = Verbosity::Normal;
    bool json = false;  // formats, probe
    bool names = false; // formats --names: every short name, one a line
    int language = -1;  // formats --lang
    ConvertOptions convert;
    RecordOptions record;
    QStringList probeFiles; // "-" reads more names from the standard input
    QString probeFilesFrom;
    bool probeNul = false;
    bool probeDvd = false; // probe --dvd: probeFiles holds one DVD device or a folder holding VIDEO_TS
    // snapshot FILE TIME OUT
    QString snapshotFile;
    int64_t snapshotTime = 0; // microseconds
    QString snapshotOut;
    QString error; // for Invalid; `topic` is then the command whose help to point at, or empty
};

Command parseCommandLine(const QStringList& arguments);
// The whole help, or one command's.
QString usageText(const QString& command = {});
// What a usage error prints: the error and the line that names the help.
QString usageErrorText(const Command& invalid);
// "wavelorn-cli 1.2.3", the licence and where the program comes from.
QString versionText(const QString& program = QStringLiteral("wavelorn-cli"));
// The manual page, in roff, of "wavelorn-cli" or "wavelorn", from the tables the help is made of.
QString manPage(const QString& program);
// The completion script for "bash", "zsh" or "fish"; empty for another shell.
QString completionScript(const QString& shell);

// Names read from a list: one a line, or NUL-separated; the bytes of each kept as they are.
QStringList namesFromList(const QByteArray& list, bool nulSeparated);

} // namespace wavelorn::cli
