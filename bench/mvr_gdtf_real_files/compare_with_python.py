#!/usr/bin/env python3
"""Runs our reads of the real GDTF and MVR files (the mvr_gdtf_real_files benchmark)
and python3's standard library unpacking the same archives and parsing their XML
(zipfile + xml.etree; for an MVR also the description.xml of every embedded GDTF),
in the same run, and prints both medians and their ratio (ours / python): wall-clock
time, which includes the files a read writes to its working folder, and processor
time, which a busy machine disturbs less."""

import argparse
import io
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree
import zipfile

REPETITIONS = 5
MIN_SECONDS = 0.2  # per repetition, as the benchmark library runs


def unpack_gdtf(data):
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        contents = {name: archive.read(name) for name in archive.namelist()}
    return ElementTree.fromstring(contents["description.xml"])


def unpack_mvr(path):
    with zipfile.ZipFile(path) as archive:
        contents = {name: archive.read(name) for name in archive.namelist()}
    trees = [ElementTree.fromstring(contents["GeneralSceneDescription.xml"])]
    for name, data in contents.items():
        if name.lower().endswith(".gdtf"):
            trees.append(unpack_gdtf(data))
    return trees


def read_once(path):
    if path.suffix == ".mvr":
        return unpack_mvr(path)
    return unpack_gdtf(path.read_bytes())


def python_median_ms(path):
    """Median wall-clock and processor milliseconds of one read."""
    read_once(path)  # warm the page cache, as the benchmark's first iterations do
    wall, cpu = [], []
    for _ in range(REPETITIONS):
        runs = 0
        start, start_cpu = time.perf_counter(), time.process_time()
        while True:
            read_once(path)
            runs += 1
            elapsed = time.perf_counter() - start
            if elapsed >= MIN_SECONDS:
                break
        wall.append(elapsed / runs * 1000.0)
        cpu.append((time.process_time() - start_cpu) / runs * 1000.0)
    return statistics.median(wall), statistics.median(cpu)


def ours_median_ms(bench, data):
    env = dict(os.environ, MVR_GDTF_REAL_FILES=str(data))
    with tempfile.TemporaryDirectory() as folder:
        out = pathlib.Path(folder) / "bench.json"
        run = subprocess.run([str(bench), "--benchmark_filter=^Read/", f"--benchmark_repetitions={REPETITIONS}",
                              f"--benchmark_min_time={MIN_SECONDS}", "--benchmark_report_aggregates_only=true",
                              f"--benchmark_out={out}", "--benchmark_out_format=json"],
                             env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if run.returncode != 0:
            sys.exit(f"{bench} failed:\n{run.stderr}")
        report = json.loads(out.read_text())
    medians = {}
    for entry in report["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            name = entry["run_name"].split("/", 1)[1]
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[entry["time_unit"]]
            medians[name] = (entry["real_time"] * scale, entry["cpu_time"] * scale)
    return medians


def main():
    here = pathlib.Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--bench", required=True, help="the built mvr_gdtf_real_files executable")
    parser.add_argument("--data", default=str(here.parents[1] / ".." / "shared" / "testdata"),
                        help="folder holding gdtf/ and mvr/ (default: the test data folder)")
    args = parser.parse_args()
    data = pathlib.Path(args.data).resolve()
    files = sorted(p for sub in ("gdtf", "mvr") for p in (data / sub).glob("*")
                   if p.suffix in (".gdtf", ".mvr"))
    if not files:
        sys.exit(f"no .gdtf or .mvr files below {data}")
    ours = ours_median_ms(args.bench, data)
    print(f"{'file':<46} {'ours ms':>8} {'python ms':>9} {'ratio':>6}   {'ours cpu':>8} {'python cpu':>10} {'ratio':>6}")
    for path in files:
        python, python_cpu = python_median_ms(path)
        if path.name not in ours:
            print(f"{path.name:<46} {'-':>8} {python:>9.2f} {'-':>6}   {'-':>8} {python_cpu:>10.2f} {'-':>6}")
            continue
        mine, mine_cpu = ours[path.name]
        print(f"{path.name:<46} {mine:>8.2f} {python:>9.2f} {mine / python:>6.2f}   "
              f"{mine_cpu:>8.2f} {python_cpu:>10.2f} {mine_cpu / python_cpu:>6.2f}")


if __name__ == "__main__":
    main()
