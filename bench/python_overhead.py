#!/usr/bin/env python3
"""The Python package's cost per call against the C grey entry.

    PYTHONPATH=build/python python3 bench/python_overhead.py [--repeat N] [--build build] DIR...

Loads every picture of each DIR/manifest.tsv into a grey NumPy array, then
times, picture by picture and in alternating rounds, qrscan.decode(array,
try_invert=False) against the C entry the package calls, with the same
options, on the same plane, timed from C (build/bin/qrscan_c_timer.so).
Prints, per profile and for every symbol or the first, the median
per-picture time of each and the binding's overhead: the ratio of the
medians and the median of the per-picture differences.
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


def python_ns(plane, strict, max_symbols, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter_ns()
        qrscan.decode(plane, strict=strict, try_invert=False, max_symbols=max_symbols)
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
    timer.qrscan_bench_grey_ns.argtypes = [ctypes.c_void_p] + [ctypes.c_int] * 6 + [
        ctypes.POINTER(ctypes.c_int)]

    def c_ns(plane, strict, max_symbols, repeat):
        h, w = plane.shape
        found = ctypes.c_int(0)
        # The package asks for at most 256 symbols when told 0.
        ns = timer.qrscan_bench_grey_ns(plane.ctypes.data, w, h, plane.strides[0], int(strict),
                                        max_symbols or 256, repeat, ctypes.byref(found))
        return ns, found.value

    planes = load(args.dirs)
    print(f"{len(planes)} pictures, {args.repeat} calls x {args.rounds} rounds each, "
          f"qrscan {qrscan.__version__}, Python {sys.version.split()[0]}\n")
    print("| profile | symbols | decoded | C median µs | Python median µs | overhead (medians) "
          "| median overhead per call µs |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for strict in (True, False):
        for max_symbols in (0, 1):
            c_times, py_times, decoded = [], [], 0
            for plane in planes:
                best_c = best_py = float("inf")
                for _ in range(args.rounds):
                    ns, found = c_ns(plane, strict, max_symbols, args.repeat)
                    best_c = min(best_c, ns)
                    best_py = min(best_py, python_ns(plane, strict, max_symbols, args.repeat))
                results = qrscan.decode(plane, strict=strict, try_invert=False,
                                        max_symbols=max_symbols)
                if len(results) != found:
                    sys.exit("the binding and the C entry disagree on a picture")
                decoded += found > 0
                c_times.append(best_c)
                py_times.append(best_py)
            c_med = statistics.median(c_times)
            py_med = statistics.median(py_times)
            diff = statistics.median(p - c for p, c in zip(py_times, c_times))
            print(f"| {'strict' if strict else 'tolerant'} | {'first' if max_symbols else 'every'} "
                  f"| {decoded} | {c_med / 1000:.1f} | {py_med / 1000:.1f} "
                  f"| {100 * (py_med / c_med - 1):+.1f} % | {diff / 1000:.2f} |")


if __name__ == "__main__":
    main()
