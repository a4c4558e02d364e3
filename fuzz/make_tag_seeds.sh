#!/usr/bin/env bash
# Makes the seeds of tag_library_reader_fuzz: one small file of each kind the TagLib
# reader takes (FLAC, Ogg Vorbis, Opus, Ogg FLAC, MP4 with AAC) and a raw AAC stream with
# an ID3 tag (the frame walk behind the reader), made by the real encoders
# and tagged by mutagen with the fields and a picture, each a few KB:
#
#   bash fuzz/make_tag_seeds.sh [FOLDER]   (default fuzz/seeds/tag_library_reader_fuzz)
#
# fuzz/make_seeds.py runs it along with the other targets' seeds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/seeds/tag_library_reader_fuzz}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A tenth of a second of a tone, mono, 8 kHz (Opus takes 48 kHz); a 4 x 4 JPEG and PNG.
ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.1 -ac 1 tone.wav
ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.1 -ac 1 tone48.wav
ffmpeg -v error -y -f lavfi -i color=c=red:s=4x4 -frames:v 1 -q:v 20 front.jpg
ffmpeg -v error -y -f lavfi -i color=c=blue:s=4x4 -frames:v 1 back.png

flac -s -f --no-padding -o seed.flac tone.wav 2>/dev/null
flac -s -f --no-padding --ogg -o seed-flac.oga tone.wav 2>/dev/null
oggenc -Q -q 0 -o seed.ogg tone.wav
opusenc --quiet --bitrate 6 tone48.wav seed.opus
ffmpeg -v error -y -i tone.wav -c:a aac -b:a 16k seed.m4a
ffmpeg -v error -y -i tone.wav -c:a aac -b:a 16k seed.aac

/usr/bin/python3 - <<'PY'
import base64
from mutagen.flac import FLAC, Picture
from mutagen.oggflac import OggFLAC
from mutagen.oggvorbis import OggVorbis
from mutagen.oggopus import OggOpus
from mutagen.mp4 import MP4, MP4Cover

def picture(name, mime, kind):
    p = Picture()
    p.type, p.mime, p.desc = kind, mime, 'd'
    p.data = open(name, 'rb').read()
    return p

pictures = [picture('back.png', 'image/png', 4), picture('front.jpg', 'image/jpeg', 3)]
for name, cls in [('seed.flac', FLAC), ('seed-flac.oga', OggFLAC), ('seed.ogg', OggVorbis), ('seed.opus', OggOpus)]:
    f = cls(name)
    f['TITLE'], f['ARTIST'], f['ALBUM'] = ['T\u00eftle', 'second'], 'Artist', 'Album'
    f['TRACKNUMBER'], f['DATE'] = '3/12', '2001-02-03'
    if cls is FLAC:
        for p in pictures:
            f.add_picture(p)
    else:
        f['METADATA_BLOCK_PICTURE'] = [base64.b64encode(p.write()).decode('ascii') for p in pictures]
    f.save()
f = MP4('seed.m4a')
f['\xa9nam'], f['\xa9ART'], f['\xa9alb'], f['trkn'], f['\xa9day'] = ['Title'], ['Artist'], ['Album'], [(3, 12)], ['2001']
f['covr'] = [MP4Cover(open('front.jpg', 'rb').read(), imageformat=MP4Cover.FORMAT_JPEG)]
f.save()
from mutagen.id3 import ID3, TIT2
t = ID3()
t.add(TIT2(encoding=3, text='Raw'))
t.save('seed.aac', v2_version=4)
PY

cp seed.flac seed-flac.oga seed.ogg seed.opus seed.m4a seed.aac "$out/"
ls -l "$out"
