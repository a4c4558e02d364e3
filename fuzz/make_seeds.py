#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/seeds/<target>/.

Each seed is a small well-formed input of the kind the parser meets in use, so that the
fuzzer starts past the magic bytes and the headers: real pictures encoded by libjpeg-turbo
(through its TurboJPEG library) and by zlib, ID3 tags and MPEG frames built byte by byte, a
real MP3 made by ffmpeg, hive files, cache files, paths and input-event streams.

Run it again after changing a format; the output is committed. Needs python3, the TurboJPEG
runtime library and ffmpeg (all installed by scripts/setup.sh).
"""

import ctypes
import ctypes.util
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(HERE, "seeds")


def write(target, name, data):
    folder = os.path.join(SEEDS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


# ---- pictures ------------------------------------------------------------------------

def pattern(width, height, channels):
    """A picture with edges and gradients, so that the encoders have something to code."""
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            values = [(x * 255) // max(width - 1, 1), (y * 255) // max(height - 1, 1), ((x ^ y) * 37) & 0xFF, 255 - ((x + y) * 9 & 0xFF)]
            row += bytes(values[:channels])
        rows.append(bytes(row))
    return rows


class TurboJpeg:
    TJPF_RGB, TJPF_GRAY, TJPF_CMYK = 0, 6, 11
    TJSAMP_444, TJSAMP_422, TJSAMP_420, TJSAMP_GRAY, TJSAMP_440, TJSAMP_411 = 0, 1, 2, 3, 4, 5
    TJFLAG_PROGRESSIVE = 16384

    def __init__(self):
        name = ctypes.util.find_library("turbojpeg") or "libturbojpeg.so.0"
        self.lib = ctypes.CDLL(name)
        self.lib.tjInitCompress.restype = ctypes.c_void_p
        self.lib.tjCompress2.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                         ctypes.c_int, ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.c_int, ctypes.c_int, ctypes.c_int]
        self.lib.tjFree.argtypes = [ctypes.c_void_p]
        self.lib.tjDestroy.argtypes = [ctypes.c_void_p]

    def encode(self, width, height, pixel_format, subsampling, quality, flags=0):
        channels = {self.TJPF_RGB: 3, self.TJPF_GRAY: 1, self.TJPF_CMYK: 4}[pixel_format]
        raw = b"".join(pattern(width, height, channels))
        handle = self.lib.tjInitCompress()
        out = ctypes.c_void_p()
        size = ctypes.c_ulong(0)
        result = self.lib.tjCompress2(handle, raw, width, width * channels, height, pixel_format, ctypes.byref(out),
                                      ctypes.byref(size), subsampling, quality, flags)
        if result != 0:
            raise RuntimeError("tjCompress2 failed")
        data = ctypes.string_at(out, size.value)
        self.lib.tjFree(out)
        self.lib.tjDestroy(handle)
        return data


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def pack_row(values, depth):
    """Samples of one row at 1, 2, 4, 8 or 16 bits."""
    if depth == 8:
        return bytes(values)
    if depth == 16:
        return b"".join(struct.pack(">H", v * 257) for v in values)
    out = bytearray()
    per_byte = 8 // depth
    for i in range(0, len(values), per_byte):
        byte = 0
        for j in range(per_byte):
            v = values[i + j] >> (8 - depth) if i + j < len(values) else 0
            byte |= v << (8 - depth * (j + 1))
        out.append(byte)
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def encode_png(width, height, colour_type, depth, interlaced=False, extra=b"", palette=None, filters=(0, 1, 2, 3, 4)):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    rows = pattern(width, height, 4)
    samples = []
    for y in range(height):
        row = []
        for x in range(width):
            p = rows[y][x * 4:x * 4 + 4]
            if colour_type == 3:
                # Indices below 8 bits are packed as samples are: from the top bits.
                row.append(((x + y) % len(palette)) << (8 - depth) if depth < 8 else (x + y) % len(palette))
            else:
                row.extend(p[:channels] if channels > 1 else p[:1])
        samples.append(row)

    def scanlines(pass_rows):
        out = bytearray()
        for index, row in enumerate(pass_rows):
            kind = filters[index % len(filters)]
            data = pack_row(row, depth)
            # Filters applied for real, so the decoder's unfiltering runs.
            step = max(1, channels * depth // 8)
            previous = pass_rows_bytes[index - 1] if index > 0 else bytes(len(data))
            filtered = bytearray()
            for i, v in enumerate(data):
                a = data[i - step] if i >= step else 0
                b = previous[i]
                c = previous[i - step] if i >= step else 0
                if kind == 0:
                    f = v
                elif kind == 1:
                    f = v - a
                elif kind == 2:
                    f = v - b
                elif kind == 3:
                    f = v - (a + b) // 2
                else:
                    pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                    pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                    f = v - pred
                filtered.append(f & 0xFF)
            out.append(kind)
            out += filtered
        return bytes(out)

    if interlaced:
        raw = b""
        for x0, y0, dx, dy in ADAM7:
            pass_rows = [[v for x in range(x0, width, dx) for v in samples[y][x * channels:(x + 1) * channels]]
                         for y in range(y0, height, dy)]
            if not pass_rows or not pass_rows[0]:
                continue
            pass_rows_bytes = [pack_row(r, depth) for r in pass_rows]
            raw += scanlines(pass_rows)
    else:
        pass_rows_bytes = [pack_row(r, depth) for r in samples]
        raw = scanlines(samples)

    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 1 if interlaced else 0)
    body = png_chunk(b"IHDR", header)
    if palette:
        body += png_chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    body += extra
    body += png_chunk(b"IDAT", zlib.compress(raw, 9))
    body += png_chunk(b"IEND", b"")
    return b"\x89PNG\r\n\x1a\n" + body


def ffmpeg_jpeg(colour, size, pixel_format):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "out.jpg")
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=%s:rate=1" % size, "-frames:v", "1", "-pix_fmt", pixel_format, "-q:v", "8",
                        "-bitexact", path], check=True)
        with open(path, "rb") as f:
            return f.read()


def pictures():
    tj = TurboJpeg()
    out = {}
    for name, args in {
        "baseline-444-16x16.jpg": (16, 16, tj.TJPF_RGB, tj.TJSAMP_444, 80),
        "baseline-420-33x17.jpg": (33, 17, tj.TJPF_RGB, tj.TJSAMP_420, 75),
        "baseline-422-24x8.jpg": (24, 8, tj.TJPF_RGB, tj.TJSAMP_422, 90),
        "baseline-440-8x24.jpg": (8, 24, tj.TJPF_RGB, tj.TJSAMP_440, 70),
        "baseline-411-32x8.jpg": (32, 8, tj.TJPF_RGB, tj.TJSAMP_411, 60),
        "grey-20x12.jpg": (20, 12, tj.TJPF_GRAY, tj.TJSAMP_GRAY, 85),
        "cmyk-12x12.jpg": (12, 12, tj.TJPF_CMYK, tj.TJSAMP_444, 80),
        "one-pixel.jpg": (1, 1, tj.TJPF_RGB, tj.TJSAMP_444, 95),
        "wide-64x4.jpg": (64, 4, tj.TJPF_RGB, tj.TJSAMP_420, 50),
        "quality-100-16x16.jpg": (16, 16, tj.TJPF_RGB, tj.TJSAMP_444, 100),
        "quality-5-16x16.jpg": (16, 16, tj.TJPF_RGB, tj.TJSAMP_420, 5),
        # Larger than the fuzz target's 37-pixel box, so that they are shrunk, some through
        # the decoder's own scaling.
        "shrink-420-80x60.jpg": (80, 60, tj.TJPF_RGB, tj.TJSAMP_420, 40),
        "shrink-tall-20x90.jpg": (20, 90, tj.TJPF_RGB, tj.TJSAMP_444, 40),
        "shrink-cmyk-48x48.jpg": (48, 48, tj.TJPF_CMYK, tj.TJSAMP_420, 40),
    }.items():
        out[name] = tj.encode(*args)
    for name, args in {
        "progressive-420-24x24.jpg": (24, 24, tj.TJPF_RGB, tj.TJSAMP_420, 80),
        "progressive-grey-16x16.jpg": (16, 16, tj.TJPF_GRAY, tj.TJSAMP_GRAY, 80),
        "progressive-444-9x7.jpg": (9, 7, tj.TJPF_RGB, tj.TJSAMP_444, 80),
    }.items():
        out[name] = tj.encode(*args, flags=tj.TJFLAG_PROGRESSIVE)
    # As ffmpeg writes them: JFIF and a comment segment.
    out["ffmpeg-yuvj420p-32x24.jpg"] = ffmpeg_jpeg("red", "32x24", "yuvj420p")
    out["ffmpeg-yuvj444p-16x16.jpg"] = ffmpeg_jpeg("blue", "16x16", "yuvj444p")

    palette = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 255, 255)]
    out["rgb8-16x16.png"] = encode_png(16, 16, 2, 8)
    out["rgba8-16x16.png"] = encode_png(16, 16, 6, 8)
    out["rgb16-8x8.png"] = encode_png(8, 8, 2, 16)
    out["rgba16-8x8.png"] = encode_png(8, 8, 6, 16)
    out["grey8-16x16.png"] = encode_png(16, 16, 0, 8)
    out["grey16-8x8.png"] = encode_png(8, 8, 0, 16)
    out["grey4-13x7.png"] = encode_png(13, 7, 0, 4)
    out["grey2-11x5.png"] = encode_png(11, 5, 0, 2)
    out["grey1-17x9.png"] = encode_png(17, 9, 0, 1)
    out["grey-alpha8-12x12.png"] = encode_png(12, 12, 4, 8)
    out["palette8-16x16.png"] = encode_png(16, 16, 3, 8, palette=palette)
    out["palette4-trns-15x9.png"] = encode_png(15, 9, 3, 4, palette=palette,
                                               extra=png_chunk(b"tRNS", bytes([0, 128, 255])))
    out["rgb-trns-10x10.png"] = encode_png(10, 10, 2, 8, extra=png_chunk(b"tRNS", struct.pack(">HHH", 0, 0, 0)))
    out["grey-trns-10x10.png"] = encode_png(10, 10, 0, 8, extra=png_chunk(b"tRNS", struct.pack(">H", 0)))
    out["interlaced-rgba-13x11.png"] = encode_png(13, 11, 6, 8, interlaced=True)
    out["interlaced-palette-9x9.png"] = encode_png(9, 9, 3, 8, interlaced=True, palette=palette)
    out["text-and-gamma-8x8.png"] = encode_png(8, 8, 2, 8, extra=png_chunk(b"gAMA", struct.pack(">I", 45455)) +
                                               png_chunk(b"tEXt", b"Comment\x00seed"))
    out["one-pixel.png"] = encode_png(1, 1, 6, 8)
    out["shrink-rgba-96x40.png"] = encode_png(96, 40, 6, 8)
    out["shrink-grey-72x72.png"] = encode_png(72, 72, 0, 8, filters=(1,))
    out["shrink-palette-60x45.png"] = encode_png(60, 45, 3, 8, palette=palette, filters=(0,))
    return out


# ---- ID3 tags and MPEG audio -----------------------------------------------------------

def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def frame22(ident, body):
    return ident + struct.pack(">I", len(body))[1:] + body


def frame23(ident, body):
    return ident + struct.pack(">I", len(body)) + b"\x00\x00" + body


def frame24(ident, body):
    return ident + syncsafe(len(body)) + b"\x00\x00" + body


def tag(version, frames, flags=0, padding=0):
    body = frames + bytes(padding)
    return b"ID3" + bytes([version, 0, flags]) + syncsafe(len(body)) + body


def id3v1(title, artist, album, year, track=None):
    def field(text, size):
        return text.encode("latin-1")[:size].ljust(size, b" ")
    comment = field("seed", 30)
    if track is not None:
        comment = comment[:28] + bytes([0, track])
    return b"TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) + comment + b"\x0c"


def utf16(text, bom=True, big=False):
    data = text.encode("utf-16-be" if big else "utf-16-le")
    if bom:
        data = (b"\xfe\xff" if big else b"\xff\xfe") + data
    return data


def mpeg_frames(count, header=0xFFFB9064, xing=None, size=None):
    """MPEG-1 layer III frames (128 kbit/s, 44100 Hz unless the header says otherwise)."""
    length = size or 417
    out = b""
    for i in range(count):
        frame = struct.pack(">I", header)
        if i == 0 and xing is not None:
            frame += bytes(32) + b"Xing" + struct.pack(">III", 0x0F, xing, 123456) + bytes(100)
        out += frame.ljust(length, b"\x00")
    return out


def mp3_by_ffmpeg():
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "tone.mp3")
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=0.3:sample_rate=8000", "-ac", "1", "-c:a", "libmp3lame", "-b:a",
                        "8k", "-id3v2_version", "3", "-metadata", "title=Seed", "-metadata", "artist=Fuzz",
                        "-metadata", "track=3/9", "-bitexact", path], check=True)
        with open(path, "rb") as f:
            return f.read()


def wave(seconds_tenths, rate=8000, channels=1, bits=16, extra_chunk=b""):
    frames = rate * seconds_tenths // 10
    data = bytes((i * 7) & 0xFF for i in range(frames * channels * bits // 8))
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + extra_chunk + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def tags(jpeg, png):
    out = {}
    text23 = (frame23(b"TIT2", b"\x00Title") + frame23(b"TPE1", b"\x01" + utf16("Artist\u00e9") + b"\x00\x00") +
              frame23(b"TALB", b"\x02" + utf16("Album", bom=False, big=True)) + frame23(b"TRCK", b"\x0003/12"))
    out["v23-texts.mp3"] = tag(3, text23, padding=20) + mpeg_frames(2)
    out["v23-utf16-big-endian-bom.mp3"] = tag(3, frame23(b"TIT2", b"\x01" + utf16("Big", big=True))) + mpeg_frames(1)
    out["v24-utf8-and-multiple.mp3"] = tag(4, frame24(b"TALB", b"\x03Caf\xc3\xa9") +
                                           frame24(b"TIT2", b"\x03First\x00Second") +
                                           frame24(b"TRCK", b"\x03 7")) + mpeg_frames(2)
    out["v22-frames.mp3"] = tag(2, frame22(b"TT2", b"\x00Old") + frame22(b"TP1", b"\x01\xff\xfeP\x00") +
                                frame22(b"TAL", b"\x00Alb") + frame22(b"TRK", b"\x0011") +
                                frame22(b"PIC", b"\x00JPG\x03d\x00" + jpeg))
    out["v23-apic-jpeg.mp3"] = tag(3, frame23(b"TIT2", b"\x00Pic") +
                                   frame23(b"APIC", b"\x00image/jpeg\x00\x03front\x00" + jpeg))
    out["v24-apic-png.mp3"] = tag(4, frame24(b"APIC", b"\x03image/png\x00\x03\x00" + png))
    out["v23-apic-utf16-description.mp3"] = tag(3, frame23(b"APIC", b"\x01image/jpeg\x00\x03" + utf16("d") +
                                                           b"\x00\x00" + jpeg))
    out["v23-apic-description-unterminated.mp3"] = tag(3, frame23(b"APIC", b"\x01image/jpeg\x00\x03" + utf16("Cov") +
                                                                  jpeg))
    # Unsynchronisation: a 00 after every FF that is followed by E0 or more, or by 00.
    stored = bytearray()
    for i, b in enumerate(jpeg):
        stored.append(b)
        if b == 0xFF and (i + 1 == len(jpeg) or jpeg[i + 1] >= 0xE0 or jpeg[i + 1] == 0):
            stored.append(0)
    out["v23-unsynchronised-apic.mp3"] = tag(3, frame23(b"APIC", b"\x00image/jpeg\x00\x03\x00" + bytes(stored)), 0x80)
    out["v23-extended-header.mp3"] = tag(3, struct.pack(">I", 6) + bytes(6) + frame23(b"TIT2", b"\x00Behind"), 0x40)
    out["v24-extended-header.mp3"] = tag(4, syncsafe(6) + b"\x01\x00" + frame24(b"TIT2", b"\x00Behind"), 0x40)
    out["id3v1-only.mp3"] = mpeg_frames(2) + id3v1("Four", "Art", "Alb", "1999", 5)
    out["id3v1-zero-padded.mp3"] = mpeg_frames(1) + id3v1("T", "", "", "2001").replace(b"T" + b" " * 29, b"T" + bytes(29))
    out["both-tags.mp3"] = tag(3, frame23(b"TCON", b"\x00Jazz")) + mpeg_frames(1) + id3v1("v1", "", "", "1999", 1)
    # Frame bodies alone, as the target also hands its input to the frame handler.
    out["body-apic.bin"] = b"\x00image/jpeg\x00\x03cover\x00" + jpeg
    out["body-text-utf16.bin"] = b"\x01" + utf16("Title") + b"\x00\x00"
    out["body-track.bin"] = b"\x0007/10"
    return out


def media_files(jpeg):
    out = {}
    out["ffmpeg-tone.mp3"] = mp3_by_ffmpeg()
    out["xing-cbr.mp3"] = mpeg_frames(4, xing=1000)
    out["cbr-no-header.mp3"] = mpeg_frames(6)
    out["mpeg2-layer3-22050.mp3"] = mpeg_frames(4, header=0xFFF39064, size=261)
    out["mpeg1-layer2.mp2"] = mpeg_frames(3, header=0xFFFD9004, size=522)
    out["tagged-with-picture.mp3"] = tag(3, frame23(b"TIT2", b"\x00T") + frame23(b"APIC", b"\x00image/jpeg\x00\x03\x00" + jpeg)) + mpeg_frames(3, xing=20)
    out["junk-then-frames.mp3"] = bytes(range(64)) + mpeg_frames(3)
    out["wave-pcm16-mono.wav"] = wave(2)
    out["wave-pcm8-stereo.wav"] = wave(1, rate=11025, channels=2, bits=8)
    out["wave-with-list-chunk.wav"] = wave(1, extra_chunk=b"LIST" + struct.pack("<I", 12) + b"INFOISFT\x00\x00\x00\x00")
    return out


# ---- the rest --------------------------------------------------------------------------

def hives():
    head = "WINE REGISTRY Version 2\n"
    return {
        "user.reg": (head + "\n[Software\\\\Zelkor\\\\QMV]\n"
                     "\"DebugOn\"=hex(4):01\n"
                     "\"LastFolder\"=\"\\\\Storage Card\\\\Music\"\n"
                     "\"LastMusic\"=\"\\\\Music\\\\A \\\"B\\\"\\\\01.mp3\"\n"
                     "\"MusicVolume\"=dword:00000050\n"
                     "\"LastDuration\"=hex(4):10,0e,00,00\n"
                     "\"Blob\"=hex:00,ff,10\n"
                     "\"Empty\"=\"\"\n").encode(),
        "system.reg": (head + "\n[System\\\\State\\\\Phone]\n\"Signal Strength\"=dword:00000042\n"
                       "\"Current Operator Name\"=\"Op\\x00e9\"\n\n[Software\\\\Other]\n\"n\"=hex(b):01,02,03,04,05,06,07,08\n").encode(),
        "crlf-and-escapes.reg": (head + "\r\n[Software\\\\Zelkor\\\\QMV]\r\n\"Tabs\"=\"a\\tb\\nc\\rd\"\r\n"
                                 "\"Odd\"=hex(2):41,00,42\r\n").encode(),
        "several-keys.reg": (head + "\n[A]\n\"x\"=dword:00000001\n[A\\\\B]\n\"y\"=hex(0):\n[C]\n").encode(),
    }


def caches():
    def text(s):
        data = s.encode("utf-16-le") + b"\x00\x00"
        return bytes([len(data)]) + data

    def record(number, title, seconds):
        return bytes([number]) + text(title) + struct.pack(">I", seconds)

    return {
        "qmv1.tag": text("Album") + text("Artist"),
        "qmv1-accented.tag": text("Caf\u00e9 \u4e2d") + text(""),
        "qmv2.tag": bytes([3]) + record(1, "One", 185) + record(2, "Two", 0) + record(3, "Three \u00e9", 3600),
        "qmv2-one.tag": bytes([1]) + record(1, "x" * 40, 59),
    }


def paths():
    def units(*items):
        return b"\x00\x00".join(p.encode("utf-16-le") for p in items)

    return {
        "music.bin": units("\\Storage Card\\Music\\Album\\01 Track.mp3", "\\Music\\b.MP3", "\\Music\\a.wma",
                           "\\Music\\[x]\\c.wav", "\\"),
        "accents.bin": units("\\M\u00fcsic\\\u00c9t\u00e9\\x.mp2", "\\M\u00fcsic\\\u00e9t\u00e9\\y.mp3", "\\a.b.c"),
        "root-and-dots.bin": units("\\", "\\.", "\\..\\x", "\\a\\", "no backslash.mp3", "\\x\\\\y"),
    }


def input_streams():
    EV_SYN, EV_KEY, EV_REL, EV_ABS = 0, 1, 2, 3
    ABS_X, ABS_Y, ABS_MT_SLOT, ABS_MT_POSITION_X, ABS_MT_POSITION_Y, ABS_MT_TRACKING_ID = 0, 1, 0x2F, 0x35, 0x36, 0x39
    BTN_TOUCH, BTN_LEFT, KEY_A, KEY_ENTER, KEY_UP, KEY_VOLUMEUP = 0x14A, 0x110, 30, 28, 103, 115

    def header(low, high, width, height):
        return struct.pack("<iiii", low, high, width - 1, height - 1)

    def ev(kind, code, value):
        return struct.pack("<HHi", kind, code, value)

    syn = ev(EV_SYN, 0, 0)
    single = (ev(EV_ABS, ABS_X, 100) + ev(EV_ABS, ABS_Y, 3000) + ev(EV_KEY, BTN_TOUCH, 1) + syn +
              ev(EV_ABS, ABS_X, 900) + syn + ev(EV_ABS, ABS_Y, 200) + syn + ev(EV_KEY, BTN_TOUCH, 0) + syn)
    multi = (ev(EV_ABS, ABS_MT_SLOT, 0) + ev(EV_ABS, ABS_MT_TRACKING_ID, 7) + ev(EV_ABS, ABS_MT_POSITION_X, 50) +
             ev(EV_ABS, ABS_MT_POSITION_Y, 60) + syn + ev(EV_ABS, ABS_MT_SLOT, 1) +
             ev(EV_ABS, ABS_MT_TRACKING_ID, 8) + ev(EV_ABS, ABS_MT_POSITION_X, 500) + syn +
             ev(EV_ABS, ABS_MT_SLOT, 0) + ev(EV_ABS, ABS_MT_POSITION_X, 4000) + syn +
             ev(EV_ABS, ABS_MT_TRACKING_ID, -1) + syn)
    keys = (ev(EV_KEY, KEY_A, 1) + syn + ev(EV_KEY, KEY_A, 2) + syn + ev(EV_KEY, KEY_A, 0) + syn +
            ev(EV_KEY, KEY_ENTER, 1) + ev(EV_KEY, KEY_ENTER, 0) + ev(EV_KEY, KEY_UP, 1) + syn +
            ev(EV_KEY, KEY_VOLUMEUP, 1) + ev(EV_KEY, KEY_VOLUMEUP, 0) + syn)
    mouse = ev(EV_REL, 0, 5) + ev(EV_REL, 1, -3) + ev(EV_KEY, BTN_LEFT, 1) + syn + ev(EV_KEY, BTN_LEFT, 0) + syn
    return {
        "single-touch.bin": header(0, 4095, 480, 800) + single,
        "multi-touch.bin": header(0, 4095, 480, 800) + multi,
        "keys.bin": header(0, 1023, 800, 480) + keys,
        "inverted-axis-and-mouse.bin": header(4095, 0, 240, 320) + single + mouse,
    }


def main():
    if not shutil.which("ffmpeg"):
        sys.exit("make_seeds: ffmpeg is missing (scripts/setup.sh installs it)")
    shutil.rmtree(SEEDS, ignore_errors=True)
    images = pictures()
    for name, data in images.items():
        write("image_loader_fuzz", name, data)
    jpeg, png = images["baseline-420-33x17.jpg"], images["palette4-trns-15x9.png"]
    for name, data in tags(jpeg, png).items():
        write("id3_reader_fuzz", name, data)
    for name, data in media_files(jpeg).items():
        write("media_info_fuzz", name, data)
    for name, data in hives().items():
        write("hive_parser_fuzz", name, data)
    for name, data in caches().items():
        write("tag_cache_fuzz", name, data)
    for name, data in paths().items():
        write("path_helpers_fuzz", name, data)
    for name, data in input_streams().items():
        write("console_input_fuzz", name, data)
    total = sum(len(files) for _, _, files in os.walk(SEEDS))
    print("make_seeds: %d seeds in %s" % (total, SEEDS))


if __name__ == "__main__":
    main()
