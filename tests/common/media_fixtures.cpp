// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/media_fixtures.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testmedia {

// mkdtemp replaces the trailing six X characters in place and creates the folder with owner-only
// permissions, so the template has to be a writable buffer; the non-const std::string's data() is
// one.
TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "wavelorn-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = tmpl;
}

TempDir::~TempDir()
{
    // The error_code overload of remove_all reports failure instead of throwing. That matters in a
    // destructor, because an exception escaping during stack unwinding ends the program.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string runProgram(const std::vector<std::string>& argv, int* status)
{
    // out[0] is the read end, kept by the parent; out[1] is the write end, which becomes the
    // child's standard output. Standard error is not redirected, so it still reaches the test's
    // own output.
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // In the child, stdout now refers to the pipe, so both original descriptors can be closed
        // and the dup'd stdout is the child's only write end.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        // execvp needs a nullptr-terminated array of char pointers. The strings come from argv,
        // which stays alive in the child until exec replaces it.
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit skips the exit handlers and stdio buffers copied from the test process. 127
        // follows the shell convention for a command that could not be run, and makeWithFfmpeg
        // reports that status as "ffmpeg not found".
        _exit(127);
    }
    // The parent must close its copy of the write end before reading. Otherwise read never returns
    // 0, and the loop would wait even after the child has exited.
    close(out[1]);
    std::string text;
    std::array<char, 4096> buf;
    ssize_t n;
    // Appends exactly n bytes per read, because the buffer is not NUL-terminated; the loop stops
    // when the child's side is closed.
    while ((n = read(out[0], buf.data(), buf.size())) > 0)
        text.append(buf.data(), static_cast<size_t>(n));
    close(out[0]);
    int st = 0;
    // The child is reaped only after the pipe has been drained. A child with more output than the
    // pipe holds would block on writing while the parent blocked in waitpid.
    waitpid(pid, &st, 0);
    if (status)
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return text;
}

bool makeWithFfmpeg(const std::vector<std::string>& args, const std::filesystem::path& output)
{
    // Reuse depends only on the file name. Callers must therefore encode every setting that
    // changes the content into the name.
    if (std::filesystem::exists(output))
        return true;
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(output.string());
    int status = -1;
    runProgram(argv, &status);
    // Exit status 0 alone is not taken as proof: the output must also exist.
    if (status != 0 || !std::filesystem::exists(output)) {
        std::error_code ec;
        std::filesystem::remove(output, ec); // a half-written file must not pass as the fixture later
        std::string command;
        for (const std::string& a : argv)
            command += (command.empty() ? "" : " ") + a;
        throw std::runtime_error(
            "ffmpeg could not make the test file \"" + output.string() + "\" (" +
            (status == 127 ? std::string("ffmpeg not found") : "exit status " + std::to_string(status)) +
            "): " + command);
    }
    return true;
}

std::filesystem::path sineWav(const std::filesystem::path& dir, double seconds, int rate, int channels)
{
    // The name encodes rate, channels and milliseconds. For example, sineWav(dir, 1.5, 48000, 1)
    // gives sine_48000_1_1500.wav, so different settings never share a file, while durations
    // differing by less than a millisecond do.
    auto out = dir / ("sine_" + std::to_string(rate) + "_" + std::to_string(channels) + "_" +
                      std::to_string(static_cast<int>(seconds * 1000)) + ".wav");
    makeWithFfmpeg(
        {"-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds),
         "-ac", std::to_string(channels)},
        out);
    return out;
}

std::filesystem::path testClip(const std::filesystem::path& dir, const std::string& name, double seconds,
                               int width, int height, bool withAudio)
{
    // The name alone comes from the caller, so a second call with the same name but another size
    // or length reuses the first file.
    auto out = dir / name;
    std::vector<std::string> args{"-f", "lavfi", "-i",
                                  "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                      ":rate=25:duration=" + std::to_string(seconds)};
    if (withAudio) {
        args.insert(args.end(),
                    {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds)});
    }
    args.insert(args.end(), {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast"});
    if (withAudio)
        args.insert(args.end(), {"-c:a", "aac", "-shortest"});
    makeWithFfmpeg(args, out);
    return out;
}

} // namespace testmedia
