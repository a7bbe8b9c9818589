#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A music library run: N tagged FLAC files in artist/album folders converted to MP3 320k by
`wavelorn-cli convert FOLDER --keep-tree -j 2`, against the ffmpeg tool converting the same files one
after another (goal: at least 1.9x faster), then the same run again with --skip-existing over the
unchanged library (goal: under 2 % of the first run's time). Prints the times and the ratios.

usage: bench/library_run_bench.py [BUILD_DIR] [--files N] [--seconds S]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time


def run(argv, env=None):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)


def ffmpeg(args):
    run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"] + args)


def make_library(root, files, seconds):
    tone = os.path.join(root, "tone.flac")
    ffmpeg(["-f", "lavfi", "-i", "sine=f=440:sample_rate=44100:d=%g" % seconds, "-f", "lavfi", "-i",
            "anoisesrc=d=%g:a=0.05:r=44100" % seconds, "-filter_complex", "amix=inputs=2", "-ac", "2",
            "-c:a", "flac", tone])
    sources = []
    library = os.path.join(root, "library")
    for i in range(files):
        album = os.path.join(library, "Artist %d" % (i // 40), "Album %d" % (i // 10))
        os.makedirs(album, exist_ok=True)
        path = os.path.join(album, "%02d Song.flac" % (i % 10 + 1))
        ffmpeg(["-i", tone, "-c", "copy", "-metadata", "title=Song %d" % i, "-metadata",
                "artist=Artist %d" % (i // 40), "-metadata", "album=Album %d" % (i // 10), "-metadata",
                "track=%d" % (i % 10 + 1), path])
        sources.append(path)
    return library, sources


def timed(fn):
    start = time.monotonic()
    fn()
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--files", type=int, default=200)
    parser.add_argument("--seconds", type=float, default=10.0)
    args = parser.parse_args()
    cli = os.path.join(args.build, "bin", "wavelorn-cli")
    if not os.access(cli, os.X_OK):
        sys.exit("no %s: build first" % cli)

    with tempfile.TemporaryDirectory(prefix="wl-library-bench-") as root:
        library, sources = make_library(root, args.files, args.seconds)
        env = dict(os.environ, HOME=os.path.join(root, "home"))
        os.makedirs(env["HOME"])
        out_cli = os.path.join(root, "out-cli")
        out_ff = os.path.join(root, "out-ffmpeg")
        convert = [cli, "convert", "-y", "-j", "2", "--keep-tree", "-f", "MP3 - High Quality, 320 kbit/s", "-o",
                   out_cli, library]

        def ffmpeg_all():
            for i, src in enumerate(sources):
                dst = os.path.join(out_ff, os.path.relpath(src, library))[:-5] + ".mp3"
                os.makedirs(os.path.dirname(dst), exist_ok=True)
                ffmpeg(["-i", src, "-vn", "-c:a", "libmp3lame", "-ac", "2", "-ar", "44100", "-b:a", "320k", dst])

        t_ff = timed(ffmpeg_all)
        t_first = timed(lambda: run(convert, env))
        written = sum(len([f for f in fs if f.endswith(".mp3")]) for _, _, fs in os.walk(out_cli))
        if written != len(sources):
            sys.exit("the run wrote %d of %d files" % (written, len(sources)))
        t_again = timed(lambda: run(convert + ["--skip-existing"], env))

        print("library: %d files of %g s, FLAC to MP3 320k" % (len(sources), args.seconds))
        print("ffmpeg one after another: %.2f s" % t_ff)
        print("wavelorn-cli -j 2:        %.2f s   speed-up %.2fx (goal >= 1.9)" % (t_first, t_ff / t_first))
        print("second run, skip-existing: %.2f s   %.1f %% of the first (goal < 2 %%)"
              % (t_again, 100.0 * t_again / t_first))


if __name__ == "__main__":
    main()
