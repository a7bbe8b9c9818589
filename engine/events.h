// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the encoder tells the program, and how it reaches the program's thread. The engine never
// calls the program's handlers for progress and ends on its own threads: it posts closures to a
// Dispatcher the program supplies (the windows post them to their event loop, the command line and
// the tests pump a QueueDispatcher). Only the video input hook runs on a worker thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/image.h"

namespace engine {

namespace analysis {
class LoudnessMeter;
}

struct ProgressInfo {
    int taskIndex = 0;
    int fileIndex = 0;           // the input being read (join)
    int64_t frameNumber = 0;     // video frames written, or audio frames when there is no video
    double fps = 0;              // frames written per second of work
    double quality = 0;          // the video encoder's last quantizer, 0 when unknown
    double bitRate = 0;          // kbit/s written so far
    int64_t currentSize = 0;     // bytes written
    int64_t currentDuration = 0; // microseconds of output written
    int64_t totalDuration = 0;   // microseconds the output will have
};

// What made a task fail. The source's own faults are the user's to mend (another file, another
// format); the rest are the program's or the system's, worth a report.
enum class FailureCause {
    Other,
    SourceUnreadable, // the source cannot be opened or read to its end
    NoAudio,          // a sound output from a source without sound
    NoVideo,          // a picture output from a source without pictures
    NoStream,         // nothing in the source that the output could take
    NothingDecoded,   // not one frame came out of the source
};

struct TerminateInfo {
    int taskIndex = 0;     // negative for the last event of a run
    bool finished = false; // the task ended well; always true for the run's last event
    bool exception = false;
    std::string exceptionMsg;
    // For a task that finished: what is wrong with its output all the same, in words (an output far
    // shorter than its source said it was); empty when nothing is.
    std::string warning{};
    FailureCause cause = FailureCause::Other; // when exception is set
    // The output's loudness when the task measured it and finished; null otherwise.
    std::shared_ptr<const analysis::LoudnessMeter> loudness{};
};

struct HookInfo {
    int taskIndex = 0;
    Image* bitmap = nullptr; // the frame as a 24- or 32-bit picture (see Image); valid only during the call
    int64_t frameNumber = 0;
    int64_t pts = 0;       // microseconds from the output's start
    bool update = true;    // the handler clears it when it drew nothing (the frame is then used as it was)
    bool stopHook = false; // the handler sets it to get no further frames of this task
};

// A task's output, complete and closed under its temporary name in the target folder, before it takes
// its final name.
struct OutputWrittenInfo {
    int taskIndex = 0;
    std::string tempFile;   // what the task wrote; it keeps the target's extension only in outputFile
    std::string outputFile; // the name it will take
    std::shared_ptr<const analysis::LoudnessMeter> loudness{}; // when the output asked for it
};

// A player's state, in the order its events report them.
enum class PlayState { Play, Pause, Resume, Step, Stop, End };

// What a player tells the program: the file is open, the position moved, the state changed.
struct PlayerEvent {
    enum class Kind { FileOpened, Position, State };
    Kind kind = Kind::Position;
    int player = 0;         // which player of the program, for a hub shared by several
    int64_t positionUs = 0; // Position: microseconds from the start of the file
    PlayState state = PlayState::Stop;
    std::string error; // FileOpened: empty when the file opened; End: why playing stopped early, if it did
    // FileOpened: what the file holds (0 when unknown or absent).
    int64_t durationUs = 0;
    int width = 0;
    int height = 0;
};

class Dispatcher {
public:
    virtual ~Dispatcher();
    // Called from the engine's threads; `fn` must run later on the program's thread.
    virtual void post(std::function<void()> fn) = 0;
};

// A dispatcher for front ends without an event loop: closures wait until the owner runs them.
class QueueDispatcher : public Dispatcher {
public:
    void post(std::function<void()> fn) override;
    // Runs what is queued now; returns how many closures ran.
    size_t runPending();
    // Runs closures as they come until `done()` is true or `timeout` passes; true if done.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
};

} // namespace engine
