// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The file a task writes: created under a temporary name in the target folder, flushed to disk
// and renamed into place only when the task ends well; removed otherwise, so an existing file of
// the target name is never touched by a failed or stopped task. Owned by one worker thread.
//
// A run that is killed leaves its temporary file behind. While a run writes, it holds an advisory
// lock on the file; creating a new temporary file first removes the temporary files in the same
// folder that nobody holds and that have not been written to for a minute.

#include <string>
#include <vector>

namespace engine::output {

// True when both paths name the same existing file (same device and inode), whatever their texts.
bool sameFile(const std::string& a, const std::string& b);

// Checks that `target` can be written as a task's output: its folder exists and it is none of
// `inputs`. Returns false with `error` in words.
bool checkTarget(const std::string& target, const std::vector<std::string>& inputs, std::string& error);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile(); // removes the temporary file unless commit() succeeded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Removes the stale temporary files beside `target`, then creates and locks a new one. False
    // with `error` on failure.
    bool create(const std::string& target, std::string& error);
    // Name to hand to the muxer (a "file:" URL, so no part of the name is read as a protocol).
    std::string url() const { return "file:" + m_temp; }
    const std::string& tempPath() const { return m_temp; }
    // Flushes the written file to disk and renames it over the target. False with `error`; the
    // temporary file is removed on failure.
    bool commit(std::string& error);
    void discard();

private:
    void releaseLock();

    std::string m_target;
    std::string m_temp;
    int m_lockFd = -1; // open on the temporary file and locked until commit() or discard()
    bool m_committed = false;
};

} // namespace engine::output
