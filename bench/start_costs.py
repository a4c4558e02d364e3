#!/usr/bin/python3
"""What QMV's start costs beside its floors, and what a tool's start costs beside /bin/true.

For libraries of 10, 20,000 and 100,000 tracks (empty files, ten to an album) it starts the
real program off screen, again and again, and takes the time from its start to its first
presented frame (the program writes the monotonic clock at that frame when
QMV_TEST_FIRST_FRAME names a file). In the same run, alternating with it, it starts
bench/start_floors, linked like the program, which reports its own process start (spawn
to main), a bare readdir walk of the same tree (the scan's floor) and a first line of text
(Pango with fontconfig's start). The floors' sum is what no start can go below.

Then `qmv-probe FILE` started again and again beside `/bin/true` started the same way.

    /usr/bin/python3 bench/start_costs.py [--build build/release] [--runs 7] [--sizes 10,20000,100000]
                                          [--baseline OLDER-BUILD] [--probe-only]

Prints a table, the growth from the smallest library to each larger one (first frame beside
floors, in all and per track), and a JSON summary on the last line. All times are medians,
in milliseconds.
"""
import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def make_tree(root, tracks):
    music = os.path.join(root, "Music")
    for i in range(tracks):
        album = os.path.join(music, "Artist %d" % (i // 500), "Album %d" % (i // 10))
        if i % 10 == 0:
            os.makedirs(album)
        open(os.path.join(album, "%d Track %d.mp3" % (i % 10 + 1, i)), "w").close()
    return music


def write_hive(config):
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "user.reg"), "w") as f:
        f.write("WINE REGISTRY Version 2\n\n[Software\\\\Zelkor\\\\QMV]\n\"LastFolder\"=\"\\\\Music\"\n")


class Start:
    """The program's own folders for starts on one tree."""

    def __init__(self, build, scratch, root, name, without_gl=False):
        base = os.path.join(scratch, name)
        home = os.path.join(base, "home")
        os.makedirs(home)
        for skin in ("gfx", "gfx1"):
            if os.path.isdir(os.path.join(build, skin)):
                os.symlink(os.path.join(build, skin), os.path.join(home, skin))
        runtime = os.path.join(base, "runtime")
        os.makedirs(runtime, mode=0o700)
        config = os.path.join(base, "config")
        write_hive(config)
        self.stamp = os.path.join(base, "first-frame")
        self.build = build
        self.env = dict(os.environ, QMV_ROOT=root, QMV_HOME=home, QMV_CONFIG=config, XDG_RUNTIME_DIR=runtime,
                        QMV_DISPLAY="offscreen", QMV_AUDIO_SINK="fakesink sync=true", QMV_OEM="Bench Device",
                        QMV_TEST_FIRST_FRAME=self.stamp)
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        if without_gl:
            self.env["QMV_GLES_LIBRARY"] = os.path.join(scratch, "no-such-libGLESv1_CM.so.1")

    def first_frame_ms(self, limit=60):
        """Spawn to the first presented frame; the program is then ended."""
        if os.path.exists(self.stamp):
            os.unlink(self.stamp)
        start = time.monotonic_ns()
        process = subprocess.Popen([os.path.join(self.build, "qmv")], env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        stamp = None
        end = time.monotonic() + limit
        while stamp is None and time.monotonic() < end:
            try:
                with open(self.stamp) as f:
                    text = f.read()
                if text.endswith("\n"):
                    stamp = int(text)
                    break
            except FileNotFoundError:
                pass
            if process.poll() is not None:
                break
            time.sleep(0.0005)
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        if stamp is None:
            raise RuntimeError("qmv presented no frame (exit code %s)" % process.returncode)
        return (stamp - start) / 1e6


def floors_ms(build, music, stamp):
    """(process start, walk, first text line) of start_floors, in ms."""
    start = time.monotonic_ns()
    subprocess.run([os.path.join(build, "bench", "start_floors"), stamp, music], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(stamp) as f:
        entered, walked, texted, _files, drawn = (int(v) for v in f.read().split())
    if not drawn:
        raise RuntimeError("start_floors could not draw its line of text")
    return (entered - start) / 1e6, walked / 1e6, texted / 1e6


def spawn_ms(args, env=None):
    start = time.monotonic_ns()
    subprocess.run(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (time.monotonic_ns() - start) / 1e6


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build", "release"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--sizes", default="10,20000,100000")
    parser.add_argument("--probe-runs", type=int, default=100)
    parser.add_argument("--probe-only", action="store_true", help="only qmv-probe beside /bin/true")
    parser.add_argument("--baseline", help="an older build whose starts are measured alternately with these")
    parser.add_argument("--without-gl", action="store_true",
                        help="the OpenGL ES library made unloadable: the start without the renderer's set-up")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    floors_build = build
    baseline = os.path.abspath(args.baseline) if args.baseline else None
    results = {"starts": []}
    with tempfile.TemporaryDirectory(prefix="qmv-start-") as scratch:
        print("%8s %12s %10s %8s %8s %10s %8s" % ("tracks", "first frame", "process", "scan", "text", "floors",
                                                  "ratio"), flush=True)
        sizes = [] if args.probe_only else [int(s) for s in args.sizes.split(",")]
        for size in sizes:
            root = os.path.join(scratch, "tree-%d" % size)
            music = make_tree(root, size)
            start = Start(build, scratch, root, "run-%d" % size, args.without_gl)
            older = Start(baseline, scratch, root, "baseline-%d" % size, args.without_gl) if baseline else None
            stamp = os.path.join(scratch, "floors-%d" % size)
            start.first_frame_ms()  # the first start writes the caches; the others are a user's next starts
            if older:
                older.first_frame_ms()
            floors_ms(floors_build, music, stamp)
            frames, process, scan, text, older_frames = [], [], [], [], []
            for _ in range(args.runs):
                frames.append(start.first_frame_ms())
                if older:
                    older_frames.append(older.first_frame_ms())
                p, s, t = floors_ms(floors_build, music, stamp)
                process.append(p)
                scan.append(s)
                text.append(t)
            row = {"tracks": size, "first_frame_ms": round(statistics.median(frames), 2),
                   "process_start_ms": round(statistics.median(process), 2),
                   "scan_floor_ms": round(statistics.median(scan), 2),
                   "text_line_ms": round(statistics.median(text), 2)}
            row["floors_ms"] = round(row["process_start_ms"] + row["scan_floor_ms"] + row["text_line_ms"], 2)
            row["ratio"] = round(row["first_frame_ms"] / row["floors_ms"], 2)
            if older:
                row["baseline_first_frame_ms"] = round(statistics.median(older_frames), 2)
                row["baseline_ratio"] = round(row["baseline_first_frame_ms"] / row["floors_ms"], 2)
            results["starts"].append(row)
            print("%8d %12.2f %10.2f %8.2f %8.2f %10.2f %8.2f" % (size, row["first_frame_ms"], row["process_start_ms"],
                                                                   row["scan_floor_ms"], row["text_line_ms"],
                                                                   row["floors_ms"], row["ratio"]), flush=True)
            if older:
                print("%8s %12.2f %39s %8.2f  (baseline)" % ("", row["baseline_first_frame_ms"], "",
                                                           row["baseline_ratio"]), flush=True)
            shutil.rmtree(root)

        # How the start grows with the library: what each size adds to the smallest one's
        # first frame, beside what it adds to the floors (the scan floor's growth).
        rows = results["starts"]
        results["growth"] = []
        if len(rows) > 1:
            print("%8s %12s %12s %12s %12s %8s" % ("tracks", "+frame ms", "+floors ms", "frame us/tr", "floors us/tr",
                                                  "ratio"), flush=True)
        for row in rows[1:]:
            added = row["tracks"] - rows[0]["tracks"]
            frame = row["first_frame_ms"] - rows[0]["first_frame_ms"]
            floors = row["floors_ms"] - rows[0]["floors_ms"]
            grown = {"tracks": row["tracks"], "first_frame_added_ms": round(frame, 2),
                     "floors_added_ms": round(floors, 2),
                     "first_frame_us_per_track": round(1000 * frame / added, 3) if added else 0,
                     "floors_us_per_track": round(1000 * floors / added, 3) if added else 0,
                     "ratio": round(frame / floors, 2) if floors > 0 else None}
            results["growth"].append(grown)
            print("%8d %12.2f %12.2f %12.3f %12.3f %8s" % (
                row["tracks"], frame, floors, grown["first_frame_us_per_track"], grown["floors_us_per_track"],
                "%.2f" % grown["ratio"] if grown["ratio"] is not None else "-"), flush=True)

        probe = os.path.join(build, "qmv-probe")
        track = os.path.join(scratch, "probe.mp3")
        ffmpeg = shutil.which("ffmpeg")
        if ffmpeg:
            subprocess.run([ffmpeg, "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=2", "-c:a", "libmp3lame", "-metadata", "title=Probe", track],
                           check=True)
        else:
            open(track, "wb").close()
        truth = shutil.which("true") or "/bin/true"
        spawn_ms([probe, track])
        spawn_ms([truth])
        older_probe = os.path.join(baseline, "qmv-probe") if baseline else None
        probes, trues, older_probes = [], [], []
        for _ in range(args.probe_runs):
            probes.append(spawn_ms([probe, track]))
            trues.append(spawn_ms([truth]))
            if older_probe:
                older_probes.append(spawn_ms([older_probe, track]))
        results["probe"] = {"qmv_probe_ms": round(statistics.median(probes), 3),
                            "true_ms": round(statistics.median(trues), 3)}
        results["probe"]["ratio"] = round(results["probe"]["qmv_probe_ms"] / results["probe"]["true_ms"], 2)
        if older_probes:
            results["probe"]["baseline_qmv_probe_ms"] = round(statistics.median(older_probes), 3)
            results["probe"]["baseline_ratio"] = round(results["probe"]["baseline_qmv_probe_ms"] /
                                                       results["probe"]["true_ms"], 2)
            print("baseline qmv-probe per file %.3f ms: %.2f x" % (results["probe"]["baseline_qmv_probe_ms"],
                                                                  results["probe"]["baseline_ratio"]), flush=True)
        print("qmv-probe per file %.3f ms, /bin/true %.3f ms: %.2f x" % (
            results["probe"]["qmv_probe_ms"], results["probe"]["true_ms"], results["probe"]["ratio"]), flush=True)
    print(json.dumps(results))


if __name__ == "__main__":
    main()
