// The real program, off screen, on an album that mixes MP3 with FLAC, Opus, Ogg Vorbis and
// AAC tracks made by the real encoders and tagged by mutagen, each with its own embedded
// cover, and a broken FLAC file among them: the play order, the titles and covers on the
// now-playing screen, the lengths its track list stores, the broken file skipped with the
// player's reason in the log; and the same library with MoreFormats 0.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/program.h"
#include "support/x_server.h"

using namespace qmv::test;
using namespace std::chrono_literals;

namespace {

constexpr int W = 480, H = 800;
constexpr int CoverX = 240, CoverY = 300;        // inside the cover at two pixels a unit
constexpr int CornerX = W - 60, CornerY = 60;    // the corner button that turns the cover over
constexpr int TrackSeconds = 20;

struct Track {
    std::string file, title, encode;  // encode: tone.wav to the file, in the album folder
    std::string colour;               // the embedded front cover's colour; empty: none
};

const std::vector<Track> Album = {
    {"01 Alpha.mp3", "Alpha", "ffmpeg -v error -y -i ../tone.wav -c:a libmp3lame -b:a 64k", ""},
    {"02 Beta.flac", "Beta", "flac -s -f -o", "0xFF0000"},
    {"03 Gamma.MP3", "Gamma", "ffmpeg -v error -y -i ../tone.wav -c:a libmp3lame -b:a 64k", ""},
    {"04 Delta.opus", "Delta", "opusenc --quiet", "0x00FF00"},
    {"05 Epsilon.ogg", "Epsilon", "oggenc -Q -o", "0x0000FF"},
    {"06 Zeta.m4a", "Zeta", "ffmpeg -v error -y -i ../tone.wav -c:a aac -b:a 64k", "0xFFFF00"},
    {"07 Broken.flac", "07 Broken", "", ""},
    {"08 Omega.mp3", "Omega", "ffmpeg -v error -y -i ../tone.wav -c:a libmp3lame -b:a 64k", ""},
};

// Tags one file: title, artist, album, and for the new formats a back cover (white) before
// the front cover, so that the front one has to be picked.
constexpr const char* TagScript = R"(
import sys, base64
from mutagen.flac import FLAC, Picture
from mutagen.oggvorbis import OggVorbis
from mutagen.oggopus import OggOpus
from mutagen.mp4 import MP4, MP4Cover
from mutagen.id3 import ID3, TIT2, TPE1, TALB
path, title, front = sys.argv[1:4]
artist, album = 'Mixed Quartet', 'Mixed Album'
def picture(name, kind):
    p = Picture()
    p.type, p.mime, p.desc = kind, 'image/jpeg', ''
    p.data = open(name, 'rb').read()
    return p
lower = path.lower()
if lower.endswith('.mp3'):
    t = ID3()
    t.add(TIT2(encoding=3, text=title)); t.add(TPE1(encoding=3, text=artist)); t.add(TALB(encoding=3, text=album))
    t.save(path, v2_version=3)
elif lower.endswith('.m4a'):
    f = MP4(path)
    f['\xa9nam'], f['\xa9ART'], f['\xa9alb'] = [title], [artist], [album]
    f['covr'] = [MP4Cover(open(front, 'rb').read(), imageformat=MP4Cover.FORMAT_JPEG)]
    f.save()
else:
    f = FLAC(path) if lower.endswith('.flac') else (OggOpus(path) if lower.endswith('.opus') else OggVorbis(path))
    f['TITLE'], f['ARTIST'], f['ALBUM'] = title, artist, album
    pictures = [picture('../white.jpg', 4), picture(front, 3)]
    if lower.endswith('.flac'):
        for p in pictures:
            f.add_picture(p)
    else:
        f['METADATA_BLOCK_PICTURE'] = [base64.b64encode(p.write()).decode('ascii') for p in pictures]
    f.save()
)";

class MoreFormatsProgram : public ::testing::Test, protected ProgramFolders {
protected:
    void SetUp() override {
        for (const char* tool : {"ffmpeg", "ffprobe", "flac", "oggenc", "opusenc"})
            ASSERT_FALSE(FindProgram(tool).empty()) << tool << " is missing (it makes the library)";
        ASSERT_EQ(Sh("/usr/bin/python3 -c 'import mutagen'"), 0) << "python3-mutagen is missing";
        environment = ProgramEnvironment({{"QMV_DISPLAY", "offscreen"},
                                          {"DISPLAY", ""},
                                          {"WAYLAND_DISPLAY", ""},
                                          {"QMV_AUDIO_SINK", "fakesink sync=true"},
                                          {"LSAN_OPTIONS", "detect_leaks=0"}});
        artefacts = std::string(QMV_E2E_ARTEFACTS) + "/more_formats";
        std::filesystem::create_directories(artefacts);
        MakeAlbum();
    }

    int Sh(const std::string& command, std::string* output = nullptr) {
        return RunToEnd("/bin/sh", {"-c", command}, {}, output, 60s);
    }
    static std::string Quote(const std::string& text) {
        std::string out = "'";
        for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }

    void MakeAlbum() {
        folder = root / "Music/A Mixed";
        std::filesystem::create_directories(folder);
        const std::string music = Quote(root / "Music");
        std::ofstream(root / "Music/tag.py") << TagScript;
        ASSERT_EQ(Sh("cd " + music + " && ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=22050:duration=" +
                     std::to_string(TrackSeconds) + " -ac 1 tone.wav && ffmpeg -v error -y -f lavfi -i "
                     "color=c=0xFFFFFF:s=64x64 -frames:v 1 white.jpg"),
                  0);
        for (const Track& t : Album) {
            const std::string file = Quote(t.file);
            const std::string in = "cd " + Quote(folder) + " && ";
            if (t.encode.empty()) {
                std::mt19937 random(7);
                std::vector<char> noise(8192);
                for (char& c : noise) c = static_cast<char>(random());
                std::ofstream(folder + "/" + t.file, std::ios::binary).write(noise.data(), std::streamsize(noise.size()));
                continue;
            }
            std::string encode = t.encode;
            if (encode.rfind("ffmpeg", 0) == 0) encode += " " + file;
            else if (encode.rfind("opusenc", 0) == 0) encode += " ../tone.wav " + file;
            else encode += " " + file + " ../tone.wav";
            ASSERT_EQ(Sh(in + encode + " 2>/dev/null"), 0) << t.file;
            std::string front = "''";
            if (!t.colour.empty()) {
                front = Quote("../" + t.title + ".jpg");
                ASSERT_EQ(Sh(in + "ffmpeg -v error -y -f lavfi -i color=c=" + t.colour + ":s=128x128 -frames:v 1 " + front), 0);
            }
            ASSERT_EQ(Sh(in + "/usr/bin/python3 ../tag.py " + file + " " + Quote(t.title) + " " + front), 0) << t.file;
        }
    }

    using ProgramFolders::WriteHive;
    void WriteHive(bool moreFormats) const {
        WriteHive(std::string("\"DebugOn\"=hex(4):01\n"
                              "\"SaveLastMusic\"=hex(4):01\n"
                              "\"AlwaysLoadEmbedAlbumPic\"=hex(4):01\n"
                              "\"LastFolder\"=\"\\\\Music\"\n"
                              "\"LastMusic\"=\"\\\\Music\\\\A Mixed\\\\01 Alpha.mp3\"\n") +
                  (moreFormats ? "" : "\"MoreFormats\"=hex(4):00\n"));
    }

    bool WaitForTitle(const std::string& title) const { return WaitForSetting("CurrentTitle", "\"" + title + "\"", 15s); }

    bool StartProgram() {
        Launch();
        return WaitUntil([&] { return StartedUp(); }, 20s);
    }

    // The presented frame, kept as an artefact.
    std::vector<uint8_t> Snapshot(const std::string& name) {
        std::this_thread::sleep_for(700ms);  // the slide and the fades have settled
        return SnapshotRows(artefacts + "/" + name + ".png", W, H);
    }
    // The mean colour of a 20 x 20 square around a point, as 0xRRGGBB rounded to full
    // channels: 0xFF0000 for a red picture.
    static uint32_t Colour(const std::vector<uint8_t>& frame, int cx, int cy) {
        long sum[3] = {0, 0, 0};
        for (int y = cy - 10; y < cy + 10; ++y)
            for (int x = cx - 10; x < cx + 10; ++x)
                for (int c = 0; c < 3; ++c) sum[c] += frame[3 * (size_t(y) * W + size_t(x)) + size_t(c)];
        uint32_t colour = 0;
        for (int c = 0; c < 3; ++c) colour = colour << 8 | (sum[c] / 400 > 160 ? 0xFF : sum[c] / 400 < 60 ? 0 : 0x80);
        return colour;
    }

    double ProbeSeconds(const std::string& file) {
        std::string output;
        if (Sh("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(folder + "/" + file), &output) != 0)
            return -1;
        return std::atof(output.c_str());
    }

    struct Row {
        int number;
        std::string title;
        uint32_t seconds;
    };
    // qmv2.tag: u8 N | N x (u8 number | u8 L | L bytes of UTF-16LE with terminator | u32 BE seconds).
    std::vector<Row> TrackListCache() {
        std::ifstream in(folder + "/qmv2.tag", std::ios::binary);
        std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<Row> rows;
        size_t at = 1;
        for (int i = 0; !b.empty() && i < b[0] && at + 2 <= b.size(); ++i) {
            Row row{b[at], {}, 0};
            const size_t length = b[at + 1];
            at += 2;
            if (at + length + 4 > b.size()) break;
            for (size_t k = 0; k + 1 < length; k += 2)
                if (uint16_t unit = uint16_t(b[at + k] | b[at + k + 1] << 8); unit != 0) row.title += char(unit);
            at += length;
            row.seconds = uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
            at += 4;
            rows.push_back(row);
        }
        return rows;
    }

    std::string folder, artefacts;
};

TEST_F(MoreFormatsProgram, MixedAlbumPlaysInOrderWithItsTitlesCoversAndLengths) {
    WriteHive(true);
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitForTitle("Alpha")) << "the last track is restored";

    // Through the album with "next": every track in path order, each with its title and,
    // for the new formats, its own front cover on the now-playing screen.
    for (size_t i = 1; i < Album.size(); ++i) {
        const Track& t = Album[i];
        if (t.encode.empty()) continue;  // the broken file: skipped, below
        ASSERT_EQ(Ctl({"next"}), 0);
        ASSERT_TRUE(WaitForTitle(t.title)) << t.file;
        const std::vector<uint8_t> frame = Snapshot(std::to_string(i + 1) + "_" + t.title);
        ASSERT_FALSE(frame.empty()) << t.file;
        if (!t.colour.empty()) {
            EXPECT_EQ(Colour(frame, CoverX, CoverY), std::strtoul(t.colour.c_str(), nullptr, 16)) << t.file;
        }
        if (t.title == "Zeta") {
            // The next track cannot be decoded: the player's error moves on to the one after.
            ASSERT_EQ(Ctl({"next"}), 0);
            ASSERT_TRUE(WaitForTitle("Omega"));
            const auto messages = LogMessages();
            bool played = false;
            std::vector<std::string> errors;
            for (const std::string& m : messages) {
                played = played || m.find("Play:\\Music\\A Mixed\\07 Broken.flac") == 0;
                if (m.rfind("MediaError ", 0) == 0) errors.push_back(m);
            }
            EXPECT_TRUE(played) << "the broken file was handed to the player";
            // One error, the broken file's, with the player's words: every other track decoded.
            ASSERT_EQ(errors.size(), 1u);
            const std::string item = "MediaError \\Music\\A Mixed\\07 Broken.flac: ";
            EXPECT_EQ(errors[0].rfind(item, 0), 0u) << errors[0];
            EXPECT_GT(errors[0].size(), item.size() + 5) << errors[0] << ": the player's words";
            RecordProperty("media_error", errors[0]);
            break;
        }
    }
    const std::string prefix = "Play:\\Music\\A Mixed\\";
    std::vector<std::string> played;
    for (const std::string& m : LogMessages())
        if (m.rfind(prefix, 0) == 0) played.push_back(m.substr(prefix.size(), m.rfind(' ') - prefix.size()));
    std::vector<std::string> expected;
    for (const Track& t : Album) expected.push_back(t.file);
    EXPECT_EQ(played, expected);

    // The first embedded cover met (the FLAC's front cover, not its back cover) became the
    // album's folder.jpg.
    std::ifstream cover(folder + "/folder.jpg", std::ios::binary);
    std::ifstream red(root / "Music/Beta.jpg", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(cover), {}), std::string(std::istreambuf_iterator<char>(red), {}));

    // The corner button turns the cover over: the track list, and with it qmv2.tag, holds
    // every track's title and its length in whole seconds.
    TapThroughSocket(CornerX, CornerY);
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(folder + "/qmv2.tag"); }, 15s)) << "the track list is shown";
    Snapshot("9_track_list");
    const std::vector<Row> rows = TrackListCache();
    ASSERT_EQ(rows.size(), Album.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].title, Album[i].title) << Album[i].file;
        if (Album[i].encode.empty()) {
            EXPECT_EQ(rows[i].seconds, 0u) << Album[i].file;
            continue;
        }
        const double probed = ProbeSeconds(Album[i].file);
        EXPECT_GE(rows[i].seconds, std::floor(probed * 0.99)) << Album[i].file << " ffprobe " << probed;
        EXPECT_LE(rows[i].seconds, probed * 1.01) << Album[i].file << " ffprobe " << probed;
    }
    StopProgram();
}

TEST_F(MoreFormatsProgram, WithMoreFormatsOffOnlyTheFourFormatsArePlayed) {
    WriteHive(false);
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitForTitle("Alpha"));
    ASSERT_EQ(Ctl({"next"}), 0);
    ASSERT_TRUE(WaitForTitle("Gamma")) << "the FLAC track is no track";
    ASSERT_EQ(Ctl({"next"}), 0);
    ASSERT_TRUE(WaitForTitle("Omega"));
    for (const std::string& m : LogMessages()) {
        EXPECT_EQ(m.find(".flac"), std::string::npos) << m;
        EXPECT_EQ(m.find(".opus"), std::string::npos) << m;
        EXPECT_EQ(m.find(".m4a"), std::string::npos) << m;
    }
    StopProgram();
    EXPECT_EQ(Setting("MoreFormats"), "hex(4):00") << "kept as it was";
}

}  // namespace
