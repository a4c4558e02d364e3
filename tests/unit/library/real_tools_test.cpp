// Files written by real encoders and taggers (lame, ffmpeg, mutagen), read back with the
// media-information service and the tag reader. Skipped where the tools are missing; the
// set-up script installs them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "library/media_info.h"
#include "library_fixture.h"
#include "platform/text.h"

using namespace qmv;
using namespace qmv::library;

namespace {

// Runs a shell command; its exit code, its standard output in `output`.
int Shell(const std::string& command, std::string* output = nullptr) {
    return test::RunToEnd("/bin/sh", {"-c", command}, {}, output, std::chrono::seconds(60));
}

bool HaveCommand(const std::string& name) { return Shell("command -v " + name + " >/dev/null 2>&1") == 0; }

// A Python that has mutagen, or empty.
std::string PythonWithMutagen() {
    for (const char* python : {"/usr/bin/python3", "python3"})
        if (Shell(std::string(python) + " -c 'import mutagen' >/dev/null 2>&1") == 0) return python;
    return {};
}

std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Writes the four tags and a front cover with mutagen, as ID3 version 2.3 (UTF-16 text) or
// 2.4 (UTF-8 text), replacing whatever tag the encoder wrote.
constexpr const char* MutagenScript = R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK, APIC
path, version, title, artist, album, track, picture, mime = sys.argv[1:9]
encoding = 3 if version == '4' else 1
tags = ID3()
tags.add(TIT2(encoding=encoding, text=title))
tags.add(TPE1(encoding=encoding, text=artist))
tags.add(TALB(encoding=encoding, text=album))
tags.add(TRCK(encoding=encoding, text=track))
with open(picture, 'rb') as f:
    tags.add(APIC(encoding=encoding, mime=mime, type=3, desc='Front', data=f.read()))
tags.save(path, v2_version=int(version))
)";

class RealToolsTest : public test::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        for (const char* tool : {"lame", "ffmpeg", "ffprobe"})
            if (!HaveCommand(tool)) GTEST_SKIP() << tool << " is not installed";
        python_ = PythonWithMutagen();
        if (python_.empty()) GTEST_SKIP() << "python3-mutagen is not installed";
        dir_ = root_ + "/work";
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ + "/tag.py") << MutagenScript;
        // Two seconds of a tone at 44100 Hz, one channel: 88200 samples. A small JPEG and PNG.
        ASSERT_EQ(Run("ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 1 tone.wav"), 0);
        ASSERT_EQ(Run("ffmpeg -v error -f lavfi -i color=c=red:s=16x16 -frames:v 1 cover.jpg"), 0);
        ASSERT_EQ(Run("ffmpeg -v error -f lavfi -i color=c=blue:s=16x16 -frames:v 1 cover.png"), 0);
    }

    int Run(const std::string& command, std::string* output = nullptr) {
        return Shell("cd " + Quote(dir_) + " && " + command, output);
    }

    std::vector<uint8_t> Bytes(const std::string& name) {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The length ffprobe gives the file, in milliseconds.
    double ProbeMs(const std::string& name) {
        std::string output;
        if (Run("ffprobe -v error -show_entries format=duration -of csv=p=0 " + name, &output) != 0) return -1;
        return std::atof(output.c_str()) * 1000.0;
    }

    // The tags the media service reads from the work folder's out.mp3, with its picture
    // written to `picture` when one is named.
    static void ReadOutTags(TagInfo& tags, std::u16string_view picture) {
        MediaInfoService service;
        platform::LockGuard guard(service.ObjectLock());
        ASSERT_TRUE(service.OpenTrack(u"\\work\\out.mp3"));
        EXPECT_TRUE(service.GetTrackTags(tags, false, picture));
        service.CloseTrack();
    }

    static constexpr double GeneratedMs = 2000.0;
    static constexpr double FrameMs = 1152 * 1000.0 / 44100;

    std::string python_;
    std::string dir_;
};

struct Encoding {
    const char* name;
    const char* command;  // tone.wav to out.mp3
    bool xing;            // a Xing header gives the frame count; otherwise the file size does
};

const Encoding Encodings[] = {
    {"lame cbr", "lame --quiet -b 128 tone.wav out.mp3", false},
    {"lame vbr", "lame --quiet -V 4 tone.wav out.mp3", true},
    {"ffmpeg vbr", "ffmpeg -v error -i tone.wav -c:a libmp3lame -q:a 5 out.mp3", true},
    {"ffmpeg cbr", "ffmpeg -v error -i tone.wav -c:a libmp3lame -b:a 96k out.mp3", false},
};

TEST_F(RealToolsTest, EncodedAndTaggedFilesGiveTheirTagsPictureAndLength) {
    struct Tagging {
        const char* version;
        const char* title;
        const char16_t* expectedTitle;
        const char* picture;
        const char* mime;
        PictureKind kind;
    };
    const Tagging taggings[] = {
        {"3", "Caf\xC3\xA9 \xE2\x80\x93 Night", u"Caf\u00E9 \u2013 Night", "cover.jpg", "image/jpeg", PictureKind::Jpeg},
        {"4", "\xC3\x9C" "ber \xE2\x80\x9C" "All\xE2\x80\x9D", u"\u00DCber \u201CAll\u201D", "cover.png", "image/png",
         PictureKind::Png},
    };
    MediaInfoService service;
    for (const Encoding& encoding : Encodings) {
        for (const Tagging& tagging : taggings) {
            std::string label = std::string(encoding.name) + ", ID3v2." + tagging.version;
            std::filesystem::remove(dir_ + "/out.mp3");
            ASSERT_EQ(Run(encoding.command), 0) << label;
            ASSERT_EQ(Run(python_ + " tag.py out.mp3 " + tagging.version + " " + Quote(tagging.title) +
                          " 'The Band' 'First Record' 7/12 " + tagging.picture + " " + tagging.mime),
                      0)
                << label;
            std::filesystem::remove(dir_ + "/picture.bin");

            platform::LockGuard guard(service.ObjectLock());
            ASSERT_TRUE(service.OpenTrack(u"\\work\\out.mp3")) << label;
            EXPECT_EQ(service.Type(), MediaType::Mp3) << label;
            double ms = service.GetDurationMs();
            TagInfo tags;
            EXPECT_TRUE(service.GetTrackTags(tags, false, u"\\work\\picture.bin")) << label;
            service.CloseTrack();

            EXPECT_EQ(tags.title, tagging.expectedTitle) << label;
            EXPECT_EQ(tags.artist, u"The Band") << label;
            EXPECT_EQ(tags.album, u"First Record") << label;
            EXPECT_EQ(tags.track, 7) << label;
            EXPECT_EQ(tags.picture, tagging.kind) << label;
            EXPECT_EQ(Bytes("picture.bin"), Bytes(tagging.picture)) << label;

            // Whole frames are counted, the encoder's delay and padding among them: at least
            // the samples generated, at most three frames more, and ffprobe's length within 1 %.
            double probed = ProbeMs("out.mp3");
            if (encoding.xing) {
                EXPECT_NEAR(ms, probed, probed * 0.01) << label;
            }
            EXPECT_GE(ms, GeneratedMs - 1) << label;
            EXPECT_LE(ms, GeneratedMs + 3 * FrameMs) << label;
        }
    }
}

TEST_F(RealToolsTest, TagsWrittenByTheEncodersThemselves) {
    struct Case {
        const char* name;
        const char* command;
    };
    const Case cases[] = {
        // lame writes ID3v2.3 with Latin-1 text where it can.
        {"lame", "lame --quiet -V 5 --add-id3v2 --tt 'Song One' --ta 'The Band' --tl 'First Record' --tn 7/12 "
                 "--ti cover.jpg tone.wav out.mp3"},
        // ffmpeg writes ID3v2.4 with UTF-8 text.
        {"ffmpeg", "ffmpeg -v error -i tone.wav -i cover.jpg -map 0 -map 1 -c:a libmp3lame -q:a 5 -c:v copy "
                   "-metadata title='Song One' -metadata artist='The Band' -metadata album='First Record' "
                   "-metadata track=7/12 out.mp3"},
    };
    MediaInfoService service;
    for (const Case& c : cases) {
        std::filesystem::remove(dir_ + "/out.mp3");
        std::filesystem::remove(dir_ + "/picture.bin");
        ASSERT_EQ(Run(c.command), 0) << c.name;
        platform::LockGuard guard(service.ObjectLock());
        ASSERT_TRUE(service.OpenTrack(u"\\work\\out.mp3")) << c.name;
        double ms = service.GetDurationMs();
        TagInfo tags;
        EXPECT_TRUE(service.GetTrackTags(tags, true, u"\\work\\picture.bin")) << c.name;
        service.CloseTrack();
        EXPECT_EQ(tags.title, u"Song One") << c.name;
        EXPECT_EQ(tags.artist, u"The Band") << c.name;
        EXPECT_EQ(tags.album, u"First Record") << c.name;
        EXPECT_EQ(tags.track, 7) << c.name;
        EXPECT_EQ(tags.picture, PictureKind::Jpeg) << c.name;
        EXPECT_EQ(Bytes("picture.bin"), Bytes("cover.jpg")) << c.name;
        double probed = ProbeMs("out.mp3");
        EXPECT_NEAR(ms, probed, probed * 0.01) << c.name;
    }
}

// Tags mutagen writes, then unsynchronises the way an ID3v2.3 writer does (mutagen's own
// encoder; mutagen itself only ever writes tags without it): a 00 after every FF that a
// sync pattern or a 00 follows, and the flag in the tag header.
constexpr const char* UnsynchroniseScript = R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK, APIC
from mutagen.id3._util import unsynch
path, picture = sys.argv[1:3]
tags = ID3()
tags.add(TIT2(encoding=1, text='Unsynchronised \u00FF'))
tags.add(TPE1(encoding=1, text='The Band'))
tags.add(TALB(encoding=1, text='First Record'))
tags.add(TRCK(encoding=1, text='11'))
with open(picture, 'rb') as f:
    tags.add(APIC(encoding=1, mime='image/jpeg', type=3, desc='Front', data=f.read()))
tags.save(path, v2_version=3, padding=lambda info: 0)
with open(path, 'rb') as f:
    data = f.read()
size = sum((b & 0x7F) << (7 * (3 - i)) for i, b in enumerate(data[6:10]))
body = unsynch.encode(data[10:10 + size])
assert len(body) > size, 'nothing to unsynchronise'
syncsafe = bytes((len(body) >> s) & 0x7F for s in (21, 14, 7, 0))
with open(path, 'wb') as f:
    f.write(data[:5] + bytes([data[5] | 0x80]) + syncsafe + body + data[10 + size:])
)";

// qmv-probe's line for a file of the work folder.
std::string ProbeLine(const std::string& dir, const std::string& name) {
    std::string output;
    Shell("cd '" + dir + "' && " QMV_PROBE_BINARY " '" + name + "' 2>/dev/null", &output);
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

// A number field of a qmv-probe line; -1 when it is missing.
double ProbeNumber(const std::string& line, const std::string& field) {
    size_t at = line.find("\"" + field + "\":");
    return at == std::string::npos ? -1 : std::atof(line.c_str() + at + field.size() + 3);
}

TEST_F(RealToolsTest, UnsynchronisedTagKeepsItsTextsAndPicture) {
    std::ofstream(dir_ + "/unsynch.py") << UnsynchroniseScript;
    ASSERT_EQ(Run("lame --quiet -b 128 tone.wav out.mp3"), 0);
    ASSERT_EQ(Run(python_ + " unsynch.py out.mp3 cover.jpg"), 0);
    std::vector<uint8_t> file = Bytes("out.mp3");
    ASSERT_GT(file.size(), 10u);
    ASSERT_EQ(file[5] & 0x80, 0x80) << "the tag says it is unsynchronised";

    const std::string line = ProbeLine(dir_, "out.mp3");
    EXPECT_NE(line.find(R"("title":"Unsynchronised )" "\xC3\xBF" R"(","artist":"The Band","album":"First Record",)"
                        R"("track":11,"year":0,"picture":"image/jpeg","media_type":"mp3")"),
              std::string::npos)
        << line;
    TagInfo tags;
    ASSERT_NO_FATAL_FAILURE(ReadOutTags(tags, u"\\work\\picture.bin"));
    EXPECT_EQ(tags.title, u"Unsynchronised \u00FF");
    EXPECT_EQ(tags.track, 11);
    EXPECT_EQ(Bytes("picture.bin"), Bytes("cover.jpg")) << "the picture as it was before unsynchronisation";
}

TEST_F(RealToolsTest, ConstantBitrateLengthLeavesTheTagsOut) {
    // Ten seconds at 128 kbit/s without a Xing or Info header, a picture of about 30 KB in
    // the ID3v2 tag and an ID3v1 tag at the end: ffprobe's length within 1 %.
    ASSERT_EQ(Run("ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 -ac 1 ten.wav"), 0);
    ASSERT_EQ(Run("ffmpeg -v error -f lavfi -i mandelbrot=size=352x264 -frames:v 1 -q:v 1 big.jpg"), 0);
    ASSERT_GE(Bytes("big.jpg").size(), 28000u);
    ASSERT_EQ(Run("lame --quiet -t -b 128 ten.wav cbr.mp3"), 0);
    ASSERT_EQ(Run(python_ + " tag.py cbr.mp3 3 'Long Tag' 'The Band' 'First Record' 1 big.jpg image/jpeg"), 0);
    ASSERT_EQ(Run(python_ + " -c \"from mutagen.id3 import ID3; t = ID3('cbr.mp3'); t.save(v1=2, v2_version=3)\""), 0);
    std::vector<uint8_t> file = Bytes("cbr.mp3");
    ASSERT_GT(file.size(), 128u);
    ASSERT_EQ(std::string(file.end() - 128, file.end() - 125), "TAG");

    double probed = ProbeMs("cbr.mp3");
    ASSERT_GT(probed, 9000);
    std::string line = ProbeLine(dir_, "cbr.mp3");
    double ms = ProbeNumber(line, "duration_ms");
    EXPECT_NEAR(ms, probed, probed * 0.01) << line;
    EXPECT_NE(line.find(R"("picture":"image/jpeg")"), std::string::npos) << line;
}

TEST_F(RealToolsTest, TitleWithACharacterBeyondSixteenBits) {
    // ID3v2.4 with UTF-8 text, as mutagen writes it: "Clef 𝄞 Music" whole.
    ASSERT_EQ(Run("lame --quiet -V 4 tone.wav out.mp3"), 0);
    ASSERT_EQ(Run(python_ + " tag.py out.mp3 4 'Clef \xF0\x9D\x84\x9E Music' 'The Band' 'First Record' 1 cover.png image/png"),
              0);
    std::string line = ProbeLine(dir_, "out.mp3");
    EXPECT_NE(line.find("\"title\":\"Clef \xF0\x9D\x84\x9E Music\""), std::string::npos) << line;
    TagInfo tags;
    ASSERT_NO_FATAL_FAILURE(ReadOutTags(tags, u""));
    EXPECT_EQ(tags.title, u"Clef \U0001D11E Music");
}

TEST_F(RealToolsTest, WaveWrittenByFfmpegHasItsLength) {
    MediaInfoService service;
    platform::LockGuard guard(service.ObjectLock());
    ASSERT_TRUE(service.OpenTrack(u"\\work\\tone.wav"));
    EXPECT_EQ(service.Type(), MediaType::Wav);
    EXPECT_EQ(service.GetDurationMs(), 2000u);
    service.CloseTrack();
}

}  // namespace
