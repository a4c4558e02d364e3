// qmv-probe run as a program: one JSON line per file from the player's own readers, and the
// library's order of a folder tree. Files are built byte by byte in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

Bytes S(std::string_view text) { return Bytes(text.begin(), text.end()); }
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes BigEndian32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
Bytes Le16(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
Bytes Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
Bytes Syncsafe(uint32_t v) { return {uint8_t(v >> 21 & 0x7F), uint8_t(v >> 14 & 0x7F), uint8_t(v >> 7 & 0x7F), uint8_t(v & 0x7F)}; }

// A version 2.3 frame: identifier, big-endian size, two flag bytes, body.
Bytes Frame23(std::string_view id, const Bytes& body) { return S(id) + BigEndian32(uint32_t(body.size())) + Bytes{0, 0} + body; }
Bytes Tag23(const Bytes& frames) { return S("ID3") + Bytes{3, 0, 0} + Syncsafe(uint32_t(frames.size())) + frames; }
Bytes Latin1Text(std::string_view text) { return Bytes{0} + S(text); }
Bytes Utf16Text(std::u16string_view text) {
    Bytes out = {1, 0xFF, 0xFE};
    for (char16_t c : text) out = out + Le16(c);
    return out;
}

// MPEG-1 Layer III, 128 kbit/s, 44100 Hz, stereo: frames of 417 bytes, 1152 samples. The
// first frame carries a Xing header after its 32 bytes of side information.
Bytes XingFrames(uint32_t frames) {
    Bytes first = BigEndian32(0xFFFB9000) + Bytes(32, 0) + S("Xing") + BigEndian32(1) + BigEndian32(frames);
    first.resize(417, 0);
    Bytes second = BigEndian32(0xFFFB9000);
    second.resize(417, 0);
    return first + second + second;
}

// One second of 16-bit stereo PCM at 44100 Hz.
Bytes PcmWave() {
    Bytes fmt = Le16(1) + Le16(2) + Le32(44100) + Le32(176400) + Le16(4) + Le16(16);
    Bytes data(176400, 0);
    Bytes body = S("WAVE") + S("fmt ") + Le32(uint32_t(fmt.size())) + fmt + S("data") + Le32(uint32_t(data.size())) + data;
    return S("RIFF") + Le32(uint32_t(body.size())) + body;
}

class QmvProbe : public ::testing::Test {
protected:
    std::string Write(const std::string& relative, const Bytes& bytes) {
        fs::path path = folder_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path.string();
    }
    // Runs the probe in the temporary folder; its exit code, its output lines in `lines`.
    int Run(const std::vector<std::string>& args, std::vector<std::string>& lines) {
        std::string output;
        std::string script = "cd \"$0\" && exec \"$@\" 2>/dev/null";  // stdout only
        std::vector<std::string> all = {"-c", script, folder_.Path(), QMV_PROBE_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        int code = qmv::test::RunToEnd("/bin/sh", all, {{"TMPDIR", folder_.Path()}}, &output);
        lines.clear();
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return code;
    }
    // Probing `name` before the one-second "there.wav": `name` gets the line of a file that
    // cannot be opened, the wave its own, and the run fails.
    void ExpectUnopenedBesideTheWave(const std::string& name) {
        std::vector<std::string> lines;
        EXPECT_EQ(Run({name, "there.wav"}, lines), 1);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], R"({"path":")" + name + R"(","title":"","artist":"","album":"","track":0,"year":0,)"
                            R"("picture":null,"media_type":"none","duration_ms":0})");
        EXPECT_NE(lines[1].find(R"("media_type":"wav","duration_ms":1000})"), std::string::npos) << lines[1];
    }

    qmv::test::TempFolder folder_;
};

TEST_F(QmvProbe, PrintsWhatTheReadersFoundOneLinePerFileInTheOrderGiven) {
    Bytes png = S("\x89PNG\r\n\x1a\n") + Bytes(20, 7);
    Bytes tagged = Tag23(Frame23("TIT2", Latin1Text("Song")) + Frame23("TPE1", Latin1Text("Band")) +
                         Frame23("TALB", Latin1Text("Record")) + Frame23("TRCK", Latin1Text("03/12")) +
                         Frame23("APIC", S(std::string_view("\0image/png\0\x03\0", 14)) + png)) +
                   XingFrames(100);
    Write("tagged.mp3", tagged);
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 0xFF, 0xD9};
    Write("cover.mp3", Tag23(Frame23("APIC", S(std::string_view("\0image/jpeg\0\x03\0", 15)) + jpeg)) + XingFrames(10));
    Write("sound.wav", PcmWave());
    Write("other.wma", S("not audio at all:") + Bytes(100, 0x20));

    std::vector<std::string> lines;
    EXPECT_EQ(Run({"tagged.mp3", "sound.wav", "cover.mp3", "other.wma"}, lines), 0);
    ASSERT_EQ(lines.size(), 4u);
    // 100 frames × 1152 samples at 44100 Hz: 2612 ms.
    EXPECT_EQ(lines[0], R"({"path":"tagged.mp3","title":"Song","artist":"Band","album":"Record","track":3,"year":0,)"
                        R"("picture":"image/png","media_type":"mp3","duration_ms":2612})");
    EXPECT_EQ(lines[1], R"({"path":"sound.wav","title":"","artist":"","album":"","track":0,"year":0,)"
                        R"("picture":null,"media_type":"wav","duration_ms":1000})");
    EXPECT_EQ(lines[2], R"({"path":"cover.mp3","title":"","artist":"","album":"","track":0,"year":0,)"
                        R"("picture":"image/jpeg","media_type":"mp3","duration_ms":261})");
    EXPECT_EQ(lines[3], R"({"path":"other.wma","title":"","artist":"","album":"","track":0,"year":0,)"
                        R"("picture":null,"media_type":"none","duration_ms":0})");
}

TEST_F(QmvProbe, EscapesOddCharactersAsJson) {
    // Quote, backslash, control characters, a letter beyond ASCII, a pair of surrogates and a
    // lone surrogate half.
    std::u16string title = u"a\"b\\c\x01\n\td\u00E9\U0001F600";
    title += char16_t(0xD800);
    title += u"z";
    Write("odd \"name\".mp3", Tag23(Frame23("TIT2", Utf16Text(title)) + Frame23("TPE1", Latin1Text("\x7F\x1F"))) +
                                  XingFrames(1));
    std::vector<std::string> lines;
    EXPECT_EQ(Run({"odd \"name\".mp3"}, lines), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "{\"path\":\"odd \\\"name\\\".mp3\","
                        "\"title\":\"a\\\"b\\\\c\\u0001\\n\\td\xC3\xA9\xF0\x9F\x98\x80\\ud800z\","
                        "\"artist\":\"\\u007f\\u001f\",\"album\":\"\",\"track\":0,\"year\":0,"
                        "\"picture\":null,\"media_type\":\"mp3\",\"duration_ms\":26}");
}

TEST_F(QmvProbe, FileThatCannotBeOpenedStillGetsItsLineAndFailsTheRun) {
    Write("there.wav", PcmWave());
    ExpectUnopenedBesideTheWave("missing.mp3");
}

TEST_F(QmvProbe, ScanListsAlbumsAndTracksInLibraryOrder) {
    for (const char* name : {"lib/A/b.mp3", "lib/A/A.mp3", "lib/A/notes.txt", "lib/A/CD2/x.wav", "lib/A B/y.wma",
                             "lib/.hidden/h.mp3", "lib/top.mp2", "lib/Empty/Deeper/z.MP3"})
        Write(name, S("x"));
    std::vector<std::string> lines;
    EXPECT_EQ(Run({"--scan", "lib"}, lines), 0);
    std::vector<std::string> expected = {
        R"({"album":"lib","device":"\\"})",
        R"({"track":"lib/top.mp2","device":"\\top.mp2"})",
        R"({"album":"lib/A","device":"\\A"})",
        R"({"track":"lib/A/A.mp3","device":"\\A\\A.mp3"})",
        R"({"track":"lib/A/b.mp3","device":"\\A\\b.mp3"})",
        R"({"album":"lib/A B","device":"\\A B"})",
        R"({"track":"lib/A B/y.wma","device":"\\A B\\y.wma"})",
        R"({"album":"lib/A/CD2","device":"\\A\\CD2"})",
        R"({"track":"lib/A/CD2/x.wav","device":"\\A\\CD2\\x.wav"})",
        R"({"album":"lib/Empty/Deeper","device":"\\Empty\\Deeper"})",
        R"({"track":"lib/Empty/Deeper/z.MP3","device":"\\Empty\\Deeper\\z.MP3"})",
    };
    EXPECT_EQ(lines, expected);
}

// Links to "." (two of 15 and two of 12 characters), to "..", and two folders linked to
// each other: every real folder is listed once and the scan ends at once.
TEST_F(QmvProbe, ScanOfLoopingLinksListsEveryRealFolderOnce) {
    for (const char* name : {"lib/A/a.mp3", "lib/B/b.mp3", "lib/C/c.mp3"}) Write(name, S("x"));
    for (const char* link : {"lib/fifteen-chars", "lib/fifteen-again", "lib/twelve-chars", "lib/twelve-again"})
        fs::create_directory_symlink(".", folder_ / link);
    fs::create_directory_symlink("..", folder_ / "lib/A/up");
    fs::create_directory_symlink("../C", folder_ / "lib/B/to-c");
    fs::create_directory_symlink("../B", folder_ / "lib/C/to-b");
    std::vector<std::string> lines;
    EXPECT_EQ(Run({"--scan", "lib"}, lines), 0);
    std::vector<std::string> expected = {
        R"({"album":"lib/A","device":"\\A"})", R"({"track":"lib/A/a.mp3","device":"\\A\\a.mp3"})",
        R"({"album":"lib/B","device":"\\B"})", R"({"track":"lib/B/b.mp3","device":"\\B\\b.mp3"})",
        R"({"album":"lib/C","device":"\\C"})", R"({"track":"lib/C/c.mp3","device":"\\C\\c.mp3"})",
    };
    EXPECT_EQ(lines, expected);
}

// A FIFO named like a track is no file: it gets the line of a file that cannot be opened,
// and the probe never waits for a writer.
TEST_F(QmvProbe, AFifoNamedLikeATrackCountsAsMissing) {
    Write("there.wav", PcmWave());
    ASSERT_EQ(mkfifo((folder_ / "fifo.mp3").c_str(), 0600), 0);
    ExpectUnopenedBesideTheWave("fifo.mp3");
}

TEST_F(QmvProbe, ScanOfAMissingFolderFails) {
    std::vector<std::string> lines;
    EXPECT_EQ(Run({"--scan", "nowhere"}, lines), 1);
    EXPECT_TRUE(lines.empty());
}

TEST_F(QmvProbe, NoArgumentsIsAUsageError) {
    std::vector<std::string> lines;
    EXPECT_EQ(Run({}, lines), 2);
}

}  // namespace

// The dynamic loader's own account (LD_DEBUG=libs, on standard error) of what a run loaded.
std::string LoadedLibraries(const std::string& folder, const std::vector<std::string>& files) {
    std::string output;
    std::vector<std::string> all = {"-c", "cd \"$0\" && exec \"$@\" 2>&1 >/dev/null", folder, QMV_PROBE_BINARY};
    all.insert(all.end(), files.begin(), files.end());
    qmv::test::RunToEnd("/bin/sh", all, {{"TMPDIR", folder}, {"LD_DEBUG", "libs"}}, &output);
    return output;
}

TEST_F(QmvProbe, TagLibIsLoadedOnlyWhenAFileOfItsFormatsIsRead) {
    Write("song.mp3", Tag23(Frame23("TIT2", Latin1Text("Song"))) + XingFrames(10));
    Write("sound.wav", PcmWave());
    // STREAMINFO only (the last metadata block): 4096-sample blocks, 44100 Hz, stereo, 16 bits.
    Bytes streamInfo = Bytes{0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0x0A, 0xC4, 0x42, 0xF0, 0, 0, 0, 0} + Bytes(16, 0);
    Write("song.flac", S("fLaC") + Bytes{0x80, 0, 0, 34} + streamInfo);

    std::string plain = LoadedLibraries(folder_.Path(), {"song.mp3", "sound.wav"});
    ASSERT_NE(plain.find("libc.so"), std::string::npos) << "no loader account: " << plain;
    EXPECT_EQ(plain.find("libtag"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("qmv-taglib"), std::string::npos) << plain;

    std::string tagged = LoadedLibraries(folder_.Path(), {"song.mp3", "song.flac"});
    EXPECT_NE(tagged.find("libtag"), std::string::npos) << tagged;

    std::vector<std::string> lines;
    EXPECT_EQ(Run({"song.mp3", "song.flac"}, lines), 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(R"("title":"Song")"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(R"("media_type":"flac")"), std::string::npos) << lines[1];
}
