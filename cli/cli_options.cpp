// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_options.h"

#include "conversion/library_extras.h"
#include "conversion/name_pattern.h"
#include "core/program_info.h"
#include "preview/snapshot.h"
#include "support/file_names.h"
#include "support/timetext.h"
#include "tags/tag_texts.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

namespace wavelorn::cli {

namespace {

// Builds the error result every refused argument comes back as; parseCommandLine returns it
// directly for an unknown command, with no topic, so the hint that goes with the error points at
// the general help.
Command invalid(const QString& why)
{
    Command c;
    c.kind = Command::Invalid;
    c.error = why;
    return c;
}

// A stream id as the DVD information text shows it ("0x80") or in decimal ("128").
std::optional<int> streamId(const QString& text)
{
    // Both bases go through QString::toInt with `ok`, so trailing junk such as "0x8g" or "12a"
    // fails. A bare "0x" leaves an empty text, which also fails.
    bool ok = false;
    const QString t = text.trimmed();
    // The prefix test ignores case, so "0X80" is read like "0x80": "80" in base 16 gives 128, the
    // same id as the decimal "128".
    const int id =
        t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toInt(&ok, 16) : t.toInt(&ok, 10);
    // Only 0 to 255 are kept; 0 passes, and the --audio and --subtitle help reads it as "none". A
    // negative decimal such as "-1" parses but is refused by the range.
    return ok && id >= 0 && id <= 0xFF ? std::optional<int>(id) : std::nullopt;
}

// "--name=value" or "--name value"; a short option takes its value from the next argument.
struct Argument {
    // The option name as looked up in a table: the text before the first '=' for a long option,
    // otherwise the whole argument.
    QString name;
    // Set only for "--name=value"; it may be an empty text, as in "--copy-extras=", which differs
    // from no '=' at all.
    std::optional<QString> inlineValue;
};

// Only arguments starting with "--" are split, so "-f=mp3" keeps the name "-f=mp3" and is reported
// as an unknown option. "--format=mp3" gives the name "--format" and the value "mp3"; a value may
// itself hold '=', as in "--tag=title=a=b", because only the first '=' splits.
Argument splitArgument(const QString& arg)
{
    const qsizetype eq = arg.indexOf(QLatin1Char('='));
    if (arg.startsWith(QLatin1String("--")) && eq > 0)
        return {arg.left(eq), arg.mid(eq + 1)};
    return {arg, std::nullopt};
}

// One option of a command: the names it answers to, the value it takes, what the help says of it,
// and what it does with its value: an error text when the value is refused. The parser, the
// checks and the help text all read this one table.
template <typename Options> struct Option {
    // Flag takes no value and refuses "--name=x". Value takes its value after '=' or from the next
    // argument. InlineValue never reads the next argument, so its value is empty without '='.
    enum Takes { Flag, Value, InlineValue }; // InlineValue: only as --name=VALUE, else absent
    // Every entry has at least one name. The help printer reads names.first() and so relies on
    // this. The first name decides the indentation and the completion kind.
    QStringList names;
    Takes takes;
    QString valueName; // for the help: "P/F|TITLE"
    QString help;      // lines after the first start with '\n'
    QString missing;   // what to say when the value is missing; empty: "NAME needs a value"
    // Gets the name actually typed, so a single entry can serve a pair such as --keep-tree and
    // --no-keep-tree. It returns an error text, or nothing to accept the value.
    std::function<std::optional<QString>(Options&, const QString& name, const QString& value)> apply;
};

// The tables are searched in order and the first entry whose names contain the argument wins.
template <typename Options> using OptionTable = std::vector<Option<Options>>;

// -h, -q and -v, which every command takes.
struct CommonOptions {
    // Set by -h or --help. parseCommand then answers with the command's help instead of running
    // the command.
    bool help = false;
    // When -q and -v are both given, the later one on the command line wins, because each one
    // simply overwrites this field.
    Verbosity verbosity = Verbosity::Normal;
};

// A function-local static, so the table is built on first use and shared by the parser, by docsOf
// and by usageText.
const OptionTable<CommonOptions>& commonOptions()
{
    using O = Option<CommonOptions>;
    static const OptionTable<CommonOptions> table = {
        {{QStringLiteral("-h"), QStringLiteral("--help")},
         O::Flag,
         {},
         QStringLiteral("print this command's help"),
         {},
         [](CommonOptions& o, const QString&, const QString&) -> std::optional<QString> {
             o.help = true;
             return std::nullopt;
         }},
        {{QStringLiteral("-q"), QStringLiteral("--quiet")},
         O::Flag,
         {},
         QStringLiteral("print errors only, besides the data asked for"),
         {},
         [](CommonOptions& o, const QString&, const QString&) -> std::optional<QString> {
             o.verbosity = Verbosity::Quiet;
             return std::nullopt;
         }},
        {{QStringLiteral("-v"), QStringLiteral("--verbose")},
         O::Flag,
         {},
         QStringLiteral("say more: the format and the output folder; into a file or a pipe,\n"
                        "each running file's percentage too"),
         {},
         [](CommonOptions& o, const QString&, const QString&) -> std::optional<QString> {
             o.verbosity = Verbosity::Verbose;
             return std::nullopt;
         }},
        // For the help only: the parser takes "--" before it looks in a table.
        {{QStringLiteral("--")},
         O::Flag,
         {},
         QStringLiteral("end of the options: what follows is a file, whatever it starts with"),
         {},
         [](CommonOptions&, const QString&, const QString&) -> std::optional<QString> {
             return std::nullopt;
         }},
    };
    return table;
}

// Applies the option `arg` names, if `table` holds it, taking its value from arguments[i + 1] when it
// needs one: nothing when the table does not hold it, else an error text or an empty one.
template <typename Options>
std::optional<std::optional<QString>> applyOption(const OptionTable<Options>& table, Options& options,
                                                  const Argument& split, const QStringList& arguments,
                                                  qsizetype& i)
{
    // Exact, case-sensitive match against every name of every entry; abbreviations such as
    // "--form" are not accepted.
    const auto found = std::find_if(table.begin(), table.end(),
                                    [&](const Option<Options>& o) { return o.names.contains(split.name); });
    if (found == table.end())
        return std::nullopt;
    QString value;
    // A separate value is taken from the next argument even when it starts with '-'. For example,
    // "--volume -5" reads "-5" and the volume check then refuses it, and "-o --join" takes
    // "--join" as the folder. The ++i makes the caller's loop skip the consumed value.
    if (found->takes == Option<Options>::Value) {
        if (split.inlineValue)
            value = *split.inlineValue;
        else if (i + 1 < arguments.size())
            value = arguments.at(++i);
        else
            return std::optional<QString>(
                found->missing.isEmpty() ? split.name + QStringLiteral(" needs a value") : found->missing);
    } else if (found->takes == Option<Options>::InlineValue) {
        // Without '=' the value is the empty text. Each InlineValue apply reads empty as "use the
        // default": the default patterns, the per-folder playlist, or -18 LUFS.
        value = split.inlineValue.value_or(QString());
    } else if (split.inlineValue) {
        // Only reached for a Flag given with "=value". A Flag without one falls through with an
        // empty value.
        return std::optional<QString>(split.name + QStringLiteral(" takes no value"));
    }
    // Wrapping the apply result in another optional tells "found, and this error or nothing" apart
    // from "not found". The caller uses "not found" to go on to the common table.
    return std::optional<std::optional<QString>>(found->apply(options, split.name, value));
}

// Reads the options of `table` and the common ones from arguments[from...]; what is no option goes
// to `positional` (everything after "--" too, and "-", which stands for the standard input). An
// error text names the argument refused.
template <typename Options>
std::optional<QString>
parseOptions(const QStringList& arguments, qsizetype from, const OptionTable<Options>& table,
             Options& options, CommonOptions& common, const std::function<void(const QString&)>& positional,
             const QString& unknownWhat)
{
    // Once "--" has been seen, every later argument is positional, including further "--" and
    // texts starting with '-'.
    bool positionalOnly = false;
    for (qsizetype i = from; i < arguments.size(); ++i) {
        const QString arg = arguments.at(i);
        // A lone "-" is positional; any other argument starting with '-' is an option, so a file
        // named "-x" must come after "--".
        if (positionalOnly || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            positional(arg);
            continue;
        }
        if (arg == QLatin1String("--")) {
            positionalOnly = true;
            continue;
        }
        // The split is done once and reused for both table lookups.
        const Argument split = splitArgument(arg);
        // The command's own table is searched before the common one, so a name that appears in
        // both would go to the command's entry.
        std::optional<std::optional<QString>> applied = applyOption(table, options, split, arguments, i);
        if (!applied)
            applied = applyOption(commonOptions(), common, split, arguments, i);
        // Neither table knows the name. The whole argument, including any "=value", is appended to
        // unknownWhat, for example "unknown option: --volum=5".
        if (!applied)
            return unknownWhat + arg;
        // The first refused option ends parsing, so later arguments, even a -h, are never read.
        if (*applied)
            return *applied;
    }
    return std::nullopt;
}

// Whole numbers only: "3", not "3.5" or "3x".
std::optional<int> wholeNumber(const QString& text)
{
    // The text is trimmed first, so " 3 " is read as 3. A sign is accepted, which lets "--sound
    // -1" through, and the range checks belong to each caller.
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

using ConvertOption = Option<ConvertOptions>;
using RecordOption = Option<RecordOptions>;

// The options of `convert` only. The DVD ones sit in their own table so that the help lists them
// under a separate heading; parseConvert joins the two for parsing.
const OptionTable<ConvertOptions>& convertOptions()
{
    // Each apply only records what was typed into ConvertOptions. Checks that involve several
    // options at once happen afterwards, in convertProblem.
    static const OptionTable<ConvertOptions> table = {
        {{QStringLiteral("-f"), QStringLiteral("--format")},
         ConvertOption::Value,
         QStringLiteral("NAME|P/F|TITLE"),
         QStringLiteral("output format: a short name as `formats` lists them (flac, mp3,\n"
                        "mp3:v0, opus, mkv, ...; a type alone is its first format), the\n"
                        "profile/format indices or a title in any case (default: the current\n"
                        "format of the settings)"),
         {},
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             // Stored as typed; matching it against the format names, indices and titles is left
             // to conversionRequest, which gives nothing when no format answers.
             o.format = v;
             return std::nullopt;
         }},
        {{QStringLiteral("-o"), QStringLiteral("--output")},
         ConvertOption::Value,
         QStringLiteral("DIR"),
         QStringLiteral("output folder (default: the settings' output folder)"),
         QStringLiteral("--output needs a folder"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             // Not checked here: the folder need not exist at parse time, and an empty "--output="
             // is stored as empty.
             o.run.outputFolder = v;
             return std::nullopt;
         }},
        {{QStringLiteral("-j"), QStringLiteral("--jobs")},
         ConvertOption::Value,
         QStringLiteral("N"),
         QStringLiteral("files converted at the same time (default: the processor setting)"),
         QStringLiteral("--jobs needs a number of at least 1"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             // "0", "-2", "2.5" and "two" all fail; the first two fail on the range and the last
             // two on wholeNumber.
             const std::optional<int> n = wholeNumber(v);
             if (!n || *n < 1)
                 return QStringLiteral("--jobs needs a number of at least 1");
             o.run.jobs = *n;
             return std::nullopt;
         }},
        {{QStringLiteral("--join")},
         ConvertOption::Flag,
         {},
         QStringLiteral("join all files into one output"),
         {},
         [](ConvertOptions& o, const QString&, const QString&) -> std::optional<QString> {
             // No check here; convertProblem refuses --join together with an explicit --mirror.
             o.join = true;
             return std::nullopt;
         }},
        {{QStringLiteral("--trim")},
         ConvertOption::Value,
         QStringLiteral("START-END"),
         QStringLiteral("convert only this part of every file (hh:mm:ss-hh:mm:ss)"),
         QStringLiteral("--trim needs START-END"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             // A single text for every way the value can fail, so the user sees the expected shape
             // whatever went wrong.
             const QString bad = QStringLiteral("--trim needs START-END as hh:mm:ss with END after START");
             // Splitting on '-' leaves exactly two parts only when the text has one hyphen, so a
             // time that itself contains '-' is refused.
             const QStringList parts = v.split(QLatin1Char('-'));
             if (parts.size() != 2)
                 return bad;
             const Result<int64_t> start = TimeTextToMicroseconds(parts[0]);
             const Result<int64_t> end = TimeTextToMicroseconds(parts[1]);
             // An end equal to the start is refused too. For example, "0:02:00-0:01:30" fails
             // because 90 seconds is not after 120, while "0:01:00-0:02:30" keeps the pair of
             // microsecond values.
             if (!start || !end || *end <= *start)
                 return bad;
             o.edits.trim = std::make_pair(*start, *end);
             return std::nullopt;
         }},
        {{QStringLiteral("--volume")},
         ConvertOption::Value,
         QStringLiteral("PERCENT"),
         QStringLiteral("audio volume, 100 is unchanged"),
         QStringLiteral("--volume needs a percentage from 0 to 5000"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             // Whole percentages only, 0 to 5000; 0 itself is accepted.
             const std::optional<int> n = wholeNumber(v);
             if (!n || *n < 0 || *n > 5000)
                 return QStringLiteral("--volume needs a percentage from 0 to 5000");
             o.edits.volume = *n;
             return std::nullopt;
         }},
        {{QStringLiteral("--tag")},
         ConvertOption::Value,
         QStringLiteral("NAME=VALUE"),
         QStringLiteral("set a tag: title, artist, album, genre, year or track"),
         QStringLiteral("--tag needs NAME=VALUE"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             // Both messages are needed: the one here covers a value without '=', the table's
             // `missing` text covers no value at all.
             if (!v.contains(QLatin1Char('=')))
                 return QStringLiteral("--tag needs NAME=VALUE");
             // Only the name is trimmed and lowercased, so " Title =x" names "title". The text
             // after the first '=' is kept unchanged, so "title=a=b" stores "a=b".
             const QString tag = v.section(QLatin1Char('='), 0, 0).trimmed().toLower();
             const QString text = v.section(QLatin1Char('='), 1);
             // The refusal lists every accepted name, read from tagNames(), so the message follows
             // that list whatever it holds.
             if (!tagNames().contains(tag))
                 return QStringLiteral("unknown tag: ") + tag + QStringLiteral(" (") +
                        tagNames().join(QStringLiteral(", ")) + QLatin1Char(')');
             // checkTagValue decides whether the text can be stored for that name; its error text
             // is shown after "--tag ".
             if (const Status storable = checkTagValue(tag, text); !storable)
                 return QStringLiteral("--tag ") + storable.error();
             // Appended rather than replaced: each --tag adds one pair in command-line order, so
             // the same name given twice yields two pairs.
             o.edits.tags << std::make_pair(tag, text);
             return std::nullopt;
         }},
        {{QStringLiteral("--keep-tree"), QStringLiteral("--no-keep-tree")},
         ConvertOption::Flag,
         {},
         QStringLiteral("repeat the subfolders of a FOLDER under the output folder (--no-keep-tree:\n"
                        "not, whatever the setting)"),
         {},
         [](ConvertOptions& o, const QString& name, const QString&) -> std::optional<QString> {
             // One entry serves both spellings: the typed name decides between true and false, and
             // a later spelling overrides an earlier one.
             o.run.keepTree = name == QLatin1String("--keep-tree");
             return std::nullopt;
         }},
        {{QStringLiteral("--name-pattern")},
         ConvertOption::Value,
         QStringLiteral("PATTERN"),
         QStringLiteral("name outputs from tags, \"/\" making folders, e.g.\n"
                        "\"{albumartist}/{album}/{track:02} - {title}\"; fields: {title} {artist}\n"
                        "{albumartist} {album} {disc} {genre} {year} {track} {track:02}\n"
                        "{filename}; an empty PATTERN names outputs after their titles"),
         QStringLiteral("--name-pattern needs a pattern"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             // The pattern is refused at parse time, with checkNamePattern's reason, before any
             // file is read. An empty pattern is passed to that check as well.
             if (const Status usable = checkNamePattern(v); !usable)
                 return QStringLiteral("--name-pattern \"") + v + QStringLiteral("\": ") + usable.error();
             o.run.namePattern = v;
             return std::nullopt;
         }},
        {{QStringLiteral("--skip-existing"), QStringLiteral("--no-skip-existing")},
         ConvertOption::Flag,
         {},
         QStringLiteral("leave out files whose output exists and is newer than the file\n"
                        "(--no-skip-existing: convert them, whatever the setting)"),
         {},
         [](ConvertOptions& o, const QString& name, const QString&) -> std::optional<QString> {
             // Same paired-name scheme as --keep-tree: only the exact "--skip-existing" sets true.
             o.run.skipExisting = name == QLatin1String("--skip-existing");
             return std::nullopt;
         }},
        {{QStringLiteral("--keep-dates"), QStringLiteral("--no-keep-dates")},
         ConvertOption::Flag,
         {},
         QStringLiteral("give each output its file's modification time; --skip-existing then\n"
                        "counts an output of the same time as up to date (--no-keep-dates: the\n"
                        "time of writing, whatever the setting)"),
         {},
         [](ConvertOptions& o, const QString& name, const QString&) -> std::optional<QString> {
             // Only the exact "--keep-dates" sets true; "--no-keep-dates" sets false.
             o.run.keepDates = name == QLatin1String("--keep-dates");
             return std::nullopt;
         }},
        {{QStringLiteral("--mirror"), QStringLiteral("--no-mirror")},
         ConvertOption::Flag,
         {},
         QStringLiteral("keep the output folder a converted copy of the FOLDERs: the tree kept,\n"
                        "unchanged files left alone unread, changed ones converted again, and\n"
                        "the outputs of removed files moved to the trash; a record in the output\n"
                        "folder (.wavelorn-mirror.json) says which files the mirror wrote, and no\n"
                        "other file is ever removed (--no-mirror: not, whatever the setting)"),
         {},
         [](ConvertOptions& o, const QString& name, const QString&) -> std::optional<QString> {
             // The field is optional: a flag sets it to true or false, and convertProblem reads an
             // unset value as off when checking --join and --dvd.
             o.run.mirror = name == QLatin1String("--mirror");
             return std::nullopt;
         }},
        {{QStringLiteral("--delete")},
         ConvertOption::Flag,
         {},
         QStringLiteral("with --mirror: delete the outputs of removed files instead of moving them\n"
                        "to the trash"),
         {},
         [](ConvertOptions& o, const QString&, const QString&) -> std::optional<QString> {
             // convertProblem refuses this only when the mirror is explicitly false (--no-mirror).
             // With neither mirror flag given the optional is unset, and an unset optional does
             // not compare equal to false.
             o.run.mirrorDeletes = true;
             return std::nullopt;
         }},
        {{QStringLiteral("-n"), QStringLiteral("--no-clobber")},
         ConvertOption::Flag,
         {},
         QStringLiteral("leave every output that exists alone, reported as skipped"),
         {},
         [](ConvertOptions& o, const QString&, const QString&) -> std::optional<QString> {
             // A plain setter with no paired "no" spelling; once given, it cannot be turned off
             // later on the same line.
             o.run.noClobber = true;
             return std::nullopt;
         }},
        // The patterns only after "=": a file name that follows is no pattern.
        {{QStringLiteral("--copy-extras")},
         ConvertOption::InlineValue,
         QStringLiteral("PATTERNS"),
         QStringLiteral("copy the files of each source folder that match PATTERNS (default:\n"
                        "the setting, else cover.*, folder.*, front.*, *.pdf, *.lrc, *.txt,\n"
                        "*.log, *.cue; comma-separated, any case) into the folder its songs\n"
                        "went to (with --name-pattern: the first song's folder); a name two\n"
                        "folders share there is copied from the first; copies follow\n"
                        "--skip-existing and --no-clobber"),
         {},
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             // Copying is switched on even when the patterns are then refused, but a refusal fails
             // the whole parse, so that setting never takes effect.
             o.run.copyExtras = true;
             // Without '=' (or with "--copy-extras="), extrasPatterns is left as it was, whatever
             // holds it there.
             if (!v.isEmpty()) {
                 const QStringList patterns = parseExtrasPatterns(v);
                 // Covers a value such as ",," that parseExtrasPatterns turns into no pattern at
                 // all.
                 if (patterns.isEmpty())
                     return QStringLiteral("--copy-extras needs patterns such as cover.*,*.pdf");
                 for (const QString& pattern : patterns)
                     if (pattern.contains(QLatin1Char('/')))
                         return QStringLiteral("--copy-extras: a pattern names files, not folders: ") +
                                pattern;
                 // Kept only when every pattern has passed, so one bad pattern leaves no partial
                 // list behind.
                 o.run.extrasPatterns = patterns;
             }
             return std::nullopt;
         }},
        {{QStringLiteral("--no-copy-extras")},
         ConvertOption::Flag,
         {},
         QStringLiteral("copy no companion files, whatever the setting"),
         {},
         [](ConvertOptions& o, const QString&, const QString&) -> std::optional<QString> {
             // Sets copying off but leaves any patterns from an earlier --copy-extras=... in
             // place.
             o.run.copyExtras = false;
             return std::nullopt;
         }},
        {{QStringLiteral("--write-cover"), QStringLiteral("--no-write-cover")},
         ConvertOption::Flag,
         {},
         QStringLiteral("write cover.jpg from a song's embedded picture into each output\n"
                        "folder that has no cover.* or folder.* file (--no-write-cover: not)"),
         {},
         [](ConvertOptions& o, const QString& name, const QString&) -> std::optional<QString> {
             // Paired flag as before: "--write-cover" sets true, "--no-write-cover" sets false.
             o.run.writeCover = name == QLatin1String("--write-cover");
             return std::nullopt;
         }},
        {{QStringLiteral("--cover-size")},
         ConvertOption::Value,
         QStringLiteral("N"),
         QStringLiteral("scale the pictures embedded in the outputs, and the written cover,\n"
                        "to at most N pixels on the long side (JPEG, shape kept, never\n"
                        "enlarged); 0 keeps their size"),
         QStringLiteral("--cover-size needs a number of pixels from 16 to 10000, or 0"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             const std::optional<int> n = wholeNumber(v);
             // 0 is allowed apart from the range and means "keep the size"; any other value must
             // lie between kMinCoverSize and kMaxCoverSize.
             if (!n || (*n != 0 && (*n < kMinCoverSize || *n > kMaxCoverSize)))
                 return QStringLiteral("--cover-size needs a number of pixels from 16 to 10000, or 0");
             o.run.coverSize = *n;
             return std::nullopt;
         }},
        {{QStringLiteral("--lossy-source")},
         ConvertOption::Value,
         QStringLiteral("convert|copy|skip"),
         QStringLiteral("a lossy source that converting would only make worse (the same\n"
                        "codec, or a lower bit rate than the format's): convert it all the\n"
                        "same, copy it unchanged under its output name with its own\n"
                        "extension, or leave it out; each is reported"),
         QStringLiteral("--lossy-source needs convert, copy or skip"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             // The position of a word in this list is cast to LossySourceMode, so the list order
             // must match the enum's order. For example, "copy" is index 1.
             const QStringList modes{QStringLiteral("convert"), QStringLiteral("copy"),
                                     QStringLiteral("skip")};
             // Trimmed and lowercased, so " SKIP " is accepted as "skip".
             const qsizetype mode = modes.indexOf(v.trimmed().toLower());
             if (mode < 0)
                 return QStringLiteral("--lossy-source needs convert, copy or skip");
             o.run.lossySources = static_cast<LossySourceMode>(mode);
             return std::nullopt;
         }},
        // The kind only after "=": a file name that follows is no kind.
        {{QStringLiteral("--playlist")},
         ConvertOption::InlineValue,
         QStringLiteral("folder|run"),
         QStringLiteral("write an .m3u8 playlist (UTF-8, relative paths, #EXTINF length and\n"
                        "\"artist - title\") of the songs in the output, in list order:\n"
                        "folder (the default), \"FOLDER NAME.m3u8\" in each output folder;\n"
                        "run, one playlist.m3u8 in the output folder"),
         {},
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             // "--playlist" without '=' and "--playlist=folder" both select PerFolder;
             // "--playlist=Run" is lowercased to "run".
             const QString kind = v.trimmed().toLower();
             if (kind.isEmpty() || kind == QLatin1String("folder"))
                 o.run.playlists = PlaylistMode::PerFolder;
             else if (kind == QLatin1String("run"))
                 o.run.playlists = PlaylistMode::Run;
             else
                 return QStringLiteral("--playlist takes folder or run");
             return std::nullopt;
         }},
        {{QStringLiteral("--no-playlist")},
         ConvertOption::Flag,
         {},
         QStringLiteral("write no playlist, whatever the setting"),
         {},
         [](ConvertOptions& o, const QString&, const QString&) -> std::optional<QString> {
             // Sets Off; when --playlist and --no-playlist are both given, the later one wins.
             o.run.playlists = PlaylistMode::Off;
             return std::nullopt;
         }},
        {{QStringLiteral("--files-from")},
         ConvertOption::Value,
         QStringLiteral("FILE"),
         QStringLiteral("also convert the files and folders FILE names, one a line (\"-\": the\n"
                        "standard input, as a FILE argument \"-\" is)"),
         QStringLiteral("--files-from needs a file, or - for the standard input"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             // Reached with "--files-from=", since an inline empty value is still a value; "-" is
             // kept and read later as the standard input.
             if (v.isEmpty())
                 return QStringLiteral("--files-from needs a file, or - for the standard input");
             o.filesFrom = v;
             return std::nullopt;
         }},
        {{QStringLiteral("-0"), QStringLiteral("--null")},
         ConvertOption::Flag,
         {},
         QStringLiteral("the names read from a list end with NUL, not a line break (find -print0)"),
         {},
         [](ConvertOptions& o, const QString&, const QString&) -> std::optional<QString> {
             // Affects how list files are split, through namesFromList; it has no effect on files
             // named on the command line.
             o.nulSeparated = true;
             return std::nullopt;
         }},
        {{QStringLiteral("--no-split"), QStringLiteral("--split")},
         ConvertOption::Flag,
         {},
         QStringLiteral("encode a long sound file on one core only, even when it is\n"
                        "the only file left to convert (--split: on every core)"),
         {},
         [](ConvertOptions& o, const QString& name, const QString&) -> std::optional<QString> {
             // The apply tests against "--split", so "--no-split" sets false even though it is the
             // first name listed.
             o.run.splitLongAudio = name == QLatin1String("--split");
             return std::nullopt;
         }},
        {{QStringLiteral("--replaygain")},
         ConvertOption::Value,
         QStringLiteral("off|track|album"),
         QStringLiteral("write ReplayGain tags (-18 LUFS reference; album: per album tag)"),
         QStringLiteral("--replaygain needs off, track or album"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             // The same index-to-enum cast as --lossy-source: off, track and album must stay in
             // ReplayGainMode's order.
             const QStringList modes{QStringLiteral("off"), QStringLiteral("track"), QStringLiteral("album")};
             const qsizetype mode = modes.indexOf(v.trimmed().toLower());
             if (mode < 0)
                 return QStringLiteral("--replaygain needs off, track or album");
             o.run.replayGain = static_cast<ReplayGainMode>(mode);
             return std::nullopt;
         }},
        {{QStringLiteral("--cue")},
         ConvertOption::Value,
         QStringLiteral("on|off"),
         QStringLiteral("on: a cue sheet (FILE.cue, or one inside an image) makes its album\n"
                        "image one output per track; off: images convert whole"),
         QStringLiteral("--cue needs on or off"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             // Trimmed and lowercased, so "ON" passes; anything other than on or off is refused.
             const QString mode = v.trimmed().toLower();
             if (mode != QLatin1String("on") && mode != QLatin1String("off"))
                 return QStringLiteral("--cue needs on or off");
             // Only the word "on" turns splitting on; "off" stores false.
             o.run.splitImages = mode == QLatin1String("on");
             return std::nullopt;
         }},
        // The target only after "=": a file name that follows is no target.
        {{QStringLiteral("--normalize")},
         ConvertOption::InlineValue,
         QStringLiteral("LUFS"),
         QStringLiteral("bring each output to this loudness (default -18), true peak\n"
                        "at most -1 dBTP; reads each file twice"),
         {},
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             // The default used when "--normalize" comes without '='; "--normalize=" gives an
             // empty value and also lands here.
             double target = -18.0;
             if (!v.isEmpty()) {
                 bool ok = false;
                 // Decimals are accepted: "--normalize=-14.5" gives -14.5, and it is checked
                 // against kMinNormalizeLufs and kMaxNormalizeLufs.
                 target = v.trimmed().toDouble(&ok);
                 if (!ok || target < kMinNormalizeLufs || target > kMaxNormalizeLufs)
                     return QStringLiteral("--normalize needs a loudness from -70 to -5 LUFS");
             }
             o.run.normalizeLufs = target;
             return std::nullopt;
         }},
        {{QStringLiteral("--dry-run")},
         ConvertOption::Flag,
         {},
         QStringLiteral("print each task's option texts and convert nothing; with --mirror,\n"
                        "what would be converted, left alone and removed, touching nothing"),
         {},
         [](ConvertOptions& o, const QString&, const QString&) -> std::optional<QString> {
             // Only records the request; what a dry run prints is decided by whoever reads dryRun.
             o.dryRun = true;
             return std::nullopt;
         }},
        {{QStringLiteral("-y"), QStringLiteral("--yes")},
         ConvertOption::Flag,
         {},
         QStringLiteral("answer yes to questions (convert already converted files again)"),
         {},
         [](ConvertOptions& o, const QString&, const QString&) -> std::optional<QString> {
             // A plain setter: there is no way to take back -y later on the command line.
             o.yes = true;
             return std::nullopt;
         }},
    };
    return table;
}

// convert --dvd and the choices of its titles.
const OptionTable<ConvertOptions>& dvdOptions()
{
    // None of these is a Flag, so each one needs a value after '=' or in the next argument; the
    // table's `missing` text is shown when that value is absent.
    static const OptionTable<ConvertOptions> table = {
        {{QStringLiteral("--dvd")},
         ConvertOption::Value,
         QStringLiteral("PATH"),
         QStringLiteral("the DVD in the drive PATH (/dev/sr0) or in the folder PATH that holds\n"
                        "VIDEO_TS, instead of files"),
         QStringLiteral("--dvd needs a DVD drive or a folder holding VIDEO_TS"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             // Only reached with "--dvd=": a missing value is caught earlier by the `missing`
             // text.
             if (v.isEmpty())
                 return QStringLiteral("--dvd needs a DVD drive or a folder holding VIDEO_TS");
             o.dvdPath = v;
             return std::nullopt;
         }},
        {{QStringLiteral("--title")},
         ConvertOption::Value,
         QStringLiteral("N|all"),
         QStringLiteral("the title number as probe --dvd shows it, or every title\n"
                        "(default: the longest title)"),
         QStringLiteral("--title needs a title number from 1 to 99, or all"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             // "all" is compared exactly and case-sensitively; "ALL" goes on to the number check
             // and fails there.
             if (v == QLatin1String("all")) {
                 o.dvd.allTitles = true;
                 return std::nullopt;
             }
             // Title numbers 1 to 99. Giving both a number and all is caught later, in
             // convertProblem.
             const std::optional<int> n = wholeNumber(v);
             if (!n || *n < 1 || *n > 99)
                 return QStringLiteral("--title needs a title number from 1 to 99, or all");
             o.dvd.title = *n;
             return std::nullopt;
         }},
        {{QStringLiteral("--chapters")},
         ConvertOption::Value,
         QStringLiteral("A-B"),
         QStringLiteral("only chapters A to B of each title (default: all)"),
         QStringLiteral("--chapters needs A-B, two chapter numbers with A at most B"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             // "3" or "1-2-3" do not give two parts, so no numbers are read and the value is
             // refused.
             const QStringList parts = v.split(QLatin1Char('-'));
             const std::optional<int> a = parts.size() == 2 ? wholeNumber(parts[0]) : std::nullopt;
             const std::optional<int> b = parts.size() == 2 ? wholeNumber(parts[1]) : std::nullopt;
             // The rule is 1 ≤ A ≤ B ≤ 999. For example, "2-5" is kept, "5-2" is refused, and so
             // is "3-3000".
             if (!a || !b || *a < 1 || *b < *a || *b > 999)
                 return QStringLiteral("--chapters needs A-B, two chapter numbers with A at most B");
             o.dvd.chapters = std::make_pair(*a, *b);
             return std::nullopt;
         }},
        {{QStringLiteral("--audio")},
         ConvertOption::Value,
         QStringLiteral("ID"),
         QStringLiteral("the audio stream's ID as probe --dvd shows it (0x80 or 128);\n"
                        "0 converts no sound (default: the title's first audio stream)"),
         QStringLiteral("--audio needs a stream ID such as 0x80 or 128, or 0 for none"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             // The parsed id is stored first and tested afterwards, so a refused value leaves the
             // field empty; the parse fails anyway.
             o.dvd.audio = streamId(v);
             if (!o.dvd.audio)
                 return QStringLiteral("--audio needs a stream ID such as 0x80 or 128, or 0 for none");
             return std::nullopt;
         }},
        {{QStringLiteral("--subtitle")},
         ConvertOption::Value,
         QStringLiteral("ID"),
         QStringLiteral("burn in this subtitle stream (0x20 or 32); 0 for none\n"
                        "(default: the title's first subtitle stream)"),
         QStringLiteral("--subtitle needs a stream ID such as 0x80 or 128, or 0 for none"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             // Same scheme as --audio, and an id of 0 is a stored value too, so convertProblem
             // still counts it as a DVD choice.
             o.dvd.subtitle = streamId(v);
             if (!o.dvd.subtitle)
                 return QStringLiteral("--subtitle needs a stream ID such as 0x80 or 128, or 0 for none");
             return std::nullopt;
         }},
    };
    return table;
}

// Options of `record`. parseRecord checks afterwards that --screen and -o were both given.
const OptionTable<RecordOptions>& recordOptions()
{
    static const OptionTable<RecordOptions> table = {
        {{QStringLiteral("--screen")},
         RecordOption::Flag,
         {},
         QStringLiteral("record the X11 screen"),
         {},
         [](RecordOptions& r, const QString&, const QString&) -> std::optional<QString> {
             // parseRecord refuses a recording without this flag.
             r.screen = true;
             return std::nullopt;
         }},
        {{QStringLiteral("--region")},
         RecordOption::Value,
         QStringLiteral("X,Y,W,H"),
         QStringLiteral("only this part of the screen"),
         {},
         [](RecordOptions& r, const QString&, const QString& v) -> std::optional<QString> {
             // The text must split on ',' into exactly four parts. For example, "0,0,1280,720"
             // gives x=0, y=0, w=1280 and h=720.
             const QStringList parts = v.split(QLatin1Char(','));
             std::array<int, 4> region{};
             bool ok = parts.size() == 4;
             // The loop stops at the first part that fails, because `ok` is also the loop
             // condition.
             for (int k = 0; ok && k < 4; ++k)
                 region[size_t(k)] = parts.at(k).toInt(&ok);
             // X and Y may be 0; the width and height must be at least 1.
             if (!ok || region[0] < 0 || region[1] < 0 || region[2] <= 0 || region[3] <= 0)
                 return QStringLiteral("--region needs X,Y,W,H with a positive width and height, not ") + v;
             r.region = region;
             return std::nullopt;
         }},
        {{QStringLiteral("--sound")},
         RecordOption::Value,
         QStringLiteral("DEVICE"),
         QStringLiteral("AAC sound from the ALSA device DEVICE (-1 is ALSA's default, 0, 1, ...\n"
                        "the sound cards)"),
         {},
         [](RecordOptions& r, const QString&, const QString& v) -> std::optional<QString> {
             // The device is checked as a whole number, which allows -1, and then the original
             // text is stored, not the parsed number.
             if (!wholeNumber(v))
                 return QStringLiteral("--sound needs a device number (-1 for the default), not ") + v;
             r.soundDevice = v;
             return std::nullopt;
         }},
        {{QStringLiteral("--fps")},
         RecordOption::Value,
         QStringLiteral("N"),
         QStringLiteral("frames per second (default 5)"),
         {},
         [](RecordOptions& r, const QString&, const QString& v) -> std::optional<QString> {
             // 1 to 60 frames per second; any other value is refused.
             const std::optional<int> n = wholeNumber(v);
             if (!n || *n < 1 || *n > 60)
                 return QStringLiteral("--fps needs a whole number from 1 to 60, not ") + v;
             r.framesPerSecond = *n;
             return std::nullopt;
         }},
        {{QStringLiteral("--seconds")},
         RecordOption::Value,
         QStringLiteral("N"),
         QStringLiteral("stop after N seconds (default: at SIGINT or SIGTERM)"),
         {},
         [](RecordOptions& r, const QString&, const QString& v) -> std::optional<QString> {
             bool ok = false;
             const double seconds = v.toDouble(&ok);
             // Written as !(seconds > 0) so that a NaN, which fails every comparison, is refused
             // along with 0 and negative values. The top limit is 86400.
             if (!ok || !(seconds > 0) || seconds > 86400)
                 return QStringLiteral("--seconds needs a number of seconds above 0, not ") + v;
             r.seconds = seconds;
             return std::nullopt;
         }},
        {{QStringLiteral("-o"), QStringLiteral("--output")},
         RecordOption::Value,
         QStringLiteral("DIR"),
         QStringLiteral("the folder for the recording"),
         {},
         [](RecordOptions& r, const QString&, const QString& v) -> std::optional<QString> {
             // The same names as convert's -o but a different table and field; only "-o=" or
             // "--output=" can reach this empty check.
             if (v.isEmpty())
                 return QStringLiteral("-o needs an output folder");
             r.outputFolder = v;
             return std::nullopt;
         }},
    };
    return table;
}

// Copies `a` and appends `b` behind it, so an option found in both resolves to a's entry.
template <typename Options>
OptionTable<Options> joined(const OptionTable<Options>& a, const OptionTable<Options>& b)
{
    OptionTable<Options> all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

using CommandOption = Option<Command>;

// Options of the `formats` command. They fill Command directly, because that command has no
// options struct of its own.
const OptionTable<Command>& formatsOptions()
{
    static const OptionTable<Command> table = {
        {{QStringLiteral("--lang")},
         CommandOption::Value,
         QStringLiteral("N"),
         QStringLiteral("the titles in language N of the translation file (0: English)"),
         QStringLiteral("--lang needs a language number"),
         [](Command& c, const QString&, const QString& v) -> std::optional<QString> {
             // 0 is allowed; only negative numbers and text that is not a number are refused.
             const std::optional<int> language = wholeNumber(v);
             if (!language || *language < 0)
                 return QStringLiteral("--lang needs a language number");
             c.language = *language;
             return std::nullopt;
         }},
        {{QStringLiteral("--json")},
         CommandOption::Flag,
         {},
         QStringLiteral("print the formats as a JSON array (keys: see below)"),
         {},
         [](Command& c, const QString&, const QString&) -> std::optional<QString> {
             // --json and --names are refused together in parseFormats, not here.
             c.json = true;
             return std::nullopt;
         }},
        {{QStringLiteral("--names")},
         CommandOption::Flag,
         {},
         QStringLiteral("print every short name -f takes, one a line"),
         {},
         [](Command& c, const QString&, const QString&) -> std::optional<QString> {
             c.names = true;
             return std::nullopt;
         }},
    };
    return table;
}

// Options of `probe`, which also fill Command directly.
const OptionTable<Command>& probeOptions()
{
    static const OptionTable<Command> table = {
        {{QStringLiteral("--json")},
         CommandOption::Flag,
         {},
         QStringLiteral("print a JSON array, an object per file (keys: see below)"),
         {},
         [](Command& c, const QString&, const QString&) -> std::optional<QString> {
             c.json = true;
             return std::nullopt;
         }},
        {{QStringLiteral("--files-from")},
         CommandOption::Value,
         QStringLiteral("FILE"),
         QStringLiteral("also probe the files FILE names, one a line (\"-\": the standard input)"),
         QStringLiteral("--files-from needs a file, or - for the standard input"),
         [](Command& c, const QString&, const QString& v) -> std::optional<QString> {
             // Only the inline empty form "--files-from=" reaches this check.
             if (v.isEmpty())
                 return QStringLiteral("--files-from needs a file, or - for the standard input");
             c.probeFilesFrom = v;
             return std::nullopt;
         }},
        {{QStringLiteral("-0"), QStringLiteral("--null")},
         CommandOption::Flag,
         {},
         QStringLiteral("the names read from a list end with NUL, not a line break"),
         {},
         [](Command& c, const QString&, const QString&) -> std::optional<QString> {
             // Affects only names read from a list through namesFromList.
             c.probeNul = true;
             return std::nullopt;
         }},
        {{QStringLiteral("--dvd")},
         CommandOption::Value,
         QStringLiteral("PATH"),
         QStringLiteral("describe the titles of the DVD in the drive PATH (/dev/sr0) or in the\n"
                        "folder PATH that holds VIDEO_TS"),
         QStringLiteral("probe --dvd needs exactly one DVD drive or folder"),
         [](Command& c, const QString&, const QString& v) -> std::optional<QString> {
             // A second --dvd is refused here, at once, before the rest is parsed.
             if (v.isEmpty() || c.probeDvd)
                 return QStringLiteral("probe --dvd needs exactly one DVD drive or folder");
             c.probeDvd = true;
             // The DVD path is put at the front of the files, so probeFiles.first() is the path
             // even when other names follow; parseProbe then refuses any extra name.
             c.probeFiles.prepend(v);
             return std::nullopt;
         }},
    };
    return table;
}

// The table for `snapshot`, which takes only the common options, so every other option is reported
// as unknown.
const OptionTable<Command>& noOptions()
{
    static const OptionTable<Command> table;
    return table;
}

// The help of one option, whatever the type its table fills.
struct OptionDoc {
    // Copied from the option entry; the first name decides the indentation in the help and the
    // kind in the completions.
    QStringList names;
    // Empty for a Flag; the help printer, the man page and the completions read an empty value as
    // "takes no value".
    QString value;
    // True for InlineValue options: the help shows "[=VALUE]", and the completions offer no
    // separate value word after them.
    bool inlineValue = false;
    QString help;
};

// Drops the Options type, so entries of tables filling different structs can sit in one list.
template <typename Options> QList<OptionDoc> docsOf(const OptionTable<Options>& table)
{
    QList<OptionDoc> docs;
    for (const Option<Options>& o : table)
        docs.append({o.names, o.takes == Option<Options>::Flag ? QString() : o.valueName,
                     o.takes == Option<Options>::InlineValue, o.help});
    return docs;
}

// One command as its help and its manual page describe it.
struct CommandDoc {
    // Compared exactly with the verb by commandDoc; it also gives the bash and fish command names.
    QString name;
    QStringList synopsis; // after "wavelorn-cli "
    QString summary;      // one line
    // Pairs of a heading and its options; a heading is printed before each list in the help and in
    // the man page.
    QList<std::pair<QString, QList<OptionDoc>>> sections;
    QString text; // paragraphs after the options, lines broken as they are to be shown
};

// The one source for the help, the man page and the shell completions. Its order is the order of
// the commands in each of them.
const QList<CommandDoc>& commandDocs()
{
    // Built once by a lambda run on the first call; commandDoc hands out pointers into this static
    // list, which stay valid for the program's lifetime.
    static const QList<CommandDoc> docs = [] {
        // Added at the end of each command's first section; convert's DVD section gets none of
        // them.
        const QList<OptionDoc> common = docsOf(commonOptions());
        QList<CommandDoc> d;
        // The formats entry: its text spells out the short names and the JSON keys that `formats`
        // prints.
        d.append(
            {QStringLiteral("formats"),
             {QStringLiteral("formats [--lang N] [--json | --names]")},
             QStringLiteral("list the output formats: their indices, short names and titles"),
             {{QStringLiteral("Options"), docsOf(formatsOptions()) + common}},
             QStringLiteral(
                 "A short name is the file type, with a quality where there are several formats\n"
                 "of the type (mp3:320, mp3:v0, wav:24, webm:vp9); the type alone picks the first\n"
                 "of them. aac is m4a, vorbis ogg, aif aiff, matroska mkv, and mpeg and dvd are mpg.\n"
                 "--json keys of each format: \"profileIndex\", \"formatIndex\" (numbers), \"id\"\n"
                 "(\"P/F\"), \"name\" (the short name, \"\" for none), \"names\" (every name that picks\n"
                 "it), \"title\", \"profile\", \"extension\", \"audioOnly\" (true or false),\n"
                 "\"audioCodec\", \"audioBitRate\" (bit/s), \"sampleRate\" (Hz), \"channels\",\n"
                 "\"videoCodec\", \"width\", \"height\" (numbers, null when the format sets none).")});
        // Two synopsis lines, one for files and one for a DVD; the second one's continuation is
        // indented by spaces inside its own text.
        d.append(
            {QStringLiteral("convert"),
             {QStringLiteral("convert [options] FILE|FOLDER|-..."),
              QStringLiteral("convert [options] --dvd PATH [--title N|all] [--chapters A-B] [--audio ID]\n"
                             "                             [--subtitle ID]")},
             QStringLiteral("convert files, the media files below folders, or the titles of a DVD"),
             {{QStringLiteral("Options"), docsOf(convertOptions()) + common},
              {QStringLiteral("DVD options"), docsOf(dvdOptions())}},
             QStringLiteral(
                 "A FOLDER adds every media file below it, in natural order; its other files are\n"
                 "skipped and counted. The exit status is 0 only when every file was converted or\n"
                 "skipped. Progress, the summary, warnings and errors go to the standard error;\n"
                 "--dry-run prints its tasks to the standard output.\n"
                 "convert --dvd converts titles of that DVD like files, with the options above.")});
        // The probe text lists the JSON keys, the error key for an unreadable file and the keys a
        // cue sheet gives.
        d.append(
            {QStringLiteral("probe"),
             {QStringLiteral("probe [--json] FILE|-..."), QStringLiteral("probe --dvd PATH")},
             QStringLiteral("describe media files or the titles of a DVD"),
             {{QStringLiteral("Options"), docsOf(probeOptions()) + common}},
             QStringLiteral(
                 "--json prints an array, an object per file, with the keys \"file\" (the name, its\n"
                 "bytes that are not UTF-8 as \\xNN), \"error\" (only for a file that could not be\n"
                 "read), \"duration\" (seconds), \"bitRate\" (bit/s), \"tags\" (an object of the\n"
                 "texts \"title\", \"artist\", \"album\", \"genre\", \"comment\", \"copyright\" and the\n"
                 "numbers \"year\", \"track\"; only those the file has) and \"streams\", an array of\n"
                 "objects with \"index\", \"type\" (\"video\", \"audio\", \"subtitle\", \"picture\" or\n"
                 "\"other\"), \"codec\", \"language\", \"duration\" (seconds), \"bitRate\"; for video\n"
                 "also \"width\", \"height\", \"frameRate\" (frames per second), \"aspectRatio\"; for\n"
                 "audio also \"channels\" and \"sampleRate\" (Hz). A number the file does not tell is\n"
                 "0. A cue sheet (FILE.cue) gives \"file\", \"album\", \"albumArtist\" and \"tracks\",\n"
                 "an array of objects with \"track\", \"title\", \"artist\", \"image\", \"start\" and\n"
                 "\"end\" (seconds of the image), \"startSample\", \"endSample\", \"sampleRate\".")});
        // snapshot has no options of its own, so its only section holds the common options.
        d.append(
            {QStringLiteral("snapshot"),
             {QStringLiteral("snapshot FILE TIME OUT.jpg|OUT.bmp")},
             QStringLiteral("save the picture at a time of a video"),
             {{QStringLiteral("Options"), common}},
             QStringLiteral("snapshot writes the picture at TIME (hh:mm:ss or hh:mm:ss.zzz) as a JPEG of\n"
                            "quality 90 or a BMP, as OUT's extension says, through the same decoding as\n"
                            "the preview's snapshots.")});
        // record has its own table, so its section lists that table and then the common options.
        d.append(
            {QStringLiteral("record"),
             {QStringLiteral("record --screen [--region X,Y,W,H] [--sound DEVICE] [--fps N] [--seconds N]\n"
                             "                    -o DIR")},
             QStringLiteral("record the screen into an MP4 file"),
             {{QStringLiteral("Options"), docsOf(recordOptions()) + common}},
             QStringLiteral(
                 "record records the X11 screen (or a region of it) as H.264 into an MP4 file in DIR,\n"
                 "with the pointer drawn in, for N seconds or until SIGINT or SIGTERM; either way the\n"
                 "file is finished and complete. It prints the file's name.")});
        // The list of commands in the order in which they were appended.
        return d;
    }();
    return docs;
}

// A linear search by exact name; an unknown or empty name gives nullptr, and usageText then prints
// the list of all commands.
const CommandDoc* commandDoc(const QString& name)
{
    for (const CommandDoc& d : commandDocs())
        if (d.name == name)
            return &d;
    return nullptr;
}

// The help lines of options: names and value in a column of 27, then the help, wrapped as written.
QString helpLines(const QList<OptionDoc>& options)
{
    // Help texts start at this column, with no wider gap for any option.
    constexpr int kColumn = 27;
    QString text;
    for (const OptionDoc& o : options) {
        QString left = QStringLiteral("  ");
        // Entries whose first name is short start right after the two spaces. Long-only entries
        // get four more, so "--join" lines up under the "--format" of "-f, --format".
        if (!o.names.first().startsWith(QLatin1String("--")))
            left += o.names.join(QStringLiteral(", "));
        else
            left += QStringLiteral("    ") + o.names.join(QStringLiteral(", "));
        // An InlineValue option is shown as "--playlist[=folder|run]"; a Value option as "--jobs
        // N".
        if (!o.value.isEmpty())
            left += o.inlineValue ? QStringLiteral("[=") + o.value + QLatin1Char(']')
                                  : QLatin1Char(' ') + o.value;
        const QStringList lines = o.help.split(QLatin1Char('\n'));
        // The +1 keeps at least one space before the help. For example, "  -f, --format
        // NAME|P/F|TITLE" is 29 characters, so its help starts on the next line at the column; "
        // -j, --jobs N" is 14 and is padded to 27.
        if (left.size() + 1 > kColumn)
            text += left + QLatin1Char('\n') + QString(kColumn, QLatin1Char(' ')) + lines.first() +
                    QLatin1Char('\n');
        else
            text += left.leftJustified(kColumn, QLatin1Char(' ')) + lines.first() + QLatin1Char('\n');
        // Each further line of the help is indented to the column. The lines are not re-wrapped;
        // they are printed as the help text broke them.
        for (qsizetype i = 1; i < lines.size(); ++i)
            text += QString(kColumn, QLatin1Char(' ')) + lines[i] + QLatin1Char('\n');
    }
    return text;
}

// One "Usage" line per synopsis entry, each prefixed with the program name.
QString synopsisLines(const CommandDoc& d)
{
    QString text;
    for (const QString& line : d.synopsis)
        text += QStringLiteral("  wavelorn-cli ") + line + QLatin1Char('\n');
    return text;
}

QString commandHelp(const CommandDoc& d)
{
    // The summary's first letter is made upper case and a period is added. This needs a non-empty
    // summary, since at(0) is read.
    QString text = QStringLiteral("Usage:\n") + synopsisLines(d) + QLatin1Char('\n') +
                   d.summary.at(0).toUpper() + d.summary.mid(1) + QStringLiteral(".\n");
    // A blank line and "Heading:" come before each section's options.
    for (const auto& [heading, options] : d.sections)
        text += QLatin1Char('\n') + heading + QStringLiteral(":\n") + helpLines(options);
    return text + QLatin1Char('\n') + d.text + QLatin1Char('\n');
}

// The topic is the name of a command, or empty for the whole help.
Command helpFor(const QString& topic)
{
    Command c;
    c.kind = Command::Help;
    c.topic = topic;
    return c;
}

// Keeps the command's name so that the hint after an error points at that command's help rather
// than the general one.
Command invalidIn(const QString& topic, const QString& why)
{
    Command c = invalid(why);
    c.topic = topic;
    return c;
}

// Parses one command's options and positional arguments with the common ones: `finish` checks what
// was read and says what is wrong. A -h asks for the command's help, whatever files or missing
// arguments go with it.
template <typename Options>
Command parseCommand(const QString& name, const QStringList& arguments, const OptionTable<Options>& table,
                     Options& options, Command& c, const std::function<void(const QString&)>& positional,
                     const std::function<std::optional<QString>()>& finish)
{
    // Parsing starts at index 2: index 0 is the program and index 1 the verb.
    CommonOptions common;
    std::optional<QString> error = parseOptions<Options>(arguments, 2, table, options, common, positional,
                                                         QStringLiteral("unknown option: "));
    // Checked before the error, but only an -h read before the first refused argument counts. For
    // example, "convert -h --volume x" gives the help, while "convert --volume x -h" gives the
    // error.
    if (common.help)
        return helpFor(name);
    // finish runs only when parsing succeeded, so its checks can rely on every option having been
    // applied.
    if (!error)
        error = finish();
    if (error)
        return invalidIn(name, *error);
    // The verbosity is copied into Command only on success; `options` and `c` may be the same
    // object, which is why `c` is returned.
    c.verbosity = common.verbosity;
    return c;
}

// Both tables fill this one Command object, since the formats options live in Command itself.
Command parseFormats(const QStringList& arguments)
{
    Command c;
    c.kind = Command::Formats;
    std::optional<QString> stray;
    return parseCommand<Command>(
        QStringLiteral("formats"), arguments, formatsOptions(), c, c,
        [&](const QString& arg) {
            // Only the first stray argument is kept and reported, and finish reports it before the
            // --json and --names clash.
            if (!stray)
                stray = QStringLiteral("formats takes no file: ") + arg;
        },
        [&]() -> std::optional<QString> {
            if (stray)
                return stray;
            if (c.json && c.names)
                return QStringLiteral("--json and --names do not go together");
            return std::nullopt;
        });
}

// Positional arguments are added to the files after any DVD path already put at the front by
// --dvd.
Command parseProbe(const QStringList& arguments)
{
    Command c;
    c.kind = Command::Probe;
    return parseCommand<Command>(
        QStringLiteral("probe"), arguments, probeOptions(), c, c,
        [&](const QString& file) { c.probeFiles << file; },
        [&]() -> std::optional<QString> {
            // With --dvd the DVD path must be the only entry. For example, "probe --dvd /dev/sr0
            // a.mkv" leaves two entries and is refused, and so is --dvd together with
            // --files-from.
            if (c.probeDvd && (c.probeFiles.size() != 1 || !c.probeFilesFrom.isEmpty()))
                return QStringLiteral("probe --dvd needs exactly one DVD drive or folder");
            // A --files-from list alone is enough, even before it has been read.
            if (c.probeFiles.isEmpty() && c.probeFilesFrom.isEmpty())
                return QStringLiteral("probe needs at least one file");
            return std::nullopt;
        });
}

// Collects every positional argument and checks their number and meaning only in finish.
Command parseSnapshot(const QStringList& arguments)
{
    Command c;
    c.kind = Command::Snapshot;
    QStringList given;
    return parseCommand<Command>(
        QStringLiteral("snapshot"), arguments, noOptions(), c, c, [&](const QString& arg) { given << arg; },
        [&]() -> std::optional<QString> {
            // Exactly three are needed: FILE, TIME and OUT, in that order.
            if (given.size() != 3)
                return QStringLiteral("snapshot needs FILE TIME OUT");
            const Result<int64_t> time = TimeTextToMicroseconds(given.at(1));
            if (!time)
                return QStringLiteral("snapshot needs TIME as hh:mm:ss or hh:mm:ss.zzz, not ") + given.at(1);
            // The output type comes from OUT's extension through snapshotFormatFor, so an unknown
            // extension is refused before anything is decoded.
            if (!snapshotFormatFor(given.at(2)))
                return QStringLiteral("snapshot writes .jpg, .jpeg or .bmp files, not ") + given.at(2);
            // Fields are filled only after every check has passed, so a refused command carries no
            // partial snapshot.
            c.snapshotFile = given.at(0);
            c.snapshotTime = *time;
            c.snapshotOut = given.at(2);
            return std::nullopt;
        });
}

// The record options fill c.record, while the common ones still reach c through parseCommand.
Command parseRecord(const QStringList& arguments)
{
    Command c;
    c.kind = Command::Record;
    RecordOptions& r = c.record;
    // Recording takes no file names.
    std::optional<QString> stray;
    return parseCommand<RecordOptions>(
        QStringLiteral("record"), arguments, recordOptions(), r, c,
        [&](const QString& arg) {
            if (!stray)
                stray = QStringLiteral("unknown argument: ") + arg;
        },
        [&]() -> std::optional<QString> {
            if (stray)
                return stray;
            // Checked before the folder, so a command missing both options reports --screen.
            if (!r.screen)
                return QStringLiteral("record needs --screen (the screen is the only source here)");
            if (r.outputFolder.isEmpty())
                return QStringLiteral("record needs -o DIR, the folder for the recording");
            return std::nullopt;
        });
}

// The choices that belong together: DVD choices need a DVD, a DVD takes no files.
std::optional<QString> convertProblem(const ConvertOptions& o)
{
    // Each field counts as soon as it is set, so "--audio 0" without --dvd is refused even though
    // 0 means no sound.
    const bool dvdChoices = o.dvd.title || o.dvd.allTitles || o.dvd.chapters || o.dvd.audio || o.dvd.subtitle;
    // The checks run in this order and only the first problem is reported.
    if (o.dvdPath.isEmpty() && dvdChoices)
        return QStringLiteral("--title, --chapters, --audio and --subtitle need --dvd PATH");
    // The message names the first file given, or the --files-from list when no file is named.
    if (!o.dvdPath.isEmpty() && (!o.files.isEmpty() || !o.filesFrom.isEmpty()))
        return QStringLiteral("convert --dvd converts the DVD's titles and takes no files (got ") +
               (o.files.isEmpty() ? o.filesFrom : o.files.first()) + QLatin1Char(')');
    // value_or(false): only an explicit --mirror counts here, because an unset mirror is read as
    // off.
    if (o.run.mirror.value_or(false) && (o.join || !o.dvdPath.isEmpty()))
        return QStringLiteral("--mirror keeps a copy of folders; it does not go with --join or --dvd");
    if (o.run.mirrorDeletes && o.run.mirror == false)
        return QStringLiteral("--delete goes with --mirror");
    if (o.dvd.title && o.dvd.allTitles)
        return QStringLiteral("--title takes one number or all, not both");
    // With a DVD, no file is needed; otherwise at least one file or a --files-from list is.
    if (o.dvdPath.isEmpty() && o.files.isEmpty() && o.filesFrom.isEmpty())
        return QStringLiteral("convert needs at least one file");
    // Counts a "-" file plus "--files-from -". For example, "convert - --files-from -" or "convert
    // - -" both count 2 and are refused.
    if (o.files.count(QStringLiteral("-")) + (o.filesFrom == QLatin1String("-") ? 1 : 0) > 1)
        return QStringLiteral("the standard input can be read once only");
    return std::nullopt;
}

// Positional arguments go straight into the list of files; every check on them happens in
// convertProblem.
Command parseConvert(const QStringList& arguments)
{
    Command c;
    c.kind = Command::Convert;
    ConvertOptions& o = c.convert;
    // Joined once on the first call. The convert options come before the DVD ones, and no name
    // appears in both.
    static const OptionTable<ConvertOptions> all = joined(convertOptions(), dvdOptions());
    return parseCommand<ConvertOptions>(
        QStringLiteral("convert"), arguments, all, o, c, [&](const QString& file) { o.files << file; },
        [&] { return convertProblem(o); });
}

// Text for roff: a backslash written as itself, a line that would start a request kept as text.
QString roffText(const QString& text)
{
    // Each line is handled on its own, so the check for a request applies to the start of every
    // line.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        // "\-" is the hyphen-minus that options are typed with; a plain "-" may print as a hyphen.
        line.replace(QLatin1Char('\\'), QStringLiteral("\\e"))
            .replace(QLatin1Char('-'), QStringLiteral("\\-"));
        // The \& (zero-width) goes in front after the replacements, so its backslash is not itself
        // turned into \e.
        if (line.startsWith(QLatin1Char('.')) || line.startsWith(QLatin1Char('\'')))
            line.prepend(QStringLiteral("\\&"));
    }
    return lines.join(QLatin1Char('\n'));
}

// A paragraph of the help, whose lines were broken for a terminal, as one line roff fills itself.
QString roffParagraph(const QString& text)
{
    // The line breaks become spaces before escaping, so roff fills the paragraph to its own width.
    return roffText(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

// A .TP entry: the bold names and italic value form the tag line, and the help is indented below
// it as one filled paragraph.
QString roffOption(const QStringList& names, const QString& value, bool inlineValue, const QString& help)
{
    // The names get only their hyphens escaped, without the rest of roffText, and each one is
    // wrapped in \fB...\fR.
    QStringList shown;
    for (const QString& name : names)
        shown << QStringLiteral("\\fB") + QString(name).replace(QLatin1Char('-'), QStringLiteral("\\-")) +
                     QStringLiteral("\\fR");
    QString head = shown.join(QStringLiteral(", "));
    // The value goes through roffText, so a '|' or '-' in it is printed as typed; an InlineValue
    // option keeps its "[=" and "]" outside the italics.
    if (!value.isEmpty())
        head += (inlineValue ? QStringLiteral("[=\\fI") : QStringLiteral(" \\fI")) + roffText(value) +
                (inlineValue ? QStringLiteral("\\fR]") : QStringLiteral("\\fR"));
    return QStringLiteral(".TP\n") + head + QLatin1Char('\n') + roffParagraph(help) + QLatin1Char('\n');
}

// Writes the .TH line, with the name in capitals and the program's version in the footer, followed
// by the NAME section in the "name \- what" form.
QString manHeader(const QString& name, const QString& what)
{
    return QStringLiteral(".TH %1 1 \"\" \"Wavelorn %2\" \"User Commands\"\n.SH NAME\n%3 \\- %4\n")
        .arg(name.toUpper(), programVersion(), roffText(name), roffText(what));
}

// Only joins the words with spaces; the bash template puts the quotes around the result itself.
QString quoted(const QStringList& words)
{
    return words.join(QLatin1Char(' '));
}

// Every option name of the command for bash's option list, in section order; "--" is removed since
// it is no option to offer.
QStringList optionNames(const CommandDoc& d)
{
    QStringList names;
    for (const auto& section : d.sections)
        for (const OptionDoc& o : section.second)
            names << o.names;
    names.removeAll(QStringLiteral("--"));
    return names;
}

// What completes the value of an option: "format", "folder", "file" or nothing.
QString valueKind(const QString& option)
{
    // Only these names get value completion: a new option that takes a format, folder or file must
    // be added here, or the shells offer nothing for its value.
    if (option == QLatin1String("-f") || option == QLatin1String("--format"))
        return QStringLiteral("format");
    if (option == QLatin1String("-o") || option == QLatin1String("--output") ||
        option == QLatin1String("--dvd"))
        return QStringLiteral("folder");
    if (option == QLatin1String("--files-from"))
        return QStringLiteral("file");
    return {};
}

// Lists, once each, the names across all commands whose separate value is of this kind. "-o"
// appears in both convert and record, so the duplicate check is needed.
QStringList valueOptions(const QString& kind)
{
    QStringList names;
    // InlineValue options are skipped because their value comes after '=' in the same word, so the
    // next word is not their value.
    for (const CommandDoc& d : commandDocs())
        for (const auto& section : d.sections)
            for (const OptionDoc& o : section.second)
                for (const QString& name : o.names)
                    if (!o.value.isEmpty() && !o.inlineValue && valueKind(name) == kind &&
                        !names.contains(name))
                        names << name;
    // Joined with '|' by bashCompletion into a case pattern.
    return names;
}

// Every name that takes a separate value, of any kind; bash stops after these without offering
// options or files.
QStringList takingValue()
{
    // Includes the format, folder and file options too. bash's case takes the first pattern that
    // matches, so those are handled by their own branches, which come earlier.
    QStringList names;
    for (const CommandDoc& d : commandDocs())
        for (const auto& section : d.sections)
            for (const OptionDoc& o : section.second)
                if (!o.value.isEmpty() && !o.inlineValue)
                    for (const QString& name : o.names)
                        if (!names.contains(name))
                            names << name;
    return names;
}

// In commandDocs order; the text offered as the first word.
QStringList commandNames()
{
    QStringList names;
    for (const CommandDoc& d : commandDocs())
        names << d.name;
    return names;
}

// An option's help as a completion's one-line description: up to the first parenthesis or semicolon.
QString shortHelp(const QString& help)
{
    // For example, "output folder (default: the settings' output folder)" becomes "output folder".
    QString text = QString(help).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Each separator truncates in turn, so the text ends at whichever of the two comes first; at >
    // 0 keeps a text that begins with one of them.
    for (const char* end : {" (", ";"})
        if (const qsizetype at = text.indexOf(QLatin1String(end)); at > 0)
            text.truncate(at);
    return text.trimmed();
}

// Fills the template's %1 to %6 with the commands, the option names of each value kind and the
// per-command option lists, all read from the tables.
QString bashCompletion()
{
    // One case line per command, giving its option names to bash; an unknown command matches "*"
    // and gets no options.
    QString cases;
    for (const CommandDoc& d : commandDocs())
        cases += QStringLiteral("        %1) opts=\"%2\" ;;\n").arg(d.name, quoted(optionNames(d)));
    // The format branch asks the installed program for "formats --names" when completing, so the
    // names follow its table. For the reply: when the current word is ":" itself, each reply keeps
    // a leading ":"; after "mp3" ":" only the part after the colon is put back.
    return QStringLiteral(
               "# bash completion for wavelorn-cli, made from its option tables\n"
               "_wavelorn_cli()\n"
               "{\n"
               "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} opts\n"
               "    if [[ $COMP_CWORD -eq 1 ]]; then\n"
               "        COMPREPLY=($(compgen -W \"%1 --help --version\" -- \"$cur\"))\n"
               "        return\n"
               "    fi\n"
               "    # A colon splits words for readline: \"mp3:v\" comes as \"mp3\" \":\" \"v\", and\n"
               "    # the word replaced is the last of them.\n"
               "    local word=$cur lead= i=$COMP_CWORD\n"
               "    if [[ $cur == : ]]; then\n"
               "        word=${COMP_WORDS[i-1]}: lead=: prev=${COMP_WORDS[i-2]}\n"
               "    elif [[ $prev == : ]]; then\n"
               "        word=${COMP_WORDS[i-2]}:$cur prev=${COMP_WORDS[i-3]}\n"
               "    fi\n"
               "    case $prev in\n"
               "        %2)\n"
               "            local names\n"
               "            names=$(\"${COMP_WORDS[0]}\" formats --names 2>/dev/null)\n"
               "            COMPREPLY=($(compgen -W \"$names\" -- \"$word\"))\n"
               "            [[ $word == *:* ]] && COMPREPLY=(\"${COMPREPLY[@]/#*:/$lead}\")\n"
               "            return ;;\n"
               "        %3) COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n"
               "        %4) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
               "        %5) return ;;\n"
               "    esac\n"
               "    case ${COMP_WORDS[1]} in\n"
               "%6"
               "        *) opts= ;;\n"
               "    esac\n"
               "    if [[ $cur == -* ]]; then\n"
               "        COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
               "    else\n"
               "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
               "    fi\n"
               "}\n"
               "complete -o filenames -F _wavelorn_cli wavelorn-cli\n")
        .arg(quoted(commandNames()), valueOptions(QStringLiteral("format")).join(QLatin1Char('|')),
             valueOptions(QStringLiteral("folder")).join(QLatin1Char('|')),
             valueOptions(QStringLiteral("file")).join(QLatin1Char('|')),
             takingValue().join(QLatin1Char('|')), cases);
}

// Builds one _arguments call per command, so each command offers its own options, with the file
// completer for the words that are left.
QString zshCompletion()
{
    QString cases;
    for (const CommandDoc& d : commandDocs()) {
        // -s lets zsh stack single-letter options.
        cases += QStringLiteral("        %1)\n            _arguments -s").arg(d.name);
        for (const auto& section : d.sections)
            for (const OptionDoc& o : section.second) {
                // The "--" end marker is no option to offer and is left out.
                if (o.names == QStringList{QStringLiteral("--")})
                    continue;
                QString help = shortHelp(o.help);
                // The help goes inside '...' in an _arguments spec: the quote is closed and
                // reopened around an escaped quote, and [, ] and : are escaped because the spec
                // syntax uses them.
                help.replace(QLatin1Char('\''), QStringLiteral("'\\''"))
                    .replace(QLatin1Char('['), QStringLiteral("\\["))
                    .replace(QLatin1Char(']'), QStringLiteral("\\]"))
                    .replace(QLatin1Char(':'), QStringLiteral("\\:"));
                // Read from the first name only; valueKind gives both names of an entry the same
                // kind.
                const QString kind = valueKind(o.names.first());
                QString action;
                // Flags and InlineValue options get no action, so zsh expects no value word after
                // them.
                if (!o.value.isEmpty() && !o.inlineValue)
                    action = kind == QLatin1String("format") ? QStringLiteral(":format:_wavelorn_cli_formats")
                             : kind == QLatin1String("folder") ? QStringLiteral(":folder:_files -/")
                             : kind == QLatin1String("file")
                                 ? QStringLiteral(":file:_files")
                                 : QStringLiteral(":") + o.value + QLatin1Char(':');
                for (const QString& name : o.names) {
                    // InlineValue names get a trailing '=' in the spec, marking their value as
                    // part of the same word.
                    const QString spec = o.inlineValue ? name + QLatin1Char('=') : name;
                    cases += QStringLiteral(" \\\n                '") + spec + QLatin1Char('[') + help +
                             QLatin1Char(']') + action + QLatin1Char('\'');
                }
            }
        // Every argument that is no option completes as a file, for every command, snapshot
        // included.
        cases += QStringLiteral(" \\\n                '*:file:_files' ;;\n");
    }
    // The name:description pairs for _describe; a ':' in a summary is escaped, since _describe
    // splits at the colon.
    QString commands;
    for (const CommandDoc& d : commandDocs())
        commands += QStringLiteral(" '%1:%2'")
                        .arg(d.name, QString(d.summary).replace(QLatin1Char(':'), QStringLiteral("\\:")));
    // After the command word, `shift words` and the CURRENT decrement make each command's
    // _arguments see its own word as the first one.
    return QStringLiteral("#compdef wavelorn-cli\n"
                          "# zsh completion for wavelorn-cli, made from its option tables\n"
                          "_wavelorn_cli_formats() {\n"
                          "    local -a names\n"
                          "    names=(${(f)\"$(${words[1]} formats --names 2>/dev/null)\"})\n"
                          "    compadd -a names\n"
                          "}\n"
                          "_wavelorn_cli() {\n"
                          "    if (( CURRENT == 2 )); then\n"
                          "        local -a commands\n"
                          "        commands=(%1)\n"
                          "        _describe command commands\n"
                          "        compadd -- --help --version\n"
                          "        return\n"
                          "    fi\n"
                          "    shift words\n"
                          "    (( CURRENT-- ))\n"
                          "    case ${words[1]} in\n"
                          "%2"
                          "    esac\n"
                          "}\n"
                          "_wavelorn_cli \"$@\"\n")
        .arg(commands, cases);
}

// Fish completion: one "complete" line per option, each guarded by a check that the command has
// been typed.
QString fishCompletion()
{
    // -f turns off file names by default; they are turned back on per command by -F.
    QString text = QStringLiteral(
        "# fish completion for wavelorn-cli, made from its option tables\n"
        "complete -c wavelorn-cli -f\n"
        "complete -c wavelorn-cli -n __fish_use_subcommand -l help -d 'print the help'\n"
        "complete -c wavelorn-cli -n __fish_use_subcommand -l version -d 'print the version'\n");
    for (const CommandDoc& d : commandDocs()) {
        QString summary = d.summary;
        // The summary goes inside '...', so only the single quote is escaped.
        summary.replace(QLatin1Char('\''), QStringLiteral("\\'"));
        text += QStringLiteral("complete -c wavelorn-cli -n __fish_use_subcommand -a %1 -d '%2'\n")
                    .arg(d.name, summary);
        const QString when = QStringLiteral("-n '__fish_seen_subcommand_from %1'").arg(d.name);
        // Names of files and folders after the command, except where an option says otherwise.
        text += QStringLiteral("complete -c wavelorn-cli %1 -F\n").arg(when);
        for (const auto& section : d.sections)
            for (const OptionDoc& o : section.second) {
                if (o.names == QStringList{QStringLiteral("--")})
                    continue;
                QString line = QStringLiteral("complete -c wavelorn-cli ") + when;
                // Names starting with "--" become -l with the dashes removed; the others become -s
                // with the one dash removed, so every short name must be a single character.
                for (const QString& name : o.names)
                    line += name.startsWith(QLatin1String("--")) ? QStringLiteral(" -l ") + name.mid(2)
                                                                 : QStringLiteral(" -s ") + name.mid(1);
                // -x demands a value and offers no files; -r -F demands a value and offers file
                // names.
                if (!o.value.isEmpty() && !o.inlineValue) {
                    const QString kind = valueKind(o.names.first());
                    if (kind == QLatin1String("format"))
                        line += QStringLiteral(" -x -a '(wavelorn-cli formats --names 2>/dev/null)'");
                    else if (kind == QLatin1String("folder"))
                        line += QStringLiteral(" -x -a '(__fish_complete_directories)'");
                    else if (kind == QLatin1String("file"))
                        line += QStringLiteral(" -r -F");
                    else
                        line += QStringLiteral(" -x");
                }
                QString help = shortHelp(o.help);
                // The backslash is doubled first, so the backslash added in front of a quote is
                // not doubled too.
                help.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                    .replace(QLatin1Char('\''), QStringLiteral("\\'"));
                text += line + QStringLiteral(" -d '") + help + QStringLiteral("'\n");
            }
    }
    return text;
}

} // namespace

// The help of one command, or for an unknown or empty name the list of all commands, which then
// covers only the common options.
QString usageText(const QString& command)
{
    if (const CommandDoc* d = commandDoc(command))
        return commandHelp(*d);
    // The whole help is the list of commands; each command's options are in its own help and all of
    // them in the manual page.
    QString text = QStringLiteral("Usage:\n");
    for (const CommandDoc& d : commandDocs())
        text += synopsisLines(d);
    text += QStringLiteral("  wavelorn-cli --version\n\nCommands:\n");
    // Names are padded to 10 characters; "snapshot", the longest one, is 8.
    for (const CommandDoc& d : commandDocs())
        text +=
            QStringLiteral("  ") + d.name.leftJustified(10, QLatin1Char(' ')) + d.summary + QLatin1Char('\n');
    return text + QStringLiteral("\nEvery command takes:\n") + helpLines(docsOf(commonOptions())) +
           QStringLiteral("\nRun 'wavelorn-cli COMMAND --help' for the options of a command, or see "
                          "wavelorn-cli(1).\n");
}

// Meant for an Invalid Command: the error text, then a hint pointing at the command's own help
// when a topic is known.
QString usageErrorText(const Command& invalidCommand)
{
    const QString help =
        invalidCommand.topic.isEmpty()
            ? QStringLiteral("wavelorn-cli --help")
            : QStringLiteral("wavelorn-cli ") + invalidCommand.topic + QStringLiteral(" --help");
    return QStringLiteral("wavelorn-cli: ") + invalidCommand.error + QStringLiteral("\nTry '") + help +
           QStringLiteral("'.\n");
}

// Forwards to the program-wide versionText.
QString versionText(const QString& program)
{
    return wavelorn::versionText(program);
}

// "wavelorn" gets the window program's page, built from windowOptions; any other name gets the
// command-line page.
QString manPage(const QString& program)
{
    if (program == QLatin1String("wavelorn")) {
        QString page = manHeader(program, QStringLiteral("convert audio and video files in a window")) +
                       QStringLiteral(".SH SYNOPSIS\n.B wavelorn\n[\\fIFILE\\fR|\\fIFOLDER\\fR...]\n"
                                      ".SH DESCRIPTION\n") +
                       roffParagraph(windowDescription()) + QStringLiteral("\n.SH OPTIONS\n");
        // The window options carry their names as one ", " joined text, which is split back into
        // separate names for the bold tag line.
        for (const ProgramOption& o : windowOptions())
            page += roffOption(o.names.split(QStringLiteral(", ")), {}, false, o.help);
        return page + QStringLiteral(".SH SEE ALSO\n.BR wavelorn-cli (1)\n");
    }
    QString page = manHeader(program, QStringLiteral("convert audio and video files from the command line")) +
                   QStringLiteral(".SH SYNOPSIS\n.nf\n");
    // Each synopsis line is put under .nf so roff keeps the line breaks instead of filling them.
    for (const CommandDoc& d : commandDocs())
        for (const QString& line : d.synopsis)
            page += QStringLiteral("\\fBwavelorn\\-cli\\fR ") + roffText(line) + QLatin1Char('\n');
    page += QStringLiteral("\\fBwavelorn\\-cli\\fR \\fICOMMAND\\fR \\fB\\-\\-help\\fR\n"
                           "\\fBwavelorn\\-cli \\-\\-version\\fR\n.fi\n.SH DESCRIPTION\n") +
            roffParagraph(QStringLiteral(
                "wavelorn-cli converts audio and video files with the formats and settings of the "
                "wavelorn window, describes media files, takes snapshots of videos and records the screen. "
                "Data (the lists of formats and files, probe's descriptions, a dry run's tasks) goes to the "
                "standard output; progress, summaries, warnings and errors go to the standard error. On a "
                "terminal the progress is a live display; elsewhere, or with TERM=dumb, it is one line per "
                "finished file.")) +
            QStringLiteral("\n.SH COMMANDS\n");
    // Per command: a .SS heading, the summary as a sentence, each section's options as .TP
    // entries, then the closing text as one paragraph.
    for (const CommandDoc& d : commandDocs()) {
        page += QStringLiteral(".SS ") + d.name + QLatin1Char('\n') + roffParagraph(d.summary) +
                QStringLiteral(".\n");
        for (const auto& section : d.sections) {
            page += QStringLiteral(".PP\n") + roffText(section.first) + QStringLiteral(":\n");
            for (const OptionDoc& o : section.second)
                page += roffOption(o.names, o.value, o.inlineValue, o.help);
        }
        page += QStringLiteral(".PP\n") + roffParagraph(d.text) + QLatin1Char('\n');
    }
    // The exit statuses 0, 1, 2 and 128 plus the signal number are only described here; the code
    // that returns them lies elsewhere.
    page += QStringLiteral(".SH EXIT STATUS\n") +
            roffParagraph(QStringLiteral(
                "0 when everything asked for was done (files skipped as up to date "
                "or kept by --no-clobber count as done), 1 when something failed or a file converted with "
                "a warning (an output far shorter than its file said it was), 2 for "
                "a usage error, 128 plus the signal's number when a signal stopped "
                "a conversion.")) +
            QStringLiteral("\n.SH SEE ALSO\n.BR wavelorn (1)\n");
    return page;
}

// The shell is matched by exact name; any other name, the empty one included, gives an empty text.
QString completionScript(const QString& shell)
{
    if (shell == QLatin1String("bash"))
        return bashCompletion();
    if (shell == QLatin1String("zsh"))
        return zshCompletion();
    if (shell == QLatin1String("fish"))
        return fishCompletion();
    return {};
}

QStringList namesFromList(const QByteArray& list, bool nulSeparated)
{
    QStringList names;
    // Empty pieces are dropped. For example, "a\nb\n\n" gives two names, since a closing separator
    // or a blank line adds nothing.
    for (const QByteArray& name : list.split(nulSeparated ? '\0' : '\n'))
        if (!name.isEmpty())
            names << filenames::fromBytes(std::string_view(name.constData(), size_t(name.size())));
    // Each name has passed through filenames::fromBytes, in the order of the list.
    return names;
}

// Looks only at the first argument after the program to choose the command; each command's parser
// reads the rest itself.
Command parseCommandLine(const QStringList& arguments)
{
    // With no command word, a default-constructed Command is returned.
    if (arguments.size() < 2)
        return {};
    const QString verb = arguments.at(1);
    // Only "help" takes a topic. For example, "help convert" gives convert's help, while "--help
    // convert" gives the whole help; an unknown topic later falls back to the list of commands.
    if (verb == QLatin1String("-h") || verb == QLatin1String("--help") || verb == QLatin1String("help"))
        return helpFor(arguments.size() > 2 && verb == QLatin1String("help") ? arguments.at(2) : QString());
    // Any further arguments are ignored.
    if (verb == QLatin1String("--version")) {
        Command c;
        c.kind = Command::Version;
        return c;
    }
    // Build steps: the manual pages and the shell completions, from the tables above.
    if (verb == QLatin1String("--man") || verb == QLatin1String("--completion")) {
        Command c;
        c.kind = verb == QLatin1String("--man") ? Command::Man : Command::Completion;
        // --man without a name gives the wavelorn-cli page; --completion without a shell keeps an
        // empty topic, for which completionScript returns nothing.
        c.topic =
            arguments.value(2, verb == QLatin1String("--man") ? QStringLiteral("wavelorn-cli") : QString());
        return c;
    }
    // Each verb goes to its parser, and each parser starts reading at index 2.
    const std::pair<const char*, Command (*)(const QStringList&)> verbs[] = {
        {"formats", parseFormats}, {"probe", parseProbe},     {"snapshot", parseSnapshot},
        {"record", parseRecord},   {"convert", parseConvert},
    };
    for (const auto& [name, parse] : verbs)
        if (verb == QLatin1String(name))
            return parse(arguments);
    // There is no topic to attach, so the hint after the error points at the general help.
    return invalid(QStringLiteral("unknown command: ") + verb);
}

} // namespace wavelorn::cli
