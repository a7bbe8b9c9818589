#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Plays a generated 1080p H.264 clip through the engine's player (bench_play) for 10 s and prints
the pictures shown and dropped and the CPU time; then a 720p clip with sparse key frames for the seek time
(goal: 100 ms; the median of five seeks to its middle, with the processor time they took) and the
time pausing takes.

usage: bench/play_bench.py [BUILD_DIR]
"""
import os
import subprocess
import sys
import tempfile


def ffmpeg(args):
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"] + args,
                   check=True)


def clip(d, name, size, seconds):
    path = os.path.join(d, name)
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=%s:rate=30:d=%d" % (size, seconds), "-f", "lavfi",
            "-i", "sine=f=440:d=%d" % seconds, "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
            "yuv420p", "-c:a", "aac", "-shortest", path])
    return path


def play(tool, path, seconds):
    env = dict(os.environ, SDL_AUDIODRIVER=os.environ.get("SDL_AUDIODRIVER", "dummy"))
    out = subprocess.run([tool, path, str(seconds)], check=True, capture_output=True, text=True,
                         env=env).stdout
    return dict(line.split() for line in out.splitlines() if line.strip())


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    tool = os.path.join(build, "bin", "bench_play")
    with tempfile.TemporaryDirectory() as d:
        full_hd = play(tool, clip(d, "clip1080.mp4", "1920x1080", 12), 10)
        print("1080p, 10 s: shown %s, dropped %s, CPU %s s" %
              (full_hd["shown"], full_hd["dropped"], full_hd["cpu_seconds"]))
        hd = play(tool, clip(d, "clip720.mp4", "1280x720", 8), 2)
        print("720p: seek to the middle %s ms (processor time %s ms), pause returns in %s ms" %
              (hd["seek_ms"], hd["seek_cpu_ms"], hd["pause_ms"]))


if __name__ == "__main__":
    main()
