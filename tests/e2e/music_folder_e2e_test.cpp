// What the real program reads from and writes into a music folder, started off screen on a
// library made by ffmpeg: a cover picture named in another letter case, and a folder it
// may not write into.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/png_file.h"
#include "support/process.h"
#include "support/program.h"
#include "support/x_server.h"

using namespace qmv::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct Colour {
    double r = 0, g = 0, b = 0;
};

// Every file of a folder with its bytes.
std::map<std::string, std::string> FolderContents(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename()] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    return files;
}

std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) names.push_back(name);
    return names;
}

class MusicFolder : public ::testing::Test, protected ProgramFolders {
protected:
    void SetUp() override {
        ffmpeg_ = FindProgram("ffmpeg");
        if (ffmpeg_.empty()) GTEST_SKIP() << "ffmpeg is not installed (it makes the library)";
        LinkBuildSkin();
        environment = ProgramEnvironment({{"QMV_DISPLAY", "offscreen"},
                                          {"QMV_AUDIO_SINK", "fakesink sync=true"},
                                          {"LSAN_OPTIONS", "detect_leaks=0"}});
        artefacts_ = std::string(QMV_E2E_ARTEFACTS) + "/music_folder";
        fs::create_directories(artefacts_);
    }

    // A test that stops half-way leaves no program running.
    void TearDown() override {
        if (program_.pid > 0) {
            Ctl({"close"});
            WaitForExit(program_, 10s);  // killed when it does not end
        }
        // A folder left read-only would keep its files from being removed.
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(root.Path(), error); !error && it != fs::end(it);
             it.increment(error))
            if (it->is_directory(error)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }

    // A solid-colour JPEG, and a tagged track of `seconds` with `picture` embedded (or none).
    void Picture(const std::string& path, const std::string& colour) {
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_EQ(RunToEnd(ffmpeg_, {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=" + colour + ":s=64x64", "-frames:v",
                                     "1", path},
                           {}),
                  0);
    }
    void Track(const std::string& path, const std::string& title, const std::string& picture, int seconds = 30) {
        fs::create_directories(fs::path(path).parent_path());
        std::vector<std::string> args = {"-v", "error", "-y", "-f", "lavfi", "-i",
                                         "sine=frequency=440:duration=" + std::to_string(seconds)};
        if (!picture.empty())
            args.insert(args.end(), {"-i", picture, "-map", "0", "-map", "1", "-c:v", "mjpeg", "-disposition:v",
                                     "attached_pic"});
        args.insert(args.end(), {"-ac", "1", "-ar", "22050", "-c:a", "libmp3lame", "-b:a", "32k", "-metadata",
                                 "title=" + title, "-metadata", "artist=Test Quartet", "-metadata", "album=Test Album",
                                 path});
        ASSERT_EQ(RunToEnd(ffmpeg_, args, {}), 0) << path;
    }

    // The program restores `track` (a device path) on the now-playing screen.
    void WriteHiveRestoring(const std::string& track) const {
        WriteHive("\"DebugOn\"=hex(4):01\n"
                  "\"SaveLastMusic\"=hex(4):01\n"
                  "\"LastFolder\"=\"\\\\Music\"\n"
                  "\"LastMusic\"=\"" + track + "\"\n");
    }

    // Starts the program (under `wrapper`, a command line put before it), waits for its
    // window and for the restored track to play.
    void StartAndPlay(const std::string& track, const std::vector<std::string>& wrapper = {}) {
        std::vector<std::string> args = wrapper;
        args.push_back(QMV_BINARY);
        const std::string program = args.front();
        args.erase(args.begin());
        program_ = Spawn(program, args, environment);
        ASSERT_TRUE(WaitUntil([&] { return Ctl({"find"}) == 0; }, 20s)) << "the window does not answer";
        ASSERT_TRUE(WaitUntil([&] { return LoggedStartingWith("Play:" + track); }, 20s)) << "the track is not loaded";
        // Restored paused or playing: either way it must come to play, which the player
        // reports as command 3.
        if (!WaitUntil([&] { return LoggedStartingWith("WM_COMMAND 3"); }, 3s)) Ctl({"pause"});
        ASSERT_TRUE(WaitUntil([&] { return LoggedStartingWith("WM_COMMAND 3"); }, 15s)) << "the track does not play";
    }

    void Close() {
        EXPECT_EQ(Ctl({"close"}), 0);
        EXPECT_EQ(WaitForExit(program_, 20s), std::optional<int>(0));
    }

    // The mean colour where the now-playing screen draws the cover, in a snapshot saved as
    // an artefact.
    Colour CoverColour(const std::string& name) {
        const std::string path = artefacts_ + "/" + name + ".png";
        Colour mean;
        if (Ctl({"snapshot", path}) != 0) return mean;
        std::vector<uint8_t> rgb;
        int width = 0, height = 0;
        if (!qmv::platform::ReadPngFile(path, rgb, width, height) || width < 380 || height < 400) return mean;
        double count = 0;
        for (int y = 220; y < 380; ++y)
            for (int x = 160; x < 320; ++x) {
                const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
                mean.r += p[0], mean.g += p[1], mean.b += p[2];
                ++count;
            }
        mean.r /= count, mean.g /= count, mean.b /= count;
        return mean;
    }

    std::string ffmpeg_, artefacts_;
    Child program_;
};

}  // namespace

TEST_F(MusicFolder, CoverNamedInAnotherLetterCaseIsShownAndNoSecondIsMade) {
    const std::string album = root / "Music/Album";
    Picture(album + "/Folder.jpg", "blue");
    Picture(home / "embedded.jpg", "red");
    Track(album + "/01 One.mp3", "One", home / "embedded.jpg");
    WriteHiveRestoring("\\\\Music\\\\Album\\\\01 One.mp3");
    StartAndPlay("\\Music\\Album\\01 One.mp3");
    Colour cover;
    ASSERT_TRUE(WaitUntil([&] { cover = CoverColour("folder_jpg_in_mixed_case"); return cover.b > 150; }, 10s))
        << "the cover's colour: " << cover.r << " " << cover.g << " " << cover.b;
    EXPECT_LT(cover.r, 100) << "Folder.jpg, not the embedded red picture";
    Close();
    auto files = FolderContents(album);
    std::vector<std::string> names = Names(files);
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](std::string n) {
                                std::transform(n.begin(), n.end(), n.begin(), ::tolower);
                                return n == "folder.jpg";
                            }),
              1)
        << testing::PrintToString(names);
}

TEST_F(MusicFolder, ReadOnlyAlbumFolderPlaysShowsItsCoverAndIsLeftAlone) {
    const std::string album = root / "Music/Locked";
    Picture(home / "embedded.jpg", "red");
    Track(album + "/01 One.mp3", "One", home / "embedded.jpg");
    Track(album + "/02 Two.mp3", "Two", "");
    const auto before = FolderContents(album);

    // Read-only for the program: by its permissions where they hold, else (root ignores
    // them) by a read-only bind mount in a mount namespace of the program's own.
    std::vector<std::string> wrapper;
    const std::string probe = album + "/.probe";
    fs::permissions(album, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    bool locked = access(album.c_str(), W_OK) != 0;
    if (!locked) {
        fs::permissions(album, fs::perms::owner_all, fs::perm_options::add);
        const std::string bind = "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"";
        for (const char* unshare : {"-m", "-rm"}) {
            if (RunToEnd("/usr/bin/unshare", {unshare, "/bin/sh", "-c", bind, album, "/bin/sh", "-c",
                                              "! touch \"$0\" 2>/dev/null", probe},
                         {}) == 0 &&
                !fs::exists(probe)) {
                wrapper = {"/usr/bin/unshare", unshare, "/bin/sh", "-c", bind, album};
                locked = true;
                break;
            }
        }
    }
    if (!locked) GTEST_SKIP() << "the folder cannot be made read-only here: permissions are not enforced for this "
                                 "user and no mount namespace can be had";

    WriteHiveRestoring("\\\\Music\\\\Locked\\\\01 One.mp3");
    StartAndPlay("\\Music\\Locked\\01 One.mp3", wrapper);
    Colour cover;
    EXPECT_TRUE(WaitUntil([&] { cover = CoverColour("read_only_folder"); return cover.r > 150; }, 10s))
        << "the embedded picture is shown all the same: " << cover.r << " " << cover.g << " " << cover.b;
    // The next track plays too.
    EXPECT_EQ(Ctl({"next"}), 0);
    EXPECT_TRUE(WaitUntil([&] { return LoggedStartingWith("Play:\\Music\\Locked\\02 Two.mp3"); }, 10s));
    Close();

    fs::permissions(album, fs::perms::owner_all, fs::perm_options::add);
    const auto after = FolderContents(album);
    EXPECT_EQ(Names(after), Names(before)) << "nothing written into the folder: no folder.jpg, qmv1.tag or qmv2.tag";
    EXPECT_TRUE(after == before) << "nothing lost or changed";
}
