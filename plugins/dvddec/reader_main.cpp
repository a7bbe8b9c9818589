// SPDX-License-Identifier: GPL-3.0-or-later
// The DVD reader: the one process that lets libdvdread near a disc's IFO files. The DVD plug-in
// and the engine's DVD input start it for each read and take the plain result from its standard
// output (see engine/dvd/shared/reader_process.h), so a damaged disc that crashes or hangs
// libdvdread ends this process, not theirs. Its status is 0 only when it wrote a whole result.

#include "title_reader.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <csignal>
#include <sys/prctl.h>

#include "engine/dvd/shared/reader_process.h"
#include "engine/dvd/shared/title_description.h"

namespace {

bool parseNumber(std::string_view text, int& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

int main(int argc, char** argv)
{
    // A reader whose caller died is of no use to anyone; a disc that keeps libdvdread busy must not
    // keep it running.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc < 4 || std::string_view(argv[1]) != engine::dvd::kReaderProtocol)
        return 2;
    const std::string_view request = argv[2];
    const std::string path = argv[3];
    int number = 0;
    if (request == engine::dvd::kReaderCountTitles && argc == 4) {
        const int32_t count = dvddec::countTitles(path);
        return engine::dvd::writeReaderResult(&count, sizeof count) ? 0 : 1;
    }
    if (argc != 5 || !parseNumber(argv[4], number))
        return 2;
    if (request == engine::dvd::kReaderPlugInTitle) {
        wavelorn::DvdTitle record{};
        if (!dvddec::readTitle(path, number, record))
            return 1;
        return engine::dvd::writeReaderResult(&record, sizeof record) ? 0 : 1;
    }
    if (request == engine::dvd::kReaderTitleMap) {
        // About 50 KB: too large for the stack of a small process's main thread to be a good idea.
        auto description = std::make_unique<engine::dvd::PlainTitle>();
        engine::dvd::describeTitle(path, number, *description);
        return engine::dvd::writeReaderResult(description.get(), sizeof *description) ? 0 : 1;
    }
    return 2;
}
