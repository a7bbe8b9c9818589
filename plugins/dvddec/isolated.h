#pragma once

#include <functional>

// Runs a read of the disc in a child process. libdvdread trusts more of a damaged IFO than it
// should (version 6.1.3 frees a program chain twice when one is cut short), and a crash or an
// endless loop inside it must end in an error return, not take the program with it. The child
// writes its result through a pipe; the parent waits for it up to a time limit long enough for a
// drive to spin up, then kills the child.

namespace dvddec {

// Runs `work` in a child process on a zero-initialised buffer of `size` bytes and copies the
// buffer into `out` when `work` returned true and the child ended normally in time. False on any
// failure, including when no child can be started.
bool runIsolated(const std::function<bool(void* buffer)>& work, void* out, unsigned size, int timeoutMs);

} // namespace dvddec
