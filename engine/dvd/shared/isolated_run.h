#pragma once

// Runs a read of the disc in a child process. libdvdread trusts more of a damaged IFO than it
// should (version 6.1.3 frees a program chain twice when one is cut short), and a crash or an
// endless loop inside it must end in an error return, not take the program with it. The child
// writes its result through a pipe; the parent waits for it up to a time limit long enough for a
// drive to spin up, then kills the child. Any thread may call.

#include <cstddef>
#include <functional>

namespace engine::dvd {

// Runs `work` in a child process on a zero-initialised buffer of `size` bytes and copies the
// buffer into `out` when `work` returned true and the child wrote exactly `size` bytes and ended
// normally within `timeoutMs`. False on any failure, including when no child can be started; `out`
// is then left as it was. `work` must hold no pointer into the result: only the bytes cross over.
bool runIsolated(const std::function<bool(void* buffer)>& work, void* out, std::size_t size, int timeoutMs);

} // namespace engine::dvd
