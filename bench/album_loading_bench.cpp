// Album loading: one album record from its caches against the same record from its tags,
// and a whole cover-worker pass over 200 albums with 600 x 600 JPEG covers.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <turbojpeg.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/album_list.h"
#include "library/album_loading.h"
#include "library/cover_worker.h"
#include "library/media_info.h"
#include "library/tag_cache.h"
#include "platform/paths.h"

namespace {

using namespace qmv;
using Bytes = std::vector<uint8_t>;

Bytes Jpeg(int size) {
    std::vector<uint8_t> raw(size_t(size) * size_t(size) * 3);
    // The cast keeps the low byte, so the values rise and wrap: index 109 gives 254, index 110
    // gives 256 and so 0.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i * 7 / 3);
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long length = 0;
    // With a null buffer and length 0 the compressor allocates the output itself, so the bytes are
    // copied out before tjFree releases it.
    tjCompress2(handle, raw.data(), size, size * 3, size, TJPF_RGB, &out, &length, TJSAMP_420, 85, 0);
    Bytes bytes(out, out + length);
    tjFree(out);
    tjDestroy(handle);
    return bytes;
}

void Append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
void AppendBigEndian(Bytes& out, uint32_t v) {
    // Shifts of 24, 16, 8 and 0 put the high byte first on any host, so 6 becomes 00 00 00 06.
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// An ID3v2.3 tag with title, artist and album, then three MPEG frames.
Bytes Track() {
    Bytes frames;
    for (auto [id, text] : {std::pair{"TIT2", "Title"}, {"TPE1", "Artist"}, {"TALB", "Album"}}) {
        Append(frames, id);
        // The frame size counts the encoding byte before the text but not the frame's own header:
        // "Title" gives 5 + 1 = 6.
        AppendBigEndian(frames, uint32_t(std::string_view(text).size() + 1));
        // Two bytes of frame flags, then encoding 0, which is ISO-8859-1.
        frames.insert(frames.end(), {0, 0, 0});
        Append(frames, text);
    }
    frames.resize(frames.size() + 2048, 0);  // padding, as taggers leave it
    Bytes file;
    Append(file, "ID3");
    uint32_t v = uint32_t(frames.size());
    // Version 3.0 and no flags, then the size in four bytes of seven bits each. The three frames
    // take 49 bytes, with padding 2097, which is 16 * 128 + 49 and so 0, 0, 16, 49. This 10-byte
    // header is not counted.
    file.insert(file.end(), {3, 0, 0, uint8_t(v >> 21 & 127), uint8_t(v >> 14 & 127), uint8_t(v >> 7 & 127), uint8_t(v & 127)});
    file.insert(file.end(), frames.begin(), frames.end());
    for (int i = 0; i < 3; ++i) {
        size_t start = file.size();
        AppendBigEndian(file, 0xFFFB9000u);
        // A frame at 128 kbit/s and 44.1 kHz without padding is 144 * 128000 / 44100 = 417 bytes,
        // rounded down. The length includes the four header bytes just written, hence the count
        // from the start.
        file.resize(start + 417, 0);
    }
    return file;
}

void Write(const std::string& path, const Bytes& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream closes at the end of the statement, so the file is flushed before the
    // caller goes on.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A device root with `albums` album folders, each a cover.jpg of `coverSide` pixels and
// one tagged track; the album table built over them.
struct Library {
    std::string root;
    // The paths, the media service and the album table are global, so one library may exist at a
    // time.
    Library(int albums, int coverSide) {
        // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array.
        char pattern[] = "/tmp/qmv-album-bench-XXXXXX";
        root = mkdtemp(pattern);
        setenv("QMV_ROOT", (root + "/root").c_str(), 1);
        setenv("QMV_HOME", (root + "/home").c_str(), 1);
        std::filesystem::create_directories(root + "/home");
        // The two variables must be set before this call, which takes the paths from the
        // environment.
        platform::ResetPathsFromEnvironment();
        library::CreateMediaInfoService();
        library::AlbumTableCover = {nullptr, 256, false};
        const Bytes cover = Jpeg(coverSide), track = Track();
        library::AlbumFolderList.clear();
        for (int i = 0; i < albums; ++i) {
            // Counting from 1000 keeps the names at four digits: 200 albums run from A1000 to
            // A1199.
            std::string folder = "Music/A" + std::to_string(1000 + i);
            Write(root + "/root/" + folder + "/cover.jpg", cover);
            Write(root + "/root/" + folder + "/1.mp3", track);
            const std::string number = std::to_string(1000 + i);
            // The device path of the folder written above: \Music\A1000 stands for
            // root/Music/A1000 below the temporary folder.
            library::AlbumFolderList.push_back(u"\\Music\\A" + std::u16string(number.begin(), number.end()));
        }
        library::AlbumCount = albums;
        library::BuildAlbumTable();
    }
    ~Library() {
        // The table and the service go before the folder that their files lie in.
        library::ReleaseAlbumTable();
        library::CloseMediaInfoService();
        std::filesystem::remove_all(root);
    }
};

void AlbumRecord(benchmark::State& state, bool fromCache) {
    // The benchmark library may call this function several times while it settles the iteration
    // count, and each call builds its own library outside the timed loop. The variable does not
    // hide the namespace, since a name before :: is looked up only among namespaces and types.
    Library library(1, 600);
    // Albums count from 1 in the table, so this is folder A1000.
    library::AlbumEntry& entry = library::AlbumTable[1];
    const std::string cache = library.root + "/root/Music/A1000/qmv1.tag";
    library::LoadAlbumEntry(entry);  // writes the cache
    for (auto _ : state) {
        state.PauseTiming();
        // The load before has left its result in the state, so it is set back to make the next one
        // start from an unloaded record.
        entry.state = library::AlbumNotLoaded;
        // A load writes the tag cache, so it must be removed before each round, not just once.
        // Only this file is removed; other files in the folder stay.
        if (!fromCache) std::filesystem::remove(cache);
        state.ResumeTiming();
        library::LoadAlbumEntry(entry);
    }
}

void AlbumRecordFromCaches(benchmark::State& state) { AlbumRecord(state, true); }
void AlbumRecordFromTags(benchmark::State& state) { AlbumRecord(state, false); }
BENCHMARK(AlbumRecordFromCaches)->Unit(benchmark::kMillisecond);
BENCHMARK(AlbumRecordFromTags)->Unit(benchmark::kMillisecond);

// The tag part alone, without the cover: the cache against the first track's tags.
void TagsOnly(benchmark::State& state, bool fromCache) {
    // A 16-pixel cover keeps the setup short, as the timed calls read only tags.
    Library library(1, 16);
    library::AlbumEntry& entry = library::AlbumTable[1];
    const std::string cache = library.root + "/root/Music/A1000/qmv1.tag";
    // This load leaves the tag cache on disk for the cached case to read.
    library::LoadAlbumEntry(entry);
    for (auto _ : state) {
        // The readers are called directly, past the album's load state, so nothing has to be reset
        // or removed between rounds.
        if (fromCache) {
            benchmark::DoNotOptimize(library::ReadAlbumTagCache(u"\\Music\\A1000\\qmv1.tag", entry));
        } else {
            benchmark::DoNotOptimize(library::ReadAlbumTags(u"\\Music\\A1000\\1.mp3", entry));
        }
    }
}
void AlbumTagsFromCache(benchmark::State& state) { TagsOnly(state, true); }
void AlbumTagsFromTrack(benchmark::State& state) { TagsOnly(state, false); }
BENCHMARK(AlbumTagsFromCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(AlbumTagsFromTrack)->Unit(benchmark::kMicrosecond);

void WorkerPassOver200Albums(benchmark::State& state) {
    Library library(200, 600);
    library::RunCoverWorkerPass();  // the caches written once, as after the first visit
    for (auto _ : state) {
        state.PauseTiming();
        // A new table for each pass, built with the timer stopped, so that a pass does not start
        // from the records the last one filled. The files on disk stay.
        library::BuildAlbumTable();
        state.ResumeTiming();
        benchmark::DoNotOptimize(library::RunCoverWorkerPass());
    }
    // The 200 must match the album count given above; three passes count as 600 albums, from which
    // the rate per second comes.
    state.SetItemsProcessed(state.iterations() * 200);
}
// A fixed count of three passes also spares the trial runs, each of which would write the 200
// albums again.
BENCHMARK(WorkerPassOver200Albums)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
