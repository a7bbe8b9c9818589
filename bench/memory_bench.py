#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Peak memory (maximum resident set) and wall time of one video conversion through the engine
(bench_convert) and through the ffmpeg tool, side by side on the same generated input and options:
a 7.6 s 720x405 MPEG-2 clip with AAC sound (MPEG-TS) to the MP4 format's 720p H.264 with AAC, as the task
builder writes it.
Goal: the engine within 20 MB of the ffmpeg tool.

usage: bench/memory_bench.py [BUILD_DIR] [--repeat N]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

OPTIONS = ('-c:a aac -ac 2 -ar 44100 -b:a 160000 -c:v libx264 -r 30 -b:v 3000000 '
           '-vf "pad=720:406:0:1:black,scale=1280:720"')
FFMPEG_OPTIONS = ['-c:a', 'aac', '-ac', '2', '-ar', '44100', '-b:a', '160000', '-c:v', 'libx264', '-r', '30',
                  '-b:v', '3000000', '-vf', 'pad=720:406:0:1:black,scale=1280:720']


def measured(argv):
    """Runs argv and returns (seconds, peak resident megabytes) of that process alone."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.monotonic() - start
    if status != 0:
        raise RuntimeError("failed: %s" % " ".join(argv))
    return seconds, usage.ru_maxrss / 1024.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    bench = os.path.join(args.build, "bin", "bench_convert")
    with tempfile.TemporaryDirectory() as d:
        clip = os.path.join(d, "clip405.ts")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=720x405:rate=25:d=7.6", "-f", "lavfi", "-i", "sine=d=7.6", "-c:v",
                        "mpeg2video", "-b:v", "6M", "-c:a", "aac", "-shortest", clip], check=True)
        engine, tool = [], []
        for _ in range(args.repeat):
            engine.append(measured([bench, ".mp4", OPTIONS, "1", d, clip]))
            tool.append(measured(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip] + FFMPEG_OPTIONS +
                                 [os.path.join(d, "tool.mp4")]))
        e_mb = min(m for _, m in engine)
        t_mb = min(m for _, m in tool)
        e_s = min(s for s, _ in engine)
        t_s = min(s for s, _ in tool)
        print("peak memory: engine %.0f MB, ffmpeg %.0f MB, difference %+.0f MB (goal: at most +20)"
              % (e_mb, t_mb, e_mb - t_mb))
        print("wall time:   engine %.2f s, ffmpeg %.2f s, ratio %.2f" % (e_s, t_s, e_s / t_s))
    return 0


if __name__ == "__main__":
    sys.exit(main())
