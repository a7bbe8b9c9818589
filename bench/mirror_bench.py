#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A library kept in step: 2,000 short tagged FLAC files with an embedded cover, in 200 album folders
that also hold a cover.jpg and notes, mirrored to MP3 by `wavelorn-cli convert --mirror`; then 10 songs
changed, 5 removed and 5 added, and mirrored again. The second run's time apart from its 15
conversions (the same 15 files converted by a plain run) must stay under 2 s, and it must convert 15
and remove 5. A third run over the unchanged library shows the cost of the record and the walk alone.

usage: bench/mirror_bench.py [BUILD_DIR] [--albums N] [--songs N] [--seconds S]
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time


def ffmpeg(args):
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"] + args, check=True)


def song(tone, cover, path, title, album, track):
    ffmpeg(["-i", tone, "-i", cover, "-map", "0:a", "-map", "1:v", "-c", "copy", "-disposition:v",
            "attached_pic", "-metadata", "title=" + title, "-metadata", "artist=Bench Artist", "-metadata",
            "album=" + album, "-metadata", "track=%d" % track, path])


def make_library(root, albums, songs, seconds):
    tone = os.path.join(root, "tone.flac")
    cover = os.path.join(root, "cover.jpg")
    ffmpeg(["-f", "lavfi", "-i", "sine=f=440:sample_rate=44100:d=%g" % seconds, "-ac", "2", "-c:a", "flac",
            tone])
    ffmpeg(["-f", "lavfi", "-i", "testsrc=size=300x300:d=1", "-frames:v", "1", cover])
    library = os.path.join(root, "library")
    jobs = []
    for a in range(albums):
        folder = os.path.join(library, "Artist %d" % (a // 10), "Album %d" % a)
        os.makedirs(folder)
        shutil.copy(cover, os.path.join(folder, "cover.jpg"))
        with open(os.path.join(folder, "notes.txt"), "w") as notes:
            notes.write("album %d\n" % a)
        for s in range(songs):
            jobs.append((os.path.join(folder, "%02d Song.flac" % (s + 1)), "Song %d" % s, "Album %d" % a, s + 1))
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        list(pool.map(lambda j: song(tone, cover, *j), jobs))
    return library, tone, cover, [j[0] for j in jobs]


def mirror(cli, library, out, env):
    start = time.monotonic()
    done = subprocess.run([cli, "convert", "-f", "mp3", "-o", out, "-j", "2", "--mirror", library],
                          env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds = time.monotonic() - start
    if done.returncode != 0:
        sys.exit("the mirror run failed:\n" + done.stderr)
    return seconds, done.stderr


def counts(log):
    converted = re.search(r"(\d+) of \d+ file\(s\) converted", log)
    removed = re.search(r"mirror: (\d+) unchanged, (\d+) removed", log)
    return (int(converted.group(1)) if converted else 0, int(removed.group(2)) if removed else -1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--albums", type=int, default=200)
    parser.add_argument("--songs", type=int, default=10)
    parser.add_argument("--seconds", type=float, default=1.0)
    args = parser.parse_args()
    cli = os.path.abspath(os.path.join(args.build, "bin", "wavelorn-cli"))
    if not os.access(cli, os.X_OK):
        sys.exit("no %s: build first" % cli)

    with tempfile.TemporaryDirectory(prefix="wl-mirror-bench-") as root:
        # A home of its own: the run's settings and the trash stay in the temporary folder.
        env = dict(os.environ, HOME=root, XDG_CONFIG_HOME=os.path.join(root, ".config"),
                   XDG_DATA_HOME=os.path.join(root, ".local", "share"), QT_QPA_PLATFORM="offscreen")
        start = time.monotonic()
        library, tone, cover, paths = make_library(root, args.albums, args.songs, args.seconds)
        print("library: %d songs in %d folders, made in %.1f s" % (len(paths), args.albums,
                                                                    time.monotonic() - start))
        out = os.path.join(root, "mirror")

        first, log = mirror(cli, library, out, env)
        converted, _ = counts(log)
        print("first run:  %7.2f s, %d converted" % (first, converted))

        # 10 changed (tags edited, so the files really differ), 5 removed, 5 added.
        changed = paths[5:2000:200][:10]
        for i, path in enumerate(changed):
            song(tone, cover, path + ".new.flac", "Changed %d" % i, "Changed", i + 1)
            os.replace(path + ".new.flac", path)
        for path in paths[7:1000:200][:5]:
            os.remove(path)
        added = []
        for i in range(5):
            path = os.path.join(os.path.dirname(paths[i * 300]), "99 New %d.flac" % i)
            song(tone, cover, path, "New %d" % i, "New", 99)
            added.append(path)

        second, log = mirror(cli, library, out, env)
        converted, removed = counts(log)

        # The same 15 conversions alone, by a plain run of those files.
        scratch = os.path.join(root, "scratch")
        start = time.monotonic()
        subprocess.run([cli, "convert", "-f", "mp3", "-o", scratch, "-j", "2"] + changed + added, env=env,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        alone = time.monotonic() - start
        third, _ = mirror(cli, library, out, env)

        overhead = second - alone
        print("second run: %7.2f s, %d converted, %d removed" % (second, converted, removed))
        print("  its 15 conversions alone: %.2f s; the rest: %.2f s (goal: under 2 s)" % (alone, overhead))
        print("third run (in step): %.2f s" % third)
        ok = converted == 15 and removed == 5 and overhead < 2.0
        print("PASS" if ok else "FAIL")
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
