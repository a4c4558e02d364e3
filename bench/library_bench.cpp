// The music library's two costs that grow with the collection, each beside a yardstick in
// the same run:
//   - the full folder scan (ScanLibrary) over 20,000 empty tracks in 2,000 album folders,
//     MP3, FLAC, Ogg, Opus and M4A names mixed in every album, beside a bare readdir walk
//     that sorts each folder's music names (the floor) and beside `find` over the same tree,
//     run as a subprocess;
//   - reading a file's length and tags (OpenTrack, GetDurationMs, GetTrackTags) over 500
//     MP3s with ID3v2.3 tags and a cover picture, beside TagLib reading the same properties.
// Both sets of files are generated once per run into a temporary folder.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "library/album_list.h"
#include "library/media_info.h"
#include "library/storage.h"
#include "platform/paths.h"

using namespace qmv;

namespace {

constexpr int Artists = 200;
constexpr int AlbumsPerArtist = 10;  // 2,000 album folders
constexpr int TracksPerAlbum = 10;   // 20,000 tracks
constexpr int Mp3Files = 500;

// The generated files, removed at exit.
struct BenchFiles {
    std::string root;
    std::string tree;   // the album tree
    std::string music;  // the MP3s
    std::vector<std::string> mp3Hosts;
    std::vector<std::u16string> mp3Devices;

    BenchFiles() {
        char pattern[] = "/tmp/qmv-library-bench-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        root = pattern;
        tree = root + "/tree";
        music = root + "/music";
        MakeTree();
        MakeMp3s();
        ::setenv("QMV_ROOT", root.c_str(), 1);
        ::setenv("QMV_HOME", root.c_str(), 1);
        platform::ResetPathsFromEnvironment();
        config::DebugOn = 0;
        config::MoreFormats = 1;  // the tree mixes the formats it adds
    }
    ~BenchFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // Artist folders holding album folders holding tracks, plus a cover and a text file in
    // every album, the way real collections look.
    void MakeTree() {
        char name[256];
        for (int a = 0; a < Artists; ++a) {
            std::snprintf(name, sizeof name, "%s/Artist %03d", tree.c_str(), a);
            std::string artist = name;
            for (int b = 0; b < AlbumsPerArtist; ++b) {
                std::snprintf(name, sizeof name, "%s/Album %02d (%d)", artist.c_str(), b, 1990 + b);
                std::string album = name;
                std::filesystem::create_directories(album);
                // Names created out of order, so that the sort has work to do; the formats
                // mixed within each album.
                static const char* const Extensions[] = {"mp3", "flac", "ogg", "opus", "m4a"};
                for (int t = TracksPerAlbum; t-- > 0;) {
                    std::snprintf(name, sizeof name, "%s/%02d - Track Title Number %d.%s", album.c_str(), t + 1, t,
                                  Extensions[(t + b) % 5]);
                    std::ofstream touch(name);
                }
                std::ofstream(album + "/folder.jpg");
                std::ofstream(album + "/notes.txt");
            }
        }
    }

    static void Put(std::vector<uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
    static void PutBigEndian(std::vector<uint8_t>& out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
    }
    static void PutFrame(std::vector<uint8_t>& out, std::string_view id, const std::vector<uint8_t>& body) {
        Put(out, id);
        PutBigEndian(out, static_cast<uint32_t>(body.size()));
        out.push_back(0);
        out.push_back(0);
        out.insert(out.end(), body.begin(), body.end());
    }
    static std::vector<uint8_t> Text(std::string_view text) {
        std::vector<uint8_t> body = {0};
        Put(body, text);
        return body;
    }

    // ID3v2.3 with title, artist, album, track and a 20 KB JPEG-like picture, then a Xing
    // frame and 100 frames of MPEG-1 Layer III at 128 kbit/s.
    void MakeMp3s() {
        std::filesystem::create_directories(music);
        for (int i = 0; i < Mp3Files; ++i) {
            std::vector<uint8_t> frames;
            PutFrame(frames, "TIT2", Text("Track Title Number " + std::to_string(i)));
            PutFrame(frames, "TPE1", Text("Some Artist With A Name"));
            PutFrame(frames, "TALB", Text("An Album Title " + std::to_string(i / 10)));
            PutFrame(frames, "TRCK", Text(std::to_string(i % 10 + 1) + "/10"));
            std::vector<uint8_t> apic = {0};
            Put(apic, std::string_view("image/jpeg\0\x03\0", 13));
            std::vector<uint8_t> picture(20000);
            for (size_t k = 0; k < picture.size(); ++k) picture[k] = static_cast<uint8_t>(k * 131 + i);
            picture[0] = 0xFF, picture[1] = 0xD8, picture[2] = 0xFF, picture[3] = 0xE0;
            apic.insert(apic.end(), picture.begin(), picture.end());
            PutFrame(frames, "APIC", apic);

            std::vector<uint8_t> file;
            Put(file, "ID3");
            file.insert(file.end(), {3, 0, 0});
            auto size = static_cast<uint32_t>(frames.size() + 256);  // with padding
            for (int shift = 21; shift >= 0; shift -= 7) file.push_back(static_cast<uint8_t>(size >> shift & 0x7F));
            file.insert(file.end(), frames.begin(), frames.end());
            file.resize(file.size() + 256, 0);
            for (int f = 0; f < 101; ++f) {
                size_t start = file.size();
                PutBigEndian(file, 0xFFFB9000);
                if (f == 0) {
                    file.resize(start + 36, 0);
                    Put(file, "Xing");
                    PutBigEndian(file, 1);
                    PutBigEndian(file, 100);
                }
                file.resize(start + 417, 0);
            }
            std::string host = music + "/track" + std::to_string(i) + ".mp3";
            std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                         static_cast<std::streamsize>(file.size()));
            mp3Hosts.push_back(host);
            std::string number = std::to_string(i);
            mp3Devices.push_back(u"\\music\\track" + std::u16string(number.begin(), number.end()) + u".mp3");
        }
    }
};

BenchFiles& Files() {
    static BenchFiles files;
    return files;
}

void BM_ScanLibrary(benchmark::State& state) {
    Files();
    int32_t tracks = 0;
    for (auto _ : state) {
        library::LibraryTrackList.clear();
        tracks = library::ScanLibrary(u"\\tree");
        benchmark::DoNotOptimize(tracks);
    }
    if (tracks != Artists * AlbumsPerArtist * TracksPerAlbum) state.SkipWithError("wrong track count");
    state.counters["albums"] = library::AlbumCount;
    state.counters["tracks"] = tracks;
    library::LibraryTrackList.clear();
    library::AlbumFolderList.clear();
}

bool IsMusicName(const char* name) {
    const char* dot = std::strrchr(name, '.');
    if (!dot) return false;
    for (const char* e : {"mp3", "mp2", "wma", "wav", "flac", "ogg", "oga", "opus", "m4a", "aac"})
        if (strcasecmp(dot + 1, e) == 0) return true;
    return false;
}

// The floor: every folder read once with readdir, the music names of each folder sorted,
// subfolders walked; the paths collected as host strings.
void WalkFloor(const std::string& folder, std::vector<std::string>& out) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> tracks, subfolders;
    while (dirent* d = ::readdir(dir)) {
        if (d->d_name[0] == '.') continue;
        if (d->d_type == DT_DIR) subfolders.push_back(folder + "/" + d->d_name);
        else if (IsMusicName(d->d_name)) tracks.push_back(folder + "/" + d->d_name);
    }
    ::closedir(dir);
    std::sort(tracks.begin(), tracks.end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    out.insert(out.end(), std::make_move_iterator(tracks.begin()), std::make_move_iterator(tracks.end()));
    for (const std::string& sub : subfolders) WalkFloor(sub, out);
}

void BM_ReaddirFloor(benchmark::State& state) {
    const BenchFiles& files = Files();
    size_t tracks = 0;
    for (auto _ : state) {
        std::vector<std::string> paths;
        WalkFloor(files.tree, paths);
        tracks = paths.size();
        benchmark::DoNotOptimize(paths.data());
    }
    state.counters["tracks"] = static_cast<double>(tracks);
}

void BM_Find(benchmark::State& state) {
    const BenchFiles& files = Files();
    std::string command = "find '" + files.tree + "' -type f \\( -iname '*.mp3' -o -iname '*.flac' -o -iname '*.ogg' "
                          "-o -iname '*.opus' -o -iname '*.m4a' \\) > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
    }
}

void BM_MediaInfo_Qmv(benchmark::State& state) {
    BenchFiles& files = Files();
    library::MediaInfoService service;
    uint64_t sum = 0;
    for (auto _ : state) {
        for (const std::u16string& path : files.mp3Devices) {
            platform::LockGuard guard(service.ObjectLock());
            if (!service.OpenTrack(path)) state.SkipWithError("not opened");
            sum += service.GetDurationMs();
            library::TagInfo tags;
            if (!service.GetTrackTags(tags, true, u"") || tags.track == 0) state.SkipWithError("no tags");
            sum += tags.title.size() + tags.artist.size() + tags.album.size() + static_cast<uint64_t>(tags.track);
            service.CloseTrack();
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * Mp3Files);
}

// The same with the cover picture written out, as the cover loading asks for it.
void BM_MediaInfoWithPicture_Qmv(benchmark::State& state) {
    BenchFiles& files = Files();
    library::MediaInfoService service;
    uint64_t sum = 0;
    for (auto _ : state) {
        for (const std::u16string& path : files.mp3Devices) {
            platform::LockGuard guard(service.ObjectLock());
            if (!service.OpenTrack(path)) state.SkipWithError("not opened");
            sum += service.GetDurationMs();
            library::TagInfo tags;
            service.GetTrackTags(tags, true, u"\\picture.jpg");
            if (tags.picture != library::PictureKind::Jpeg) state.SkipWithError("no picture");
            sum += tags.title.size() + static_cast<uint64_t>(tags.picture);
            service.CloseTrack();
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * Mp3Files);
}

void BM_MediaInfo_TagLib(benchmark::State& state) {
    BenchFiles& files = Files();
    uint64_t sum = 0;
    for (auto _ : state) {
        for (const std::string& path : files.mp3Hosts) {
            TagLib::MPEG::File file(path.c_str(), true, TagLib::AudioProperties::Average);
            if (TagLib::AudioProperties* properties = file.audioProperties())
                sum += static_cast<uint64_t>(properties->lengthInMilliseconds());
            TagLib::Tag* tag = file.tag();
            if (!tag || tag->track() == 0) state.SkipWithError("no tags");
            else sum += tag->title().size() + tag->artist().size() + tag->album().size() + tag->track();
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * Mp3Files);
}

}  // namespace

BENCHMARK(BM_ScanLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaddirFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediaInfo_Qmv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediaInfoWithPicture_Qmv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediaInfo_TagLib)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
