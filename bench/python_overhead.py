#!/usr/bin/env python3
"""The Python package's cost per call against the C grey entry.

    PYTHONPATH=build/python python3 bench/python_overhead.py [--repeat N] [--build build] DIR...

Loads every picture of each DIR/manifest.tsv into a grey NumPy array, then
times, picture by picture and in alternating rounds, qrscan.decode(array)
against the C entry qr_decode_grey[_tolerant]_details on the same plane,
timed from C (build/bin/qrscan_c_timer.so). Prints, per profile, the
median per-picture time of each and the binding's overhead: the ratio of
the medians and the median of the per-picture differences.
"""

import argparse
import ctypes
import pathlib
import statistics
import sys
import time

import numpy as np
from PIL import Image

import qrscan


def load(dirs):
    planes = []
    for d in dirs:
        d = pathlib.Path(d)
        for line in (d / "manifest.tsv").read_text().splitlines():
            if not line or line.startswith("#"):
                continue
            path = d / line.split("\t")[0]
            try:
                planes.append(np.ascontiguousarray(np.asarray(Image.open(path).convert("L"))))
            except OSError:
                pass
    return planes


def python_ns(plane, strict, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter_ns()
        qrscan.decode(plane, strict=strict, try_invert=False)
        times.append(time.perf_counter_ns() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=5, help="calls per picture and round")
    parser.add_argument("--rounds", type=int, default=3, help="alternating rounds (best kept)")
    parser.add_argument("--build", default="build", help="the build folder")
    parser.add_argument("dirs", nargs="+")
    args = parser.parse_args()

    timer = ctypes.CDLL(str(pathlib.Path(args.build) / "bin" / "qrscan_c_timer.so"))
    timer.qrscan_bench_grey_ns.restype = ctypes.c_double
    timer.qrscan_bench_grey_ns.argtypes = [ctypes.c_void_p] + [ctypes.c_int] * 5 + [
        ctypes.POINTER(ctypes.c_int)]

    def c_ns(plane, strict, repeat):
        h, w = plane.shape
        length = ctypes.c_int(0)
        ns = timer.qrscan_bench_grey_ns(plane.ctypes.data, w, h, plane.strides[0], int(strict),
                                        repeat, ctypes.byref(length))
        return ns, length.value

    planes = load(args.dirs)
    print(f"{len(planes)} pictures, {args.repeat} calls x {args.rounds} rounds each, "
          f"qrscan {qrscan.__version__}, Python {sys.version.split()[0]}\n")
    print("| profile | decoded | C median µs | Python median µs | overhead (medians) "
          "| median overhead per call µs |")
    print("|---|---:|---:|---:|---:|---:|")
    for strict in (True, False):
        c_times, py_times, decoded = [], [], 0
        for plane in planes:
            best_c = best_py = float("inf")
            for _ in range(args.rounds):
                ns, length = c_ns(plane, strict, args.repeat)
                best_c = min(best_c, ns)
                best_py = min(best_py, python_ns(plane, strict, args.repeat))
            results = qrscan.decode(plane, strict=strict, try_invert=False)
            if bool(results) != (length > 0):
                sys.exit("the binding and the C entry disagree on a picture")
            decoded += length > 0
            c_times.append(best_c)
            py_times.append(best_py)
        c_med = statistics.median(c_times)
        py_med = statistics.median(py_times)
        diff = statistics.median(p - c for p, c in zip(py_times, c_times))
        print(f"| {'strict' if strict else 'tolerant'} | {decoded} | {c_med / 1000:.1f} "
              f"| {py_med / 1000:.1f} | {100 * (py_med / c_med - 1):+.1f} % | {diff / 1000:.2f} |")


if __name__ == "__main__":
    main()
