#!/usr/bin/python3
"""Makes QMV's demo library: four short albums by two artists, drawn and played by this script.

    /usr/bin/python3 scripts/make_demo_library.py FOLDER

FOLDER/<artist>/<album>/NN Title.mp3 (or .wav), each track a few seconds of its own melody,
synthesised sample by sample, tagged with mutagen (title, artist, album, track number, year).
The covers are drawn here too, each album with its own picture and its own way of carrying
it: folder.jpg, cover.jpg, an embedded front cover (APIC), and one album with none.

Idempotent: an album whose files are all present is left as it is, so a second run does
nothing and a run after an interruption only finishes the albums that are missing something.
Every file is written under a temporary name and renamed into place, so a present file is a
whole one. Files the player adds to an album folder (its cache files, an extracted
folder.jpg) do not count as missing or as extra.

Needs lame, ffmpeg and python3-mutagen (scripts/setup.sh installs them).
Exit status: 0 the library is complete, 1 a tool is missing or failed, 2 usage error.
"""

import array
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

RATE = 44100

# Note names to semitones above A4 (440 Hz).
NOTE = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}


def frequency(name):
    """'A4', 'F#3', 'Bb5' as a frequency in hertz; 'r' (a rest) as 0."""
    if name == "r":
        return 0.0
    semitone = NOTE[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        semitone += 1
        rest = rest[1:]
    elif rest.startswith("b"):
        semitone -= 1
        rest = rest[1:]
    semitone += (int(rest) - 4) * 12
    return 440.0 * 2.0 ** (semitone / 12.0)


# Each album has its own voice: the strengths of the first harmonics, the attack and decay
# of a note (seconds), a little vibrato, and a tempo (seconds per beat).
VOICES = {
    "bell": {"harmonics": (1.0, 0.0, 0.35, 0.0, 0.15), "attack": 0.004, "decay": 1.3, "vibrato": 0.0, "beat": 0.32},
    "reed": {"harmonics": (1.0, 0.5, 0.3, 0.2, 0.1), "attack": 0.04, "decay": 4.0, "vibrato": 0.004, "beat": 0.42},
    "pluck": {"harmonics": (1.0, 0.6, 0.25, 0.12), "attack": 0.002, "decay": 0.45, "vibrato": 0.0, "beat": 0.22},
    "pad": {"harmonics": (1.0, 0.2, 0.1), "attack": 0.12, "decay": 6.0, "vibrato": 0.003, "beat": 0.55},
}


def render(melody, voice, bass):
    """The melody (a list of (note, beats)) over a soft bass drone, as 16-bit samples."""
    v = VOICES[voice]
    beat = v["beat"]
    total = sum(beats for _, beats in melody) * beat + 0.6  # a short ring-out at the end
    count = int(total * RATE)
    mix = [0.0] * count
    start = 0.0
    norm = sum(v["harmonics"])
    for name, beats in melody:
        f = frequency(name)
        length = beats * beat + 0.5
        first = int(start * RATE)
        last = min(count, first + int(length * RATE))
        if f > 0.0:
            w = 2.0 * math.pi * f / RATE
            for i in range(first, last):
                t = (i - first) / RATE
                env = min(1.0, t / v["attack"]) * math.exp(-t / v["decay"])
                # A release at the note's end, so consecutive notes do not click.
                tail = (last - i) / RATE
                if tail < 0.05:
                    env *= tail / 0.05
                phase = w * (i - first) * (1.0 + v["vibrato"] * math.sin(2.0 * math.pi * 5.0 * t))
                s = 0.0
                for n, a in enumerate(v["harmonics"], start=1):
                    if a:
                        s += a * math.sin(n * phase)
                mix[i] += 0.5 * env * s / norm
        start += beats * beat
    fb = frequency(bass)
    wb = 2.0 * math.pi * fb / RATE
    fade = int(0.3 * RATE)
    for i in range(count):
        env = min(1.0, i / fade, (count - i) / fade)
        mix[i] += 0.12 * env * math.sin(wb * i)
    peak = max(1e-9, max(abs(s) for s in mix))
    scale = 0.8 * 32767 / peak
    return array.array("h", (int(s * scale) for s in mix))


def write_wav(path, samples):
    data = samples.tobytes() if sys.byteorder == "little" else _swapped(samples)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def _swapped(samples):
    copy = array.array("h", samples)
    copy.byteswap()
    return copy.tobytes()


# The covers, drawn pixel by pixel into a PPM and turned into a JPEG by ffmpeg.
SIZE = 300


def mixed(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def cover_sunrise(x, y):
    """A sun rising over still water."""
    horizon = 0.62
    u, v = x / SIZE, y / SIZE
    if v < horizon:
        sky = mixed((38, 44, 92), (250, 170, 110), v / horizon)
        d = math.hypot(u - 0.5, (v - horizon) * 1.0)
        if d < 0.18:
            return mixed((255, 236, 170), (255, 200, 120), d / 0.18)
        return mixed(sky, (255, 210, 150), max(0.0, 0.35 - d) * 1.5)
    water = mixed((230, 150, 110), (30, 40, 80), (v - horizon) / (1 - horizon))
    # The sun's reflection, broken into lines.
    if abs(u - 0.5) < 0.14 * (1 - (v - horizon)) and int(y / 6) % 2 == 0:
        return mixed(water, (255, 220, 160), 0.7)
    return water


def cover_harbour(x, y):
    """Glass-blue waves in bands under a row of lanterns."""
    u, v = x / SIZE, y / SIZE
    wave = math.sin(u * 2 * math.pi * 1.5 + v * 9.0) * 0.04
    band = int((v + wave) * 9)
    light = 0.15 + 0.09 * band
    base = mixed((14, 40, 70), (150, 215, 230), light)
    # A row of harbour lanterns, each with a soft glow.
    for lx in (0.2, 0.4, 0.6, 0.8):
        d = math.hypot(u - lx, v - 0.3 - 0.04 * math.sin(lx * 2 * math.pi * 1.5 + 2.7))
        if d < 0.02:
            return (255, 214, 140)
        if d < 0.07:
            base = mixed(base, (255, 190, 110), (0.07 - d) / 0.05 * 0.6)
    return base


def cover_copper(x, y):
    """Copper rings around an off-centre point."""
    d = math.hypot(x - SIZE * 0.38, y - SIZE * 0.42) / SIZE
    ring = 0.5 + 0.5 * math.cos(d * 2 * math.pi * 7)
    dark = mixed((40, 22, 14), (120, 60, 30), 1 - d)
    return mixed(dark, (222, 140, 80), ring * max(0.0, 1 - d * 1.4))


def draw_cover(path, painter, work):
    ppm = os.path.join(work, "cover.ppm")
    rows = bytearray()
    for y in range(SIZE):
        for x in range(SIZE):
            rows.extend(painter(x, y))
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (SIZE, SIZE))
        f.write(rows)
    run(["ffmpeg", "-v", "error", "-y", "-i", ppm, "-q:v", "3", "-frames:v", "1", path])


# The library: artist, album, year, the voice and bass of its tracks, how its cover is
# carried ("folder.jpg", "cover.jpg", "embedded" or None), the format of its tracks, and
# its tracks (title, melody).
ALBUMS = [
    {
        "artist": "Aurora Vale", "album": "Morning Lines", "year": 2019, "voice": "bell", "bass": "C3",
        "cover": "folder.jpg", "painter": cover_sunrise, "format": "mp3",
        "tracks": [
            ("First Light", [("C5", 1), ("E5", 1), ("G5", 1), ("C6", 2), ("G5", 1), ("E5", 1), ("D5", 1), ("C5", 3)]),
            ("Dew", [("E5", 1), ("G5", 1), ("A5", 2), ("G5", 1), ("E5", 1), ("D5", 2), ("C5", 1), ("D5", 1), ("E5", 3)]),
            ("Open Window", [("G4", 1), ("C5", 1), ("D5", 1), ("E5", 1), ("F5", 1), ("E5", 1), ("D5", 1), ("C5", 1),
                             ("G5", 4)]),
        ],
    },
    {
        "artist": "Aurora Vale", "album": "Glass Harbour", "year": 2021, "voice": "pad", "bass": "D3",
        "cover": "cover.jpg", "painter": cover_harbour, "format": "wav",
        "tracks": [
            ("Low Tide", [("D4", 2), ("F4", 1), ("A4", 2), ("G4", 1), ("F4", 2), ("E4", 2)]),
            ("Lanterns", [("A4", 1), ("C5", 1), ("D5", 2), ("C5", 1), ("A4", 1), ("G4", 2), ("A4", 3)]),
            ("Moorings", [("F4", 2), ("E4", 1), ("D4", 1), ("C4", 2), ("D4", 4)]),
        ],
    },
    {
        "artist": "The Quiet Engines", "album": "Copper Weather", "year": 2018, "voice": "reed", "bass": "A2",
        "cover": "embedded", "painter": cover_copper, "format": "mp3",
        "tracks": [
            ("Rust and Rain", [("A3", 1), ("C4", 1), ("E4", 2), ("D4", 1), ("C4", 1), ("B3", 2), ("A3", 3)]),
            ("Boiler Room", [("E4", 1), ("E4", 1), ("G4", 1), ("A4", 2), ("G4", 1), ("E4", 1), ("D4", 3)]),
            ("Pressure Gauge", [("A3", 1), ("B3", 1), ("C4", 1), ("E4", 1), ("A4", 2), ("G#4", 1), ("A4", 4)]),
        ],
    },
    {
        "artist": "The Quiet Engines", "album": "Night Transit", "year": 2022, "voice": "pluck", "bass": "E2",
        "cover": None, "painter": None, "format": "mp3",
        "tracks": [
            ("Last Tram", [("E4", 1), ("G4", 1), ("B4", 1), ("E5", 1), ("D5", 1), ("B4", 1), ("G4", 1), ("A4", 1),
                           ("B4", 2), ("r", 1), ("E4", 3)]),
            ("Signal Box", [("B4", 1), ("B4", 1), ("A4", 1), ("G4", 1), ("F#4", 2), ("G4", 1), ("A4", 1), ("B4", 4)]),
            ("Terminus", [("G4", 2), ("F#4", 1), ("E4", 1), ("D4", 2), ("E4", 1), ("B3", 1), ("E4", 4)]),
        ],
    },
]


def track_file(album, number, title):
    return "%02d %s.%s" % (number, title, album["format"])


def album_folder(root, album):
    return os.path.join(root, album["artist"], album["album"])


def album_complete(root, album):
    folder = album_folder(root, album)
    names = [track_file(album, n, t) for n, (t, _) in enumerate(album["tracks"], start=1)]
    if album["cover"] in ("folder.jpg", "cover.jpg"):
        names.append(album["cover"])
    return all(os.path.isfile(os.path.join(folder, name)) and os.path.getsize(os.path.join(folder, name)) > 0
               for name in names)


def run(command):
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.stderr.write("make_demo_library: %s failed: %s\n" % (command[0], result.stderr.decode(errors="replace")))
        sys.exit(1)


def id3_frames(album, number, title, mutagen_id3):
    count = len(album["tracks"])
    return [
        mutagen_id3.TIT2(encoding=1, text=title),
        mutagen_id3.TPE1(encoding=1, text=album["artist"]),
        mutagen_id3.TALB(encoding=1, text=album["album"]),
        mutagen_id3.TRCK(encoding=1, text="%d/%d" % (number, count)),
        mutagen_id3.TDRC(encoding=1, text=str(album["year"])),
    ]


def write_track(folder, album, number, title, melody, cover, work, mutagen_id3, mutagen_wave):
    samples = render(melody, album["voice"], album["bass"])
    wav = os.path.join(work, "track.wav")
    write_wav(wav, samples)
    final = os.path.join(folder, track_file(album, number, title))
    temporary = os.path.join(folder, ".partial-" + os.path.basename(final))
    if album["format"] == "mp3":
        run(["lame", "--quiet", "--noreplaygain", "-b", "128", wav, temporary])
        tags = mutagen_id3.ID3()
        for frame in id3_frames(album, number, title, mutagen_id3):
            tags.add(frame)
        if cover:
            with open(cover, "rb") as f:
                tags.add(mutagen_id3.APIC(encoding=0, mime="image/jpeg", type=3, desc="Front", data=f.read()))
        # ID3v2.3 for the frames, and an ID3v1 tag at the end that carries the year as well.
        tags.save(temporary, v2_version=3, v1=2)
    else:
        shutil.copyfile(wav, temporary)
        # The WAVE file's own "id3 " chunk, as other players read it...
        wave = mutagen_wave.WAVE(temporary)
        wave.add_tags()
        for frame in id3_frames(album, number, title, mutagen_id3):
            wave.tags.add(frame)
        wave.save(v2_version=3)
        # ...and, as a last "JUNK" chunk that every RIFF reader skips, an ID3v1 tag that
        # ends the file, where readers that look only at the file's start and end find it.
        v1 = mutagen_id3.MakeID3v1(wave.tags)
        with open(temporary, "r+b") as f:
            f.seek(0, os.SEEK_END)
            size = f.tell()
            if size % 2:
                f.write(b"\0")
                size += 1
            f.write(b"JUNK" + struct.pack("<I", len(v1)) + v1)
            f.seek(4)
            f.write(struct.pack("<I", size + 8 + len(v1) - 8))
    os.replace(temporary, final)


def make_album(root, album, work, mutagen_id3, mutagen_wave):
    folder = album_folder(root, album)
    os.makedirs(folder, exist_ok=True)
    cover = None
    if album["painter"]:
        cover = os.path.join(work, "cover.jpg")
        draw_cover(cover, album["painter"], work)
    for number, (title, melody) in enumerate(album["tracks"], start=1):
        name = os.path.join(folder, track_file(album, number, title))
        if os.path.isfile(name) and os.path.getsize(name) > 0:
            continue
        write_track(folder, album, number, title, melody, cover if album["cover"] == "embedded" else None, work,
                    mutagen_id3, mutagen_wave)
    if album["cover"] in ("folder.jpg", "cover.jpg"):
        temporary = os.path.join(folder, ".partial-" + album["cover"])
        shutil.copyfile(cover, temporary)
        os.replace(temporary, os.path.join(folder, album["cover"]))


def main(argv):
    if len(argv) != 2 or argv[1].startswith("-"):
        sys.stderr.write("usage: make_demo_library.py FOLDER\n")
        return 2
    root = os.path.abspath(argv[1])
    missing = [album for album in ALBUMS if not album_complete(root, album)]
    if not missing:
        return 0
    for tool in ("lame", "ffmpeg"):
        if shutil.which(tool) is None:
            sys.stderr.write("make_demo_library: %s is not installed (scripts/setup.sh installs it)\n" % tool)
            return 1
    try:
        import mutagen.id3 as mutagen_id3
        import mutagen.wave as mutagen_wave
    except ImportError:
        sys.stderr.write("make_demo_library: python3-mutagen is not installed (scripts/setup.sh installs it)\n")
        return 1
    os.makedirs(root, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="qmv-demo-") as work:
        for album in missing:
            make_album(root, album, work, mutagen_id3, mutagen_wave)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
