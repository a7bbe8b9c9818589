#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Times conversions through the engine (bench_convert) and through the ffmpeg tool, side by side on
the same generated inputs and options, and prints engine/ffmpeg ratios (goal: at most 1.0), plus the
speed-up of 8 audio tasks run two at a time over the same 8 run one after another (goal: 1.8).

Every row carries the machine's parallel efficiency measured beside it (two CPU-bound processes at
once against one: 2.0 on two free cores), so that a figure taken while another job held the second
core is recognised as such.

usage: bench/conversion_bench.py [BUILD_DIR] [--repeat N]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import parallel_efficiency


def run(argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def ffmpeg(args):
    run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"] + args)


def make_inputs(d):
    wav = os.path.join(d, "tone.wav")
    ffmpeg(["-f", "lavfi", "-i", "sine=f=440:sample_rate=44100:d=120", "-f", "lavfi", "-i",
            "anoisesrc=d=120:a=0.1:r=44100", "-filter_complex", "amix=inputs=2", "-ac", "2", wav])
    flac = os.path.join(d, "tone.flac")
    ffmpeg(["-i", wav, "-c:a", "flac", flac])
    clip = os.path.join(d, "clip720.mp4")
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:d=20", "-f", "lavfi", "-i",
            "sine=f=440:d=20", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
            "-c:a", "aac", "-shortest", clip])
    many = []
    for i in range(8):
        p = os.path.join(d, "part%d.wav" % i)
        ffmpeg(["-f", "lavfi", "-i", "sine=f=%d:sample_rate=44100:d=30" % (300 + 50 * i), "-ac", "2", p])
        many.append(p)
    return wav, flac, clip, many


def timed(fn):
    start = time.monotonic()
    fn()
    return time.monotonic() - start


def engine_time(bench, ext, options, parallel, outdir, inputs):
    out = subprocess.run([bench, ext, options, str(parallel), outdir] + inputs, check=True,
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("seconds "):
            return float(line.split()[1])
    raise RuntimeError("bench_convert printed no time")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    bench = os.path.join(args.build, "bin", "bench_convert")
    if not os.path.exists(bench):
        sys.exit("missing %s: build the bench_convert target first" % bench)
    work = tempfile.mkdtemp(prefix="wavelorn-bench-")
    try:
        wav, flac, clip, many = make_inputs(work)
        out = os.path.join(work, "out")
        os.mkdir(out)
        cases = [
            ("WAV -> MP3 192k", wav, ".mp3", "-c:a libmp3lame -b:a 192k"),
            ("WAV -> AAC 192k", wav, ".m4a", "-c:a aac -b:a 192k"),
            ("FLAC -> Opus", flac, ".opus", "-c:a libopus -b:a 128k"),
            ("720p H.264 -> H.264 ultrafast + scale", clip, ".mp4",
             "-c:v libx264 -preset ultrafast -vf \"scale=640:360\" -c:a aac -b:a 128k"),
        ]
        print("parallel efficiency now: %.2fx" % parallel_efficiency.measure(3))
        print("%-40s %10s %10s %8s %6s" % ("conversion", "engine s", "ffmpeg s", "ratio", "eff"))
        for name, src, ext, options in cases:
            cli_opts = options.replace("\"", "").split()
            best_engine = best_cli = float("inf")
            eff = parallel_efficiency.measure()
            for _ in range(args.repeat):
                best_engine = min(best_engine, engine_time(bench, ext, options, 1, out, [src]))
                target = os.path.join(out, "cli" + ext)
                best_cli = min(best_cli, timed(lambda: ffmpeg(["-i", src] + cli_opts + [target])))
            print("%-40s %10.3f %10.3f %8.3f %5.2fx" % (name, best_engine, best_cli, best_engine / best_cli,
                                                       eff))
        eff = parallel_efficiency.measure()
        seq = min(engine_time(bench, ".mp3", "-c:a libmp3lame -b:a 192k", 1, out, many)
                  for _ in range(args.repeat))
        par = min(engine_time(bench, ".mp3", "-c:a libmp3lame -b:a 192k", 2, out, many)
                  for _ in range(args.repeat))
        print("%-40s %10.3f %10.3f %8.3f %5.2fx" % ("8 x WAV -> MP3: Start(1) vs Start(2)", seq, par, seq / par,
                                                   eff))
        print("(last row: sequential s, parallel s, speed-up; goal >= 1.8 on 2 free cores;")
        print(" eff: the machine's parallel efficiency beside the row, 2.0 on two free cores)")
        stop = subprocess.run([bench, ".mp4", cases[3][3], "stop:1000", out, clip], check=True,
                              capture_output=True, text=True).stdout.split()
        print("Stop(true) during a 720p conversion took %s ms (goal: within 100 ms)" % stop[1])
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
