#!/usr/bin/python3
"""What QMV costs while nothing on its screen changes.

Runs the real program off screen, into a fake sink that keeps time, for a while in each
state and reads from /proc what it used: CPU time (the scheduler's nanoseconds, summed over
every thread) and wake-ups (voluntary and involuntary context switches, summed over every
thread). Beside the playing state it runs a bare GStreamer playbin playing the same file
into the same sink, so that GStreamer's own wake-ups can be told from the program's.

    /usr/bin/python3 bench/rest_costs.py [--build build/release] [--seconds 30]

States: "paused" (the now-playing screen, a track restored and paused), "playing" (the same
track playing), "list" (the music list, nothing playing, measured once its credit line
has scrolled away) and the album-flip view with its row at rest, paused, entered by a double
tap on the now-playing screen, in both drawings: "flip_software" (no OpenGL ES library) and
"flip_opengl" (Mesa, llvmpipe off screen; left out when it does not start). Prints one line
per state and a JSON summary on the last line.
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SINK = "fakesink sync=true"


def task_counters(pid):
    """{tid: (cpu_ns, context_switches)} for the threads of pid that exist now; None when
    the process is gone."""
    counters = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return None
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                cpu = int(f.read().split()[0])
            switches = 0
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
            counters[tid] = (cpu, switches)
        except (FileNotFoundError, ProcessLookupError):
            continue  # a thread that ended between the listing and the read
    return counters


def measure(pids, seconds):
    """Wake-ups a second and share of one core used over `seconds`, for each pid at once.
    Threads are followed one by one: one that starts counts from 0, one that ends in the
    window counts nothing of it (its last figures cannot be read any more)."""
    before = [task_counters(pid) for pid in pids]
    start = time.monotonic()
    time.sleep(seconds)
    after = [task_counters(pid) for pid in pids]
    elapsed = time.monotonic() - start
    results = []
    for pid, b, a in zip(pids, before, after):
        if b is None or a is None:
            raise RuntimeError(f"process {pid} ended during the measurement")
        cpu = sum(c - b.get(tid, (0, 0))[0] for tid, (c, _) in a.items())
        switches = sum(w - b.get(tid, (0, 0))[1] for tid, (_, w) in a.items())
        results.append({"wakeups_per_s": round(switches / elapsed, 2),
                        "cpu_percent": round(100.0 * cpu / 1e9 / elapsed, 4),
                        "threads_ended": len(set(b) - set(a))})
    return results


def make_track(ffmpeg, path, seconds):
    subprocess.run([ffmpeg, "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"sine=frequency=440:duration={seconds}", "-ac", "2", "-ar", "44100", "-c:a", "libmp3lame",
                    "-b:a", "128k", "-metadata", "title=Rest", "-metadata", "artist=Bench", "-metadata",
                    "album=Still", "-metadata", "track=1", path], check=True)


def make_albums(ffmpeg, music, track, count):
    """`count` more albums beside the track's, each a copy of the track with a one-colour
    folder.jpg, so that the album row has neighbours and covers to load."""
    colours = ["red", "green", "blue", "yellow", "magenta", "cyan", "gray", "orange"]
    for i in range(count):
        album = os.path.join(music, "Row %d" % (i + 1))
        os.makedirs(album)
        shutil.copyfile(track, os.path.join(album, "01 Rest.mp3"))
        subprocess.run([ffmpeg, "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "color=c=%s:s=300x300" % colours[i % len(colours)], "-frames:v", "1",
                        os.path.join(album, "folder.jpg")], check=True)


def write_hive(config, last_music, debug=False):
    lines = ["WINE REGISTRY Version 2", "", "[Software\\\\Zelkor\\\\QMV]", '"SaveLastMusic"=hex(4):01',
             '"LastFolder"="\\\\Music"', '"MusicVolume"=dword:00000050']
    if debug:
        lines.append('"DebugOn"=hex(4):01')  # the log says when the view is entered
    if last_music:
        lines.append('"LastMusic"="\\\\Music\\\\Still\\\\01 Rest.mp3"')
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "user.reg"), "w") as f:
        f.write("\n".join(lines) + "\n")


class Program:
    """One run of the real program in its own scratch folders."""

    def __init__(self, build, scratch, name, last_music, debug=False, environment=None):
        self.build = build
        base = os.path.join(scratch, name)
        home = os.path.join(base, "home")
        os.makedirs(home)
        for skin in ("gfx", "gfx1"):
            if os.path.isdir(os.path.join(build, skin)):
                os.symlink(os.path.join(build, skin), os.path.join(home, skin))
        runtime = os.path.join(base, "runtime")
        os.makedirs(runtime, mode=0o700)
        config = os.path.join(base, "config")
        write_hive(config, last_music, debug)
        self.env = dict(os.environ, QMV_ROOT=scratch, QMV_HOME=home, QMV_CONFIG=config, XDG_RUNTIME_DIR=runtime,
                        QMV_DISPLAY="offscreen", QMV_AUDIO_SINK=SINK, QMV_OEM="Bench Device")
        self.env.pop("DISPLAY", None)
        self.env.update(environment or {})
        self.log = os.path.join(home, "qmv.log")
        self.process = subprocess.Popen([os.path.join(build, "qmv")], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

    def ctl(self, *args):
        return subprocess.run([os.path.join(self.build, "qmvctl"), *args], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode

    def wait_started(self, limit=20):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if self.process.poll() is not None:
                raise RuntimeError("qmv ended during start-up")
            if self.ctl("find") == 0:
                return
            time.sleep(0.1)
        raise RuntimeError("qmv did not answer within %d s" % limit)

    def paused(self):
        """The play state the program publishes in its settings ("Status" 1 = paused)."""
        with open(os.path.join(self.env["QMV_CONFIG"], "user.reg"), errors="replace") as f:
            for line in f:
                if line.startswith('"Status"='):
                    return line.strip().endswith(":01") or line.strip().endswith("00000001")
        return True

    def set_paused(self, paused, limit=10):
        if self.paused() != paused:
            self.ctl("pause")  # play/pause toggles
        end = time.monotonic() + limit
        while time.monotonic() < end and self.paused() != paused:
            time.sleep(0.1)
        if self.paused() != paused:
            raise RuntimeError("the program did not %s" % ("pause" if paused else "play"))

    def logged(self, text):
        """Whether the program's log (UTF-16) holds `text`."""
        try:
            with open(self.log, "rb") as f:
                return text in f.read().decode("utf-16-le", errors="replace")
        except FileNotFoundError:
            return False

    def renderer_runs(self, limit=10):
        """Whether the log says the OpenGL ES renderer started (False when it says it did not)."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if self.logged("OpenGL ES renderer: "):
                return True
            if self.logged("OpenGL ES renderer unavailable"):
                return False
            time.sleep(0.1)
        return False

    def tap(self, x, y, held=0.05):
        """A press and a release at (x, y) on the unturned screen, posted as the display does."""
        point = str((y << 16) | x)
        self.ctl("post", "513", "0", point)
        time.sleep(held)
        self.ctl("post", "514", "0", point)

    def enter_album_flip(self, limit=10):
        """The double tap on the now-playing screen's top area, until the log says the view is on."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            self.tap(200, 70)
            time.sleep(0.1)
            self.tap(200, 70)
            deadline = time.monotonic() + 2
            while time.monotonic() < deadline:
                if self.logged("AF enter"):
                    return
                time.sleep(0.1)
        raise RuntimeError("the album-flip view did not open")

    def close(self):
        if self.process.poll() is None:
            self.ctl("close")
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def bare_playbin(build, track):
    """A bare playbin playing `track` into the same sink, from the benchmark helper."""
    helper = os.path.join(build, "bench", "bare_playbin")
    if not os.access(helper, os.X_OK):
        return None
    return subprocess.Popen([helper, track, SINK], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build", "release"))
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--settle", type=float, default=3.0, help="seconds to wait before each measurement")
    parser.add_argument("--list-settle", type=float, default=70.0,
                        help="seconds to wait on the list: its credit line scrolls away once (about 64 s on 480 pixels)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    ffmpeg = shutil.which("ffmpeg")
    if not ffmpeg:
        sys.exit("ffmpeg is needed to make the track")
    results = {}
    with tempfile.TemporaryDirectory(prefix="qmv-rest-") as scratch:
        album = os.path.join(scratch, "Music", "Still")
        os.makedirs(album)
        track = os.path.join(album, "01 Rest.mp3")
        make_track(ffmpeg, track, int(3 * args.seconds + 60))

        qmv = Program(build, scratch, "paused", last_music=True)
        bare = None
        try:
            qmv.wait_started()
            time.sleep(1)
            qmv.set_paused(True)
            time.sleep(args.settle)
            results["paused"], = measure([qmv.process.pid], args.seconds)
            print("paused  ", results["paused"], flush=True)
            qmv.set_paused(False)
            bare = bare_playbin(build, track)
            time.sleep(args.settle)
            if bare:
                results["playing"], results["bare_playbin"] = measure([qmv.process.pid, bare.pid], args.seconds)
                results["playing_beyond_playbin_wakeups_per_s"] = round(
                    results["playing"]["wakeups_per_s"] - results["bare_playbin"]["wakeups_per_s"], 2)
                print("playbin ", results["bare_playbin"], flush=True)
            else:
                results["playing"], = measure([qmv.process.pid], args.seconds)
            print("playing ", results["playing"], flush=True)
        finally:
            qmv.close()
            if bare:
                bare.send_signal(signal.SIGTERM)
                bare.wait()

        qmv = Program(build, scratch, "list", last_music=False)
        try:
            qmv.wait_started()
            time.sleep(args.list_settle)
            results["list"], = measure([qmv.process.pid], args.seconds)
            print("list    ", results["list"], flush=True)
        finally:
            qmv.close()

        # The album row at rest, paused, in each drawing. The worker's pass over the covers
        # and the fades end within the settle.
        make_albums(ffmpeg, os.path.join(scratch, "Music"), track, 5)
        drawings = [("flip_software", {"QMV_GLES_LIBRARY": "/nonexistent/libGLESv1_CM.so.1"}), ("flip_opengl", {})]
        for name, environment in drawings:
            qmv = Program(build, scratch, name, last_music=True, debug=True, environment=environment)
            try:
                qmv.wait_started()
                time.sleep(1)
                if name == "flip_opengl" and not qmv.renderer_runs():
                    print(name, "left out: the OpenGL ES renderer does not start", flush=True)
                    continue
                qmv.set_paused(True)
                qmv.enter_album_flip()
                time.sleep(args.settle)
                results[name], = measure([qmv.process.pid], args.seconds)
                print("%-8s" % name, results[name], flush=True)
            finally:
                qmv.close()
    print(json.dumps(results))


if __name__ == "__main__":
    main()
