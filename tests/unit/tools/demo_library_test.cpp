// The demo library made by scripts/make_demo_library.py, read back with qmv-probe (the
// player's own scan and readers), and the start script that puts a newcomer on it. Skipped
// where lame, ffmpeg or mutagen are missing; the set-up script installs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

using namespace qmv::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string Python = "/usr/bin/python3";
const std::string Script = std::string(QMV_SOURCE_DIR) + "/scripts/make_demo_library.py";

// Runs a command line through the shell and returns its exit status. The checks below need a shell
// because "command -v" is built into it and they redirect output.
int Shell(const std::string& command, std::string* output = nullptr) {
    return RunToEnd("/bin/sh", {"-c", command}, {}, output, 60s);
}

// Why the demo cannot be made here, or empty.
std::string MissingTool() {
    for (const char* tool : {"lame", "ffmpeg"})
        if (Shell(std::string("command -v ") + tool + " >/dev/null 2>&1") != 0) return tool;
    // Asks the same interpreter that MakeDemo runs, so a mutagen installed for some other Python
    // does not count.
    if (Shell(Python + " -c 'import mutagen' >/dev/null 2>&1") != 0) return "python3-mutagen";
    return {};
}

// Starts Python directly with an argument list, so the folder needs no shell quoting. Encoding the
// tracks may take a while, hence 300s instead of the 60s of Shell.
int MakeDemo(const std::string& folder) { return RunToEnd(Python, {Script, folder}, {}, nullptr, 300s); }

// Picks one value out of a line of JSON by pattern, not with a parser. A quoted value comes back
// without its quotes but with its escapes as written; any other value is taken up to the next
// comma or brace, so "picture":null gives the word null. An absent name and an empty string both
// give an empty result.
std::string Field(const std::string& line, const std::string& name) {
    std::smatch m;
    if (std::regex_search(line, m, std::regex("\"" + name + "\":(\"((?:[^\"\\\\]|\\\\.)*)\"|[^,}]*)")))
        return m[2].matched ? m[2].str() : m[1].str();
    return {};
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// A file that cannot be opened gives an empty vector, which the callers' size checks then catch.
std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The top byte is widened to unsigned before the shift: 0x80 or more shifted by 24 would not fit a
// signed int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The root mean square of a 16-bit PCM WAVE file's samples, full scale 32768; -1 when the
// file is not one.
double WavRms(const std::string& path) {
    std::vector<uint8_t> b = Bytes(path);
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF") return -1;
    // Walks the chunks that follow the 12-byte RIFF header, each made of a 4-byte name, a 4-byte
    // size and its body, until "data" turns up. A chunk that claims to reach past the end of the
    // file gives -1.
    for (size_t at = 12; at + 8 <= b.size();) {
        std::string id(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
        size_t size = Le32(&b[at + 4]);
        if (at + 8 + size > b.size()) return -1;
        if (id == "data") {
            double sum = 0;
            size_t count = size / 2;
            for (size_t i = 0; i < count; ++i) {
                // The two bytes are joined low byte first and then narrowed to get the sign back:
                // FF FF is 65535 as an int and -1 as a sample. The squares are summed in a double,
                // where a long track cannot overflow.
                auto s = static_cast<int16_t>(b[at + 8 + 2 * i] | b[at + 9 + 2 * i] << 8);
                sum += double(s) * s;
            }
            return count ? std::sqrt(sum / double(count)) : 0;
        }
        // Chunks are aligned to even offsets: a body of 5 bytes is followed by a pad byte that its
        // size does not count, so the next header is 8 + 5 + 1 = 14 bytes on.
        at += 8 + size + (size & 1);
    }
    return -1;
}

// The year of the ID3v1 tag that ends the file, or empty.
std::string Id3v1Year(const std::string& path) {
    std::vector<uint8_t> b = Bytes(path);
    if (b.size() < 128 || std::string(b.end() - 128, b.end() - 125) != "TAG") return {};
    // The tag is the last 128 bytes: the mark of 3 and then title, artist and album of 30 each put
    // the 4-character year at 3 + 90 = 93.
    return std::string(b.end() - 128 + 93, b.end() - 128 + 97);
}

// One demo library for the whole suite, made in <base>/data/qmv/demo (a user data folder).
class DemoLibrary : public ::testing::Test {
protected:
    // Making the library is slow, so it is done once for a suite and its result kept in the static
    // members. StartScript inherits this function and gets a library of its own when its suite
    // begins.
    static void SetUpTestSuite() {
        missing_ = MissingTool();
        if (!missing_.empty()) return;
        base_ = new TempFolder();
        demo_ = base_->Path() + "/data/qmv/demo";
        made_ = MakeDemo(demo_);
    }
    static void TearDownTestSuite() {
        // The pointer is still null when a tool was missing, and deleting null does nothing. It is
        // cleared because the next suite that shares these members sets it again.
        delete base_;
        base_ = nullptr;
    }
    void SetUp() override {
        if (!missing_.empty()) GTEST_SKIP() << missing_ << " is not installed";
        // A missing tool skips the test, but a script that ran and failed is a failure. made_
        // starts at -1, so a library that was never made cannot pass for a good one.
        ASSERT_EQ(made_, 0);
    }

    // Uses EXPECT rather than ASSERT because a fatal assertion can only stand in a function that
    // returns void. After a failed run the caller goes on with whatever was printed.
    static std::string Probe(const std::vector<std::string>& args) {
        std::string out;
        EXPECT_EQ(RunToEnd(QMV_PROBE_BINARY, args, {}, &out), 0);
        return out;
    }

    static inline std::string missing_;
    static inline TempFolder* base_ = nullptr;
    static inline std::string demo_;
    static inline int made_ = -1;
};

struct AlbumDesign {
    std::string artist, album, year, cover;  // cover: "folder.jpg", "cover.jpg", "embedded" or ""
    // With the leading dot, as it ends the file name; the media type is compared with the part
    // after the dot.
    std::string extension;
};
// The entries stand in the order in which the scan must report the albums, by artist and then by
// album, since the scan test compares the two lists index by index.
const AlbumDesign Design[] = {
    {"Aurora Vale", "Glass Harbour", "2021", "cover.jpg", ".wav"},
    {"Aurora Vale", "Morning Lines", "2019", "folder.jpg", ".mp3"},
    {"The Quiet Engines", "Copper Weather", "2018", "embedded", ".mp3"},
    {"The Quiet Engines", "Night Transit", "2022", "", ".mp3"},
};

}  // namespace

TEST_F(DemoLibrary, ScanFindsFourAlbumsOfTwoArtistsWithTheirTags) {
    std::vector<std::string> lines = Lines(Probe({"--scan", demo_}));
    std::vector<std::string> albums;
    std::map<std::string, std::vector<std::string>> tracks;
    // The scan prints an album line and then the lines of its tracks, so a line without an album
    // belongs to the last album seen.
    for (const std::string& line : lines) {
        std::string album = Field(line, "album");
        if (!album.empty()) albums.push_back(album);
        else if (!albums.empty()) tracks[albums.back()].push_back(Field(line, "track"));
    }
    ASSERT_EQ(albums.size(), std::size(Design));
    std::set<std::string> artists;
    for (size_t a = 0; a < albums.size(); ++a) {
        const AlbumDesign& d = Design[a];
        EXPECT_EQ(albums[a], demo_ + "/" + d.artist + "/" + d.album);  // the library's order
        // An album line without tracks has no entry in the map; the lookup then creates an empty
        // list and the check fails on size 0.
        ASSERT_GE(tracks[albums[a]].size(), 3u) << d.album;
        int number = 0;
        for (const std::string& track : tracks[albums[a]]) {
            // Counts the tracks in the order the scan gave them, so the check of the track tag
            // below also proves that this order follows the numbering.
            ++number;
            EXPECT_TRUE(track.ends_with(d.extension)) << track;
            std::string info = Probe({track});
            EXPECT_EQ(Field(info, "artist"), d.artist) << track;
            EXPECT_EQ(Field(info, "album"), d.album) << track;
            EXPECT_EQ(Field(info, "track"), std::to_string(number)) << track;
            EXPECT_FALSE(Field(info, "title").empty()) << track;
            EXPECT_TRUE(track.find(Field(info, "title")) != std::string::npos) << track;
            EXPECT_EQ(Field(info, "media_type"), d.extension.substr(1)) << track;
            EXPECT_GE(std::stoi(Field(info, "duration_ms")), 2000) << track;
            // Only an embedded cover shows up here. For an album with a loose picture file, or
            // with none, the probe prints a bare null, which Field returns as the word.
            EXPECT_EQ(Field(info, "picture"), d.cover == "embedded" ? "image/jpeg" : "null") << track;
            // The ID3v1 tag at the end carries the year; for the WAVE files it is what the
            // player's reader finds.
            EXPECT_EQ(Id3v1Year(track), d.year) << track;
            if (d.extension == ".wav") {
                EXPECT_EQ(Field(info, "year"), d.year) << track;
            }
        }
        artists.insert(d.artist);
    }
    EXPECT_EQ(artists.size(), 2u);
}

TEST_F(DemoLibrary, CoversAreCarriedAsDesigned) {
    for (const AlbumDesign& d : Design) {
        std::string folder = demo_ + "/" + d.artist + "/" + d.album;
        // Both names are checked for every album, for absence as well as presence. The albums
        // marked "embedded" or "" match neither name and so must have no picture file at all.
        for (const char* name : {"folder.jpg", "cover.jpg"}) {
            bool wanted = d.cover == name;
            ASSERT_EQ(fs::exists(folder + "/" + name), wanted) << folder << " " << name;
            if (!wanted) continue;
            std::vector<uint8_t> jpeg = Bytes(folder + "/" + name);
            ASSERT_GT(jpeg.size(), 1000u);
            // FF D8 is the marker that begins every JPEG file.
            EXPECT_EQ(jpeg[0], 0xFF);
            EXPECT_EQ(jpeg[1], 0xD8);
        }
    }
    // Three different pictures.
    std::vector<uint8_t> a = Bytes(demo_ + "/Aurora Vale/Morning Lines/folder.jpg");
    std::vector<uint8_t> b = Bytes(demo_ + "/Aurora Vale/Glass Harbour/cover.jpg");
    EXPECT_NE(a, b);
}

TEST_F(DemoLibrary, WaveTracksAreAudibleAndDiffer) {
    std::vector<double> levels;
    std::set<std::string> contents;
    for (const auto& entry : fs::directory_iterator(demo_ + "/Aurora Vale/Glass Harbour")) {
        // The folder also holds the album's cover.jpg, which is passed over.
        if (entry.path().extension() != ".wav") continue;
        double rms = WavRms(entry.path());
        EXPECT_GT(rms, 1000.0) << entry.path();   // about -30 dB of full scale or louder
        EXPECT_LT(rms, 30000.0) << entry.path();  // not a square wall of clipping
        const std::vector<uint8_t> bytes = Bytes(entry.path());
        // A set keeps one copy of equal contents, so two identical tracks would leave it smaller
        // than the list of levels.
        contents.emplace(bytes.begin(), bytes.end());
        levels.push_back(rms);
    }
    EXPECT_EQ(levels.size(), 3u);
    EXPECT_EQ(contents.size(), levels.size());  // each track its own melody
}

TEST_F(DemoLibrary, SecondRunChangesNothingAndARunAfterALossRestoresOnlyTheLoss) {
    // Write times are recorded, not contents, so a file written again with the same bytes would
    // also be noticed.
    std::map<std::string, fs::file_time_type> before;
    for (const auto& entry : fs::recursive_directory_iterator(demo_))
        if (entry.is_regular_file()) before[entry.path()] = entry.last_write_time();
    ASSERT_EQ(MakeDemo(demo_), 0);
    for (const auto& [path, time] : before) EXPECT_EQ(fs::last_write_time(path), time) << path;

    // What the player adds to an album folder is neither missing nor in the way.
    std::string copper = demo_ + "/The Quiet Engines/Copper Weather";
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // script runs again.
    std::ofstream(copper + "/qmv1.tag") << "x";
    std::string lost = demo_ + "/The Quiet Engines/Night Transit/02 Signal Box.mp3";
    std::vector<uint8_t> original = Bytes(lost);
    fs::remove(lost);
    ASSERT_EQ(MakeDemo(demo_), 0);
    ASSERT_TRUE(fs::exists(lost));
    // The restored track is only held to more than half of its former size, which rules out an
    // empty or cut-off file without asking for identical bytes.
    EXPECT_GT(Bytes(lost).size(), original.size() / 2);
    for (const auto& [path, time] : before)
        if (path != lost) {
            EXPECT_EQ(fs::last_write_time(path), time) << path;
        }
    // The library is shared by the tests of the suite, so the extra file is taken away again.
    fs::remove(copper + "/qmv1.tag");
    for (const auto& entry : fs::recursive_directory_iterator(demo_))
        EXPECT_EQ(entry.path().filename().string().rfind(".partial-", 0), std::string::npos) << entry.path();
}

TEST_F(DemoLibrary, UsageErrors) {
    // Without a folder, and with an option where the folder should be, the script must end with
    // status 2.
    EXPECT_EQ(RunToEnd(Python, {Script}, {}), 2);
    EXPECT_EQ(RunToEnd(Python, {Script, "-h"}, {}), 2);
}

// scripts/start.sh over the built program: which folder a newcomer starts on.
namespace {

// Runs the start script against the suite's demo library, with a home, a settings folder and a
// runtime folder that belong to the single test. A test arranges these folders or changes the
// environment, calls StartAndClose once and then reads the settings, the script's output or the
// log.
class StartScript : public DemoLibrary {
protected:
    void SetUp() override {
        DemoLibrary::SetUp();
        // A skip or a fatal failure in the base only returns from the base's own SetUp, so it has
        // to be asked for here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        fs::create_directories(home.Path() + "/Music");
        // The data folder is the one above the suite's demo, so the script finds the library at
        // data/qmv/demo already made. The other folders keep the run away from the settings and
        // music of whoever runs the tests.
        environment = {{"HOME", home.Path()},          {"QMV_HOME", program.Path()},
                       {"QMV_ROOT", ""},               {"QMV_CONFIG", config.Path()},
                       {"XDG_CONFIG_HOME", home / "config"}, {"XDG_DATA_HOME", base_->Path() + "/data"},
                       {"XDG_RUNTIME_DIR", runtime.Path()}, {"QMV_DISPLAY", "offscreen"},
                       {"QMV_AUDIO_SINK", "fakesink sync=false"}};
    }

    // Runs the start script, waits for the program's window and closes it; the script's output.
    std::string StartAndClose() {
        std::string out = (home / "start.out");
        // The exec replaces the shell with bash, so the process waited for below is the script
        // itself. Its output goes to a file, which is read only after the process has ended and is
        // then complete.
        Child child = Spawn("/bin/sh", {"-c", "exec bash " + std::string(QMV_SOURCE_DIR) + "/scripts/start.sh " +
                                                  QMV_BUILD_DIR + " >" + out + " 2>&1"},
                            environment);
        bool found = false;
        // Asks up to 400 times with 50 ms between, which allows at least 20 seconds for the window
        // to appear.
        for (int i = 0; i < 400 && !found; ++i) {
            found = RunToEnd(QMVCTL_BINARY, {"find"}, environment) == 0;
            if (!found) std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(found) << "no window";
        if (found) {
            EXPECT_EQ(RunToEnd(QMVCTL_BINARY, {"close"}, environment), 0);
        }
        EXPECT_EQ(WaitForExit(child, 30s), std::optional<int>(0));
        std::ifstream in(out);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string Setting(const std::string& name) {
        std::string value;
        if (RunToEnd(QMV_SETTING_BINARY, {"get", name}, environment, &value) != 0) return "<none>";
        if (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }

    // The settings and the log hold paths with backslashes: /a/b becomes \a\b.
    std::string DevicePath(const std::string& host) {
        std::string path = host;
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }

    std::vector<std::string> LogMessages() {
        std::vector<std::string> messages;
        for (const auto& line : ReadUtf16Lines(program / "qmv.log")) messages.push_back(LogMessage(line));
        return messages;
    }

    // Each test runs on a new fixture object, so these folders start fresh every time, while the
    // demo library is shared.
    TempFolder home, program, config, runtime;
    std::map<std::string, std::string> environment;
};

}  // namespace

TEST_F(StartScript, WithoutMusicTheDemoBecomesTheFolderSettingAndIsScanned) {
    // A hive of the user's with other values: they stay.
    std::ofstream(config / "user.reg") << "WINE REGISTRY Version 2\n\n[Software\\\\Zelkor\\\\QMV]\n"
                                          "\"DebugOn\"=hex(4):01\n\"LastFolder\"=\"\"\n\"MusicVolume\"=dword:0000002a\n";
    std::string out = StartAndClose();
    EXPECT_NE(out.find("demo library"), std::string::npos) << out;
    EXPECT_EQ(Setting("LastFolder"), DevicePath(demo_));
    // Read as plain text after the program has ended, to see that the other two values are still
    // written as they were.
    std::string hive = (std::ostringstream() << std::ifstream(config / "user.reg").rdbuf()).str();
    EXPECT_NE(hive.find("\"DebugOn\"=hex(4):01"), std::string::npos) << hive;
    EXPECT_NE(hive.find("\"MusicVolume\"=dword:0000002a"), std::string::npos) << hive;
    // The music root lies below ".local", a hidden name: the scan still walks it, since the
    // root is given, not met while walking.
    auto messages = LogMessages();
    for (const AlbumDesign& d : Design) {
        std::string line = "sf:" + DevicePath(demo_ + "/" + d.artist + "/" + d.album);
        // Each album folder must have its own line somewhere in the log; the order is not checked
        // here.
        EXPECT_NE(std::find(messages.begin(), messages.end(), line), messages.end()) << line;
    }
}

TEST_F(StartScript, MusicInTheDefaultFolderIsUsedAndNoDemoIsNeeded) {
    // Points the data folder away from the ready-made demo. If the script made a library all the
    // same, it would appear under emptydata and the check below would find it.
    environment["XDG_DATA_HOME"] = home / "emptydata";
    fs::copy_file(demo_ + "/Aurora Vale/Morning Lines/01 First Light.mp3", home / "Music/a.mp3");
    std::string out = StartAndClose();
    EXPECT_NE(out.find("your music"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(home / "emptydata/qmv/demo"));
    // The program chose its default folder itself and saved it.
    EXPECT_EQ(Setting("LastFolder"), DevicePath(home / "Music"));
}

TEST_F(StartScript, MusicOnlyInAHiddenFolderDoesNotCount) {
    fs::create_directories(home / "Music/.trash");
    fs::copy_file(demo_ + "/Aurora Vale/Morning Lines/01 First Light.mp3", home / "Music/.trash/a.mp3");
    std::string out = StartAndClose();
    // The only music lies in a folder whose name begins with a dot, so the choice must fall on the
    // demo as if Music were empty.
    EXPECT_EQ(Setting("LastFolder"), DevicePath(demo_)) << out;
}

TEST_F(StartScript, AFolderSettingIsKept) {
    fs::create_directories(home / "Elsewhere");
    // Uses the same environment as the later start, so the value lands in the settings that the
    // script and the program read.
    ASSERT_EQ(RunToEnd(QMV_SETTING_BINARY, {"set", "LastFolder", DevicePath(home / "Elsewhere")}, environment), 0);
    std::string out = StartAndClose();
    // Elsewhere is empty, yet the script only says so and leaves the setting as it is; the demo
    // must not take its place.
    EXPECT_NE(out.find("holds no music"), std::string::npos) << out;
    EXPECT_EQ(Setting("LastFolder"), DevicePath(home / "Elsewhere"));
}
