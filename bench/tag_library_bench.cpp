// Tags, length and the front cover of FLAC, Opus and MP4 (AAC) files, read through QMV's
// TagLib reader beside TagLib alone reading the same properties from the same files, in the
// same run; and through the media-information service the way the cover loading asks for
// them (the picture written to a file). The files are encoded once per run by flac, opusenc
// and ffmpeg and tagged by mutagen (ten seconds of a tone, four texts, a 28 KB front cover
// after a small back cover), then copied to 200 names per format.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/opusfile.h>
#include <taglib/xiphcomment.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "library/media_info.h"
#include "platform/paths.h"
#include "platform/tag_library_reader.h"

using namespace qmv;

namespace {

constexpr int FilesPerFormat = 200;

// The values index Extensions and the path lists and serve as the benchmarks' argument, so they
// must stay contiguous from 0 and in the order of Extensions.
enum Format { Flac = 0, Opus = 1, Mp4 = 2 };
const char* const Extensions[] = {"flac", "opus", "m4a"};

// Type 4 is a back cover and 3 a front cover. The back cover comes first in FLAC and Opus, so a
// reader has to choose by type and cannot take the first picture. The MP4 file gets the front
// cover alone.
constexpr const char* TagScript = R"(
import sys, base64
from mutagen.flac import FLAC, Picture
from mutagen.oggopus import OggOpus
from mutagen.mp4 import MP4, MP4Cover
def picture(name, kind):
    p = Picture()
    p.type, p.mime, p.desc = kind, 'image/jpeg', ''
    p.data = open(name, 'rb').read()
    return p
pictures = [picture('back.jpg', 4), picture('front.jpg', 3)]
for name in sys.argv[1:]:
    if name.endswith('.m4a'):
        f = MP4(name)
        f['\xa9nam'], f['\xa9ART'], f['\xa9alb'] = ['A Track Title'], ['Some Artist With A Name'], ['An Album']
        f['trkn'], f['\xa9day'] = [(3, 10)], ['2004']
        f['covr'] = [MP4Cover(pictures[1].data, imageformat=MP4Cover.FORMAT_JPEG)]
    else:
        f = FLAC(name) if name.endswith('.flac') else OggOpus(name)
        f['TITLE'], f['ARTIST'], f['ALBUM'] = 'A Track Title', 'Some Artist With A Name', 'An Album'
        f['TRACKNUMBER'], f['DATE'] = '3/10', '2004'
        if name.endswith('.flac'):
            for p in pictures:
                f.add_picture(p)
        else:
            f['METADATA_BLOCK_PICTURE'] = [base64.b64encode(p.write()).decode('ascii') for p in pictures]
    f.save()
)";

// Owns the temporary folder: the constructor fills it and points the program at it, the destructor
// deletes it. When a tool fails, ready stays false and the path lists stay empty.
struct BenchFiles {
    std::string root;
    bool ready = false;
    // The same files under two names: host paths for the readers called directly, device paths
    // below QMV_ROOT for the service.
    std::vector<std::string> hosts[3];
    std::vector<std::u16string> devices[3];

    BenchFiles() {
        char pattern[] = "/tmp/qmv-tag-bench-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        root = pattern;
        ready = Make();
        ::setenv("QMV_ROOT", root.c_str(), 1);
        ::setenv("QMV_HOME", root.c_str(), 1);
        platform::ResetPathsFromEnvironment();
        config::DebugOn = 0;
        config::MoreFormats = 1;
    }
    ~BenchFiles() {
        // The overload with an error code is used so that a failed removal does not throw out of
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // Runs the command inside the root, so the scripts can use bare file names. Its output is
    // thrown away; only an exit status of 0 counts as success.
    bool Run(const std::string& command) const {
        return std::system(("cd '" + root + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
    }

    bool Make() {
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before Python reads it.
        std::ofstream(root + "/tag.py") << TagScript;
        // The chain stops at the first failure, and its order matters: the encoders need tone.wav,
        // and the tagging needs both pictures and all three encoded files.
        if (!Run("ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 -ac 2 tone.wav") ||
            !Run("ffmpeg -v error -f lavfi -i testsrc=size=400x400 -frames:v 1 -q:v 2 front.jpg") ||
            !Run("ffmpeg -v error -f lavfi -i color=c=blue:s=8x8 -frames:v 1 back.jpg") ||
            !Run("flac -s -f -o one.flac tone.wav") || !Run("opusenc --quiet tone.wav one.opus") ||
            !Run("ffmpeg -v error -i tone.wav -c:a aac -b:a 128k one.m4a") ||
            !Run("/usr/bin/python3 tag.py one.flac one.opus one.m4a"))
            return false;
        std::filesystem::create_directories(root + "/files");
        for (int f = 0; f < 3; ++f) {
            for (int i = 0; i < FilesPerFormat; ++i) {
                std::string name = "track" + std::to_string(i) + "." + Extensions[f];
                // Copies are made after tagging, so each one carries the tags and covers.
                std::filesystem::copy_file(root + "/one." + Extensions[f], root + "/files/" + name);
                hosts[f].push_back(root + "/files/" + name);
                // Widening character by character is enough because the names are ASCII. For f = 2
                // and i = 7 this gives \files\track7.m4a.
                devices[f].push_back(u"\\files\\" + std::u16string(name.begin(), name.end()));
            }
        }
        return true;
    }
};

// Built on first use and shared by all the benchmarks here, so the encoding is done once; the
// folder goes when the static is destroyed at exit.
BenchFiles& Files() {
    static BenchFiles files;
    return files;
}

// Each benchmark calls this before its loop, so building the files on the first call is not timed.
bool Ready(benchmark::State& state) {
    if (Files().ready) return true;
    state.SkipWithError("flac, opusenc, ffmpeg or python3-mutagen missing");
    return false;
}

// QMV's reader: the texts as UTF-16, the numbers, the length, the front cover's bytes.
void BM_TaggedFile_Qmv(benchmark::State& state) {
    if (!Ready(state)) return;
    const auto format = static_cast<size_t>(state.range(0));
    uint64_t sum = 0;
    platform::TaggedFileInfo info;
    for (auto _ : state) {
        for (const std::string& path : Files().hosts[format]) {
            // Track 3 and a cover are what the script wrote, so this catches a reader that returns
            // success without the contents.
            if (!platform::ReadTaggedFile(path, info) || info.pictureData.empty() || info.track != 3)
                state.SkipWithError("not read");
            // Adding up every result makes use of the values read, and DoNotOptimize below keeps
            // the compiler from dropping the sum.
            sum += info.title.size() + info.artist.size() + info.album.size() + info.durationMs +
                   static_cast<uint64_t>(info.track + info.year) + info.pictureData.size();
        }
    }
    benchmark::DoNotOptimize(sum);
    // One iteration reads all 200 files, so five iterations count as 1000 items and the rate is
    // per file.
    state.SetItemsProcessed(state.iterations() * FilesPerFormat);
    state.SetLabel(Extensions[format]);
}

// Shared by FLAC and Opus. A missing comment gives 0. The pictures counted here are those stored
// inside the comment, which is where the script puts them for Opus.
uint64_t XiphSum(TagLib::Ogg::XiphComment* comment) {
    if (!comment) return 0;
    uint64_t sum = comment->title().size() + comment->artist().size() + comment->album().size() + comment->track() +
                   comment->year();
    for (TagLib::FLAC::Picture* picture : comment->pictureList())
        if (picture->type() == TagLib::FLAC::Picture::FrontCover) sum += picture->data().size();
    return sum;
}

// TagLib alone: the same properties, the front cover's bytes left where TagLib has them.
void BM_TaggedFile_TagLib(benchmark::State& state) {
    if (!Ready(state)) return;
    const auto format = static_cast<size_t>(state.range(0));
    uint64_t sum = 0;
    for (auto _ : state) {
        for (const std::string& path : Files().hosts[format]) {
            uint64_t got = 0;
            if (format == Flac) {
                TagLib::FLAC::File file(path.c_str());
                got = XiphSum(file.xiphComment());
                // FLAC keeps its pictures in blocks of their own, outside the Xiph comment, so
                // they are added here and not by XiphSum.
                for (TagLib::FLAC::Picture* picture : file.pictureList())
                    if (picture->type() == TagLib::FLAC::Picture::FrontCover) got += picture->data().size();
                if (file.audioProperties()) got += static_cast<uint64_t>(file.audioProperties()->lengthInMilliseconds());
            } else if (format == Opus) {
                TagLib::Ogg::Opus::File file(path.c_str());
                got = XiphSum(file.tag());
                if (file.audioProperties()) got += static_cast<uint64_t>(file.audioProperties()->lengthInMilliseconds());
            } else {
                TagLib::MP4::File file(path.c_str());
                if (TagLib::MP4::Tag* tag = file.tag()) {
                    got = tag->title().size() + tag->artist().size() + tag->album().size() + tag->track() + tag->year();
                    // MP4 covers carry no front or back type, so the first is taken; the script
                    // stores just one.
                    TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
                    if (!covers.isEmpty()) got += covers.front().data().size();
                }
                if (file.audioProperties()) got += static_cast<uint64_t>(file.audioProperties()->lengthInMilliseconds());
            }
            // The texts alone make the sum positive for a file that was read, so zero means that
            // neither tags nor length were found.
            if (got == 0) state.SkipWithError("not read");
            sum += got;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * FilesPerFormat);
    state.SetLabel(Extensions[format]);
}

// The whole sequence the cover loading runs: open, length, tags, the picture written out.
void BM_TaggedFileWithPicture_Service(benchmark::State& state) {
    if (!Ready(state)) return;
    const auto format = static_cast<size_t>(state.range(0));
    library::MediaInfoService service;
    uint64_t sum = 0;
    for (auto _ : state) {
        for (const std::u16string& path : Files().devices[format]) {
            // Held from opening to closing, so the steps on one file form a single unit; it is
            // released and taken again for the next file.
            platform::LockGuard guard(service.ObjectLock());
            if (!service.OpenTrack(path)) state.SkipWithError("not opened");
            sum += service.GetDurationMs();
            library::TagInfo tags;
            // Every file names the same output path, so the folder does not fill with pictures
            // during the run.
            service.GetTrackTags(tags, true, u"\\picture.jpg");
            if (tags.picture != library::PictureKind::Jpeg) state.SkipWithError("no picture");
            sum += tags.title.size() + static_cast<uint64_t>(tags.track);
            service.CloseTrack();
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * FilesPerFormat);
    state.SetLabel(Extensions[format]);
}

}  // namespace

// DenseRange includes both ends, so each benchmark runs with 0, 1 and 2, once per format.
BENCHMARK(BM_TaggedFile_Qmv)->DenseRange(Flac, Mp4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaggedFile_TagLib)->DenseRange(Flac, Mp4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaggedFileWithPicture_Service)->DenseRange(Flac, Mp4)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
