// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testmedia {

// A fresh folder under the system temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Runs the ffmpeg command-line tool with the given arguments (no shell) to write `output`.
// A file already at `output` is reused. When ffmpeg fails or writes nothing, this throws
// std::runtime_error naming the file and the command, so that a missing fixture fails the test
// that needs it instead of letting it pass on nothing; it returns true otherwise.
bool makeWithFfmpeg(const std::vector<std::string>& args, const std::filesystem::path& output);

// Common fixtures: a sine tone and a test-pattern clip of the given length. Throw as above.
std::filesystem::path sineWav(const std::filesystem::path& dir, double seconds = 1.0, int rate = 44100,
                              int channels = 2);
std::filesystem::path testClip(const std::filesystem::path& dir, const std::string& name = "clip.mp4",
                               double seconds = 1.0, int width = 320, int height = 240,
                               bool withAudio = true);

// Runs a program (no shell) and returns its standard output; exit code in `status` when given
// (127 when the program could not be started, -1 when it was killed).
std::string runProgram(const std::vector<std::string>& argv, int* status = nullptr);

} // namespace testmedia
