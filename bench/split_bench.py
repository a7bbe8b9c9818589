#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""One long WAV (60 minutes unless --minutes says otherwise) converted to MP3 192k, AAC 192k, Opus 160k
and FLAC through the engine (bench_convert, one task: encoded in pieces on every core) and by the
ffmpeg tool with the same options, plus the engine with splitting turned off. Prints the times and
the ffmpeg/engine ratios (goal: at least 1.7 on two cores), and checks that both outputs decode to
the same number of samples; a FLAC output must decode to the source's exact samples and, where the
`flac` tool is installed, pass its MD5 test (`flac -t`).

Each row carries the machine's parallel efficiency measured beside it (two CPU-bound processes at
once against one: 2.0 on two free cores): a ratio taken while another job held the second core
shows a low efficiency beside it and understates the engine. The CPU time of either side is printed
as a ratio too: the work the split costs, which the load moves far less than the wall times.

On a shared virtual machine one run can be off by a fifth either way; --repeat N runs each pair N
times, ffmpeg and the engine in turn, and prints the medians (the ratio is the median of the pairs').

usage: bench/split_bench.py [BUILD_DIR] [--minutes M] [--codecs mp3,aac,opus,flac] [--repeat N]
"""
import argparse
import hashlib
import shutil
import statistics
import os
import subprocess
import sys
import tempfile
import time

import parallel_efficiency

CODECS = {
    "mp3": (".mp3", "-c:a libmp3lame -b:a 192k"),
    "aac": (".m4a", "-c:a aac -b:a 192k"),
    "opus": (".opus", "-c:a libopus -b:a 160k"),
    "flac": (".flac", "-c:a flac"),
}


_cpu = [0.0]  # CPU seconds of the last run()


def run(argv):
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        raise subprocess.CalledProcessError(status, argv)
    _cpu[0] = usage.ru_utime + usage.ru_stime


def ffmpeg(args):
    run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"] + args)


def timed(fn, cpu=None):
    start = time.monotonic()
    fn()
    if cpu is not None:
        cpu.append(_cpu[0])
    return time.monotonic() - start


def decoded_samples(path):
    """Samples a player gets back: the codec's delay and padding removed where the file says so."""
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-"],
                         check=True, stdout=subprocess.PIPE).stdout
    return len(out) // 2


def pcm_md5(path):
    """The decoded samples' checksum, in the source's own sample format."""
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-"],
                         check=True, stdout=subprocess.PIPE).stdout
    return hashlib.md5(out).hexdigest()


def flac_check(path, wav):
    """'exact' when the file decodes to the source's samples and its own MD5 agrees."""
    if pcm_md5(path) != pcm_md5(wav):
        return "SAMPLES DIFFER"
    if not shutil.which("flac"):
        return "exact (no flac tool for -t)"
    ok = subprocess.run(["flac", "-t", "-s", path], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL).returncode == 0
    return "exact, flac -t ok" if ok else "exact, FLAC -T FAILED"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--minutes", type=float, default=60.0)
    parser.add_argument("--codecs", default="mp3,aac,opus,flac")
    parser.add_argument("--skip-one-core", action="store_true", help="leave out the run without splitting")
    parser.add_argument("--repeat", type=int, default=1, help="pairs of runs per codec; medians are printed")
    args = parser.parse_args()
    tool = os.path.join(args.build, "bin", "bench_convert")
    if not os.access(tool, os.X_OK):
        sys.exit("no %s: build the target bench_convert first" % tool)
    seconds = args.minutes * 60

    with tempfile.TemporaryDirectory(prefix="wl-split-bench-") as root:
        # A tone under noise: every band busy, as music keeps an encoder.
        wav = os.path.join(root, "long.wav")
        ffmpeg(["-f", "lavfi", "-i", "sine=f=440:sample_rate=44100:d=%g" % seconds, "-f", "lavfi", "-i",
                "anoisesrc=d=%g:a=0.1:r=44100" % seconds, "-filter_complex", "amix=inputs=2", "-ac", "2",
                "-c:a", "pcm_s16le", wav])
        print("input: %g minutes, 44.1 kHz stereo WAV; %d cores; parallel efficiency now %.2fx" % (
            args.minutes, os.cpu_count(), parallel_efficiency.measure(3)))
        print("%-5s %10s %10s %10s %8s %8s %6s %6s  %s" % ("", "ffmpeg s", "split s", "1 core s", "ratio",
                                                         "1-core", "eff", "cpu", "lengths"))
        for name in args.codecs.split(","):
            ext, options = CODECS[name]
            out_ff = os.path.join(root, "ffmpeg" + ext)
            out_dir = os.path.join(root, "engine")
            os.makedirs(out_dir, exist_ok=True)
            out_engine = os.path.join(out_dir, "long" + ext)
            t_ffs, t_splits, t_ones, effs, c_ffs, c_splits = [], [], [], [], [], []
            check = ""
            for _ in range(max(1, args.repeat)):
                effs.append(parallel_efficiency.measure())
                t_ffs.append(timed(lambda: ffmpeg(["-i", wav] + options.split() + [out_ff]), c_ffs))
                t_splits.append(timed(lambda: run([tool, ext, options, "1", out_dir, wav]), c_splits))
                n_ff, n_split = decoded_samples(out_ff), decoded_samples(out_engine)
                if name == "flac" and not check:
                    check = "; " + flac_check(out_engine, wav)
                os.remove(out_engine)
                if not args.skip_one_core:
                    t_ones.append(timed(lambda: run([tool, ext, options, "1:nosplit", out_dir, wav])))
                    os.remove(out_engine)
                os.remove(out_ff)
            t_ff, t_split = statistics.median(t_ffs), statistics.median(t_splits)
            t_one = statistics.median(t_ones) if t_ones else float("nan")
            ratio = statistics.median(f / s for f, s in zip(t_ffs, t_splits))
            one_ratio = statistics.median(f / o for f, o in zip(t_ffs, t_ones)) if t_ones else float("nan")
            cpu = statistics.median(f / e for f, e in zip(c_ffs, c_splits))
            print("%-5s %10.2f %10.2f %10.2f %7.2fx %7.2fx %5.2fx %5.2fx  %s%s" % (
                name, t_ff, t_split, t_one, ratio, one_ratio, statistics.median(effs), cpu,
                "same" if n_ff == n_split else "ffmpeg %d, engine %d" % (n_ff, n_split), check))
        print("ratio: ffmpeg's wall time over the engine's, split (goal >= 1.7) and on one core;")
        print("eff: the machine's parallel efficiency beside the row (2.0 on two free cores);")
        print("cpu: ffmpeg's CPU time over the split engine's: the work the split costs, moved far less by")
        print("     the load than the wall times")


if __name__ == "__main__":
    main()
