#include "engine/output/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine::output {

namespace {

std::string systemError(int err)
{
    return std::strerror(err);
}

bool syncPath(const std::string& path, int flags, std::string& error)
{
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        error = systemError(errno);
        return false;
    }
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    if (rc != 0 && err != EINVAL) { // some file systems cannot sync a folder
        error = systemError(err);
        return false;
    }
    return true;
}

} // namespace

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool checkTarget(const std::string& target, const std::vector<std::string>& inputs, std::string& error)
{
    namespace fs = std::filesystem;
    if (target.empty()) {
        error = "No output file name is given";
        return false;
    }
    fs::path path(target);
    if (!path.has_filename() || path.filename() == "." || path.filename() == "..") {
        error = "The output name \"" + target + "\" does not name a file";
        return false;
    }
    std::error_code ec;
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    if (!fs::is_directory(folder, ec)) {
        error = "The output folder \"" + folder.string() + "\" does not exist";
        return false;
    }
    if (fs::is_directory(path, ec)) {
        error = "The output name \"" + target + "\" is a folder";
        return false;
    }
    for (const std::string& input : inputs)
        if (sameFile(input, target)) {
            error = "The output file \"" + target + "\" is the same file as the input \"" + input + "\"";
            return false;
        }
    return true;
}

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::create(const std::string& target, std::string& error)
{
    namespace fs = std::filesystem;
    discard();
    m_target = target;
    m_committed = false;
    fs::path path(target);
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    // A hidden name in the same folder, so the rename is atomic and never crosses file systems.
    // Named first: GCC 12 at -O3 warns falsely (-Wrestrict) when a literal is put before a temporary.
    const std::string name = path.filename().string();
    std::string pattern = (folder / ("." + name + ".XXXXXX.part")).string();
    int fd = ::mkstemps(pattern.data(), 5);
    if (fd < 0) {
        error = "Cannot create a file in the folder \"" + folder.string() + "\": " + systemError(errno);
        return false;
    }
    // mkstemps makes the file private; give it the permissions a newly created file would have.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    m_temp = pattern;
    return true;
}

bool OutputFile::commit(std::string& error)
{
    std::string why;
    if (!syncPath(m_temp, O_WRONLY, why)) {
        error = "Cannot flush \"" + m_target + "\" to disk: " + why;
        discard();
        return false;
    }
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        error = "Cannot write \"" + m_target + "\": " + systemError(errno);
        discard();
        return false;
    }
    m_committed = true;
    m_temp.clear();
    std::filesystem::path folder = std::filesystem::path(m_target).parent_path();
    syncPath(folder.empty() ? "." : folder.string(), O_RDONLY | O_DIRECTORY, why);
    return true;
}

void OutputFile::discard()
{
    if (!m_temp.empty() && !m_committed)
        ::unlink(m_temp.c_str());
    m_temp.clear();
}

} // namespace engine::output
