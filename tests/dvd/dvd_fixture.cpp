// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/dvd_fixture.h"

#include "common/media_fixtures.h"

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace testdvd {

namespace fs = std::filesystem;

std::string dvdauthorMissing()
{
    int status = -1;
    testmedia::runProgram({"sh", "-c", "command -v dvdauthor > /dev/null"}, &status);
    return status == 0
               ? std::string()
               : "dvdauthor is not installed (Debian package \"dvdauthor\"; bash scripts/install-deps "
                 "installs it), so no DVD folder can be made for this test";
}

namespace {

// Runs one of the authoring tools; the paths travel as arguments, never inside the command text.
void run(const std::vector<std::string>& argv, const fs::path& made, const fs::path& log)
{
    int status = -1;
    testmedia::runProgram(argv, &status);
    if (status != 0 || !fs::exists(made)) {
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        throw std::runtime_error("\"" + argv[2] + "\" could not make \"" + made.string() +
                                 "\" (exit status " + std::to_string(status) + "): " + text);
    }
}

// What the fixture is made of. The texts take the paths they name, so that the recipe without them
// (see cachedDvd) changes whenever anything that shapes the DVD does.
// A 15-frame group of pictures at 25 fps puts a picture group start on every 0.6 s, so the chapter
// marks at 1.2 and 2.4 s fall exactly on them.
const std::vector<std::string> kFirstTitle{
    "-f",      "lavfi",   "-i",      "testsrc=size=720x576:rate=25",
    "-f",      "lavfi",   "-i",      "sine=frequency=440:sample_rate=48000",
    "-f",      "lavfi",   "-i",      "sine=frequency=880:sample_rate=48000",
    "-map",    "0:v",     "-map",    "1:a",
    "-map",    "2:a",     "-t",      "3",
    "-target", "pal-dvd", "-aspect", "16:9",
    "-c:a:0",  "ac3",     "-ac:a:0", "6",
    "-c:a:1",  "mp2",     "-b:a:1",  "192k",
    "-ac:a:1", "2"};
const std::vector<std::string> kSecondTitle{
    "-f",      "lavfi", "-i",      "testsrc=size=720x480:rate=30000/1001",
    "-f",      "lavfi", "-i",      "sine=frequency=440:sample_rate=48000",
    "-t",      "2",     "-target", "ntsc-dvd",
    "-aspect", "4:3",   "-c:a",    "mp2",
    "-b:a",    "192k",  "-ac",     "1"};
const std::vector<std::string> kSubtitlePicture{"-f",        "lavfi", "-i",       "color=c=white:s=200x40",
                                                "-frames:v", "1",     "-pix_fmt", "pal8"};

std::string subtitlesText(const std::string& picture)
{
    return "<subpictures><stream><spu start=\"00:00:00.0\" end=\"00:00:02.0\" image=\"" + picture +
           "\" xoffset=\"100\" yoffset=\"400\"/></stream></subpictures>\n";
}

std::string authoringText(const std::string& first, const std::string& second)
{
    return "<dvdauthor>\n  <vmgm/>\n"
           "  <titleset><titles>\n"
           "    <video format=\"pal\" aspect=\"16:9\" widescreen=\"nopanscan\"/>\n"
           "    <audio lang=\"en\"/><audio lang=\"de\"/>\n"
           "    <subpicture lang=\"en\"/><subpicture lang=\"fr\"/>\n"
           "    <pgc><vob file=\"" +
           first +
           "\" chapters=\"0,1.2,2.4\"/></pgc>\n"
           "  </titles></titleset>\n"
           "  <titleset><titles>\n"
           "    <video format=\"ntsc\" aspect=\"4:3\"/>\n"
           "    <audio lang=\"fr\"/>\n"
           "    <pgc><vob file=\"" +
           second +
           "\"/></pgc>\n"
           "  </titles></titleset>\n"
           "</dvdauthor>\n";
}

fs::path authorDvd(const fs::path& dir)
{
    const fs::path first = dir / "title1.mpg";
    const fs::path second = dir / "title2.mpg";
    testmedia::makeWithFfmpeg(kFirstTitle, first);
    testmedia::makeWithFfmpeg(kSecondTitle, second);

    // Two subtitle streams, one picture each, muxed into the first clip as streams 0 and 1.
    const fs::path picture = dir / "subtitle.png";
    testmedia::makeWithFfmpeg(kSubtitlePicture, picture);
    const fs::path subtitles = dir / "subtitles.xml";
    std::ofstream(subtitles) << subtitlesText(picture.string());
    fs::path muxed = first;
    for (int stream = 0; stream < 2; ++stream) {
        const fs::path next = dir / ("title1-sub" + std::to_string(stream) + ".mpg");
        run({"sh", "-c", "exec spumux -s \"$0\" \"$1\" < \"$2\" > \"$3\" 2>> \"$4\"", std::to_string(stream),
             subtitles.string(), muxed.string(), next.string(), (dir / "spumux.log").string()},
            next, dir / "spumux.log");
        muxed = next;
    }

    const fs::path xml = dir / "dvd.xml";
    std::ofstream(xml) << authoringText(muxed.string(), second.string());
    const fs::path out = dir / "dvd";
    const fs::path log = dir / "dvdauthor.log";
    run({"sh", "-c", "VIDEO_FORMAT=PAL exec dvdauthor -o \"$0\" -x \"$1\" 2> \"$2\"", out.string(),
         xml.string(), log.string()},
        out / "VIDEO_TS" / "VTS_02_0.IFO", log);
    return out;
}

// Authoring takes several seconds and every test runs in a process of its own, so the DVD is made once
// per build tree, beside the test programs, under a name that follows its recipe. Processes that find
// it missing at the same time each make their own and the first to put it in place wins.
fs::path cachedDvd()
{
    std::string recipe;
    for (const auto* args : {&kFirstTitle, &kSecondTitle, &kSubtitlePicture})
        for (const std::string& arg : *args)
            recipe += arg + '\n';
    recipe += subtitlesText("picture") + authoringText("first", "second");
    const fs::path root = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "test-fixtures";
    const fs::path cached = root / ("two-title-dvd-" + std::to_string(std::hash<std::string>{}(recipe)));
    if (fs::exists(cached / "VIDEO_TS" / "VTS_02_0.IFO"))
        return cached;
    fs::create_directories(root);
    const fs::path staging = root / (cached.filename().string() + ".making-" + std::to_string(getpid()));
    fs::remove_all(staging);
    fs::create_directories(staging);
    const fs::path made = authorDvd(staging);
    std::error_code taken;
    fs::rename(made, cached, taken); // fails when another process was first: its copy is as good
    fs::remove_all(staging);
    if (!fs::exists(cached / "VIDEO_TS" / "VTS_02_0.IFO"))
        throw std::runtime_error("the DVD fixture could not be put in \"" + cached.string() + "\"");
    return cached;
}

} // namespace

// Tests damage and change their DVD, so each gets a copy of its own.
fs::path makeTwoTitleDvd(const fs::path& dir)
{
    const fs::path out = dir / "dvd";
    fs::copy(cachedDvd(), out, fs::copy_options::recursive);
    return out;
}

} // namespace testdvd
