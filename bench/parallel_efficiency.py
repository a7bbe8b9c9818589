#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""How many cores the machine gives right now: the throughput of two CPU-bound processes at once
over one alone (2.0 on two free cores, about 1.0 when the second core is taken by someone else).
A ratio measured beside a low figure was taken on a busy machine and understates the engine.

usage: bench/parallel_efficiency.py [--repeat N]
"""
import argparse
import statistics
import subprocess
import sys
import time

# A fixed amount of pure computation, long enough (about half a second) to dwarf process start-up.
_BURN = "n=0\nfor i in range(6000000):\n    n += i * i % 7\n"


def _timed(count):
    start = time.monotonic()
    procs = [subprocess.Popen([sys.executable, "-c", _BURN]) for _ in range(count)]
    for p in procs:
        if p.wait() != 0:
            raise RuntimeError("the efficiency probe failed")
    return time.monotonic() - start


def measure(repeat=1):
    """Two processes' throughput over one's; the median of `repeat` pairs."""
    ratios = []
    for _ in range(max(1, repeat)):
        one = _timed(1)
        two = _timed(2)
        ratios.append(2.0 * one / two)
    return statistics.median(ratios)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    print("parallel efficiency: %.2fx (two CPU-bound processes at once against one)" % measure(args.repeat))


if __name__ == "__main__":
    main()
