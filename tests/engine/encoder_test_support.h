// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers shared by the encoder tests: run a set of tasks to the end through a QueueDispatcher and
// read what ffprobe says about the result.

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "engine/encoder.h"

namespace enctest {

struct RunResult {
    std::vector<engine::TerminateInfo> ends; // in order; the last one has taskIndex < 0
    std::vector<engine::ProgressInfo> progress;
    bool timedOut = false;
};

// Starts `encoder` with `parallel` tasks and pumps events until the run's last event.
RunResult runAll(engine::Encoder& encoder, engine::QueueDispatcher& dispatcher, int parallel,
                 std::chrono::seconds timeout = std::chrono::seconds(120));

// ffprobe's "key=value" facts about stream `stream` ("a:0", "v:0") and the container (duration).
std::map<std::string, std::string> probe(const std::string& file, const std::string& stream);
double probeDuration(const std::string& file);
// Mean volume in dB of the file's first audio stream (ffmpeg's volumedetect).
double meanVolume(const std::string& file);

} // namespace enctest
