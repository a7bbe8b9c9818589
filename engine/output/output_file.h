// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The file a task writes: created under a temporary name in the target folder, flushed to disk
// and renamed into place only when the task ends well; removed otherwise, so an existing file of
// the target name is never touched by a failed or stopped task. Owned by one worker thread.
//
// A run that is killed leaves its temporary files behind. While a run writes one, it holds an
// advisory lock on it; the kernel lets go of the lock when the run dies, and sweepLeftovers()
// removes the program's temporary files that nobody holds.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::output {

// True when both paths name the same existing file (same device and inode), whatever their texts.
bool sameFile(const std::string& a, const std::string& b);

// Checks that `target` can be written as a task's output: its folder exists and it is none of
// `inputs`. Returns false with `error` in words.
bool checkTarget(const std::string& target, const std::vector<std::string>& inputs, std::string& error);

// Removes the temporary files of this program (see TemporaryFile) in `folder` that no run holds:
// those that killed runs left. Nothing here is an error: what cannot be looked at stays.
void sweepLeftovers(const std::string& folder);

// A hidden temporary file in a folder, named ".wl-", six letters or digits and `suffix` (".part",
// ".gain"), created exclusively and locked for as long as it is held. Owned by one thread.
class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile(); // removes the file unless keep() was called
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Creates and locks a new file in `folder`; false with `error` on failure.
    bool create(const std::string& folder, std::string_view suffix, std::string& error);
    const std::string& path() const { return m_path; }
    // Open for writing on the file until keep() or remove(); closing it would drop the lock.
    int fd() const { return m_fd; }
    // The file has taken another name: it stays, and the lock goes.
    void keep();
    void remove();

private:
    void releaseLock();

    std::string m_path;
    int m_fd = -1;
};

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile(); // removes the temporary file unless commit() succeeded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Removes the leftovers beside `target` (see sweepLeftovers), then creates and locks a new
    // temporary file. False with `error` on failure.
    bool create(const std::string& target, std::string& error);
    // Name to hand to the muxer (a "file:" URL, so no part of the name is read as a protocol).
    std::string url() const { return "file:" + m_temp.path(); }
    const std::string& tempPath() const { return m_temp.path(); }
    // Gives the written file `modified` as its modification time when set, flushes it to disk and
    // renames it over the target. False with `error`; the temporary file is removed on failure.
    bool commit(std::string& error, const std::optional<std::timespec>& modified = std::nullopt);
    void discard();

private:
    std::string m_target;
    TemporaryFile m_temp;
};

} // namespace engine::output
