// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/dvd/shared/dvd_handles.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <filesystem>
#include <system_error>

namespace engine::dvd {

namespace {

namespace fs = std::filesystem;

void dropLog(void*, dvd_logger_level_t, const char*, va_list) {}

bool sameLetters(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// The names libdvdread may open in a DVD folder: IFO files, their backups and the video files.
bool isDiscFileName(const std::string& name)
{
    if (name.size() < 4)
        return false;
    const std::string suffix = name.substr(name.size() - 4);
    return sameLetters(suffix, ".IFO") || sameLetters(suffix, ".BUP") || sameLetters(suffix, ".VOB");
}

} // namespace

DvdPathCheck checkDvdPath(const std::string& path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status))
        return {DvdPathProblem::Missing, path};
    // A drive, or an image file.
    if (fs::is_block_file(status) || fs::is_regular_file(status))
        return {};
    if (!fs::is_directory(status))
        return {DvdPathProblem::NotRegularFile, path};
    // libdvdread looks for each file in VIDEO_TS, in video_ts and in the folder itself, matching the
    // name whatever its case; a folder named VIDEO_TS holds its files itself.
    const fs::path root(path);
    bool hasTitleTable = false;
    for (const fs::path& folder : {root, root / "VIDEO_TS", root / "video_ts"}) {
        fs::directory_iterator entry(folder, error), end;
        for (; !error && entry != end; entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            if (!isDiscFileName(name))
                continue;
            std::error_code typeError;
            const fs::file_status type = fs::status(entry->path(), typeError);
            // A link to nothing fails to open at once; only what exists can hold an open.
            if (!typeError && fs::exists(type) && !fs::is_regular_file(type))
                return {DvdPathProblem::NotRegularFile, entry->path().string()};
            hasTitleTable =
                hasTitleTable || sameLetters(name, "VIDEO_TS.IFO") || sameLetters(name, "VIDEO_TS.BUP");
        }
        error.clear();
    }
    if (!hasTitleTable)
        return {DvdPathProblem::NoVideoTs, {}};
    return {};
}

DvdPtr openDvd(const std::string& path)
{
    if (checkDvdPath(path).problem == DvdPathProblem::NotRegularFile)
        return nullptr;
    static const dvd_logger_cb logger{dropLog};
    return DvdPtr(DVDOpen2(nullptr, &logger, path.c_str()));
}

} // namespace engine::dvd
