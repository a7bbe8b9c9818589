// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/dvd_fixture.h"
#include "title_reader.h"

#include "common/media_fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The first frame of a sanitizer report that is not the sanitizer's or the C library's own: where
// the fault was made. Empty when the text holds no report.
std::string faultingFrame(const std::string& report)
{
    std::istringstream lines(report);
    std::string line;
    bool inReport = false;
    while (std::getline(lines, line)) {
        if (line.find("ERROR: AddressSanitizer") != std::string::npos ||
            line.find("ERROR: LeakSanitizer") != std::string::npos)
            inReport = true;
        if (line.find("runtime error:") != std::string::npos)
            return line; // UndefinedBehaviorSanitizer names the place on the line itself
        if (!inReport || line.find("    #") != 0)
            continue;
        if (line.find("libasan") != std::string::npos || line.find("asan_") != std::string::npos ||
            line.find("libc.so") != std::string::npos || line.find("/malloc/") != std::string::npos)
            continue;
        return line;
    }
    return {};
}

} // namespace

TEST(DvdReader, PlaybackTimes)
{
    const struct {
        unsigned char h, m, s, f;
        double seconds; // < 0: refused
    } cases[] = {
        {0x01, 0x02, 0x03, 0x40 | 0x12, 3723 + 12 / 25.0}, // 25 fps
        {0x00, 0x00, 0x02, 0xC0 | 0x29, 2 + 29 / 30.0},    // 30 fps
        {0x00, 0x00, 0x05, 0x00, 5},                       // no frames, no rate needed
        {0x00, 0x00, 0x05, 0x01, -1},                      // frames without a rate
        {0x00, 0x00, 0x0A, 0x40, -1},                      // not BCD
        {0x00, 0x60, 0x00, 0x40, -1},                      // 60 minutes
        {0x00, 0x00, 0x00, 0x40 | 0x25, -1},               // frame 25 at 25 fps
        {0x99, 0x59, 0x59, 0xC0 | 0x29, 99 * 3600 + 59 * 60 + 59 + 29 / 30.0},
    };
    for (const auto& c : cases) {
        const auto seconds = dvddec::playbackSeconds(c.h, c.m, c.s, c.f);
        if (c.seconds < 0)
            EXPECT_FALSE(seconds.has_value()) << int(c.s) << " " << int(c.f);
        else
            EXPECT_NEAR(seconds.value_or(-1), c.seconds, 1e-9) << int(c.s) << " " << int(c.f);
    }
}

TEST(DvdReader, LanguageNames)
{
    EXPECT_STREQ(dvddec::languageName("en"), "English");
    EXPECT_STREQ(dvddec::languageName("zu"), "Zulu");
    EXPECT_EQ(dvddec::languageName("qq"), nullptr);
}

// Damaged IFO files in a child process each, as the plug-in reads them; a crash of libdvdread
// itself is expected and passes, a sanitizer report whose fault lies in the plug-in's own code
// fails the test.
TEST(DvdReader, DamagedIfosFindNoFaultInTheReader)
{
    const std::string missing = testdvd::dvdauthorMissing();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    testmedia::TempDir dir;
    const fs::path dvd = testdvd::makeTwoTitleDvd(dir.path());
    const fs::path videoTs = dvd / "VIDEO_TS";
    std::vector<std::pair<std::string, std::vector<char>>> pristine;
    for (const char* name : {"VIDEO_TS.IFO", "VTS_01_0.IFO"}) {
        std::ifstream in(videoTs / name, std::ios::binary);
        pristine.emplace_back(name, std::vector<char>(std::istreambuf_iterator<char>(in), {}));
    }
    const fs::path report = dir.path() / "report.txt";
    std::mt19937 random(1216);
    int read = 0;
    for (int round = 0; round < 150; ++round) {
        for (const auto& [name, bytes] : pristine) {
            std::vector<char> damaged = bytes;
            const int changes = 1 + static_cast<int>(random() % 8);
            for (int i = 0; i < changes; ++i)
                damaged[random() % damaged.size()] = static_cast<char>(random());
            for (const std::string& copy : {name, name.substr(0, name.size() - 3) + "BUP"})
                std::ofstream(videoTs / copy, std::ios::binary | std::ios::trunc)
                    .write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
        }
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int fd = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, STDERR_FILENO);
            int titles = 0;
            for (int index = 0; index < dvddec::countTitles(dvd.string()); ++index) {
                wavelorn::DvdTitle t{};
                titles += dvddec::readTitle(dvd.string(), index, t) ? 1 : 0;
            }
            _exit(titles > 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        read += WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::ifstream in(report);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string frame = faultingFrame(text);
        ASSERT_EQ(frame.find("plugins/dvddec/"), std::string::npos) << "round " << round << ":\n" << text;
    }
    EXPECT_GT(read, 0);
}
