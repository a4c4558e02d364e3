/*
 * Builds MP3 and WAVE files byte by byte and checks how they are recognised, how long they are
 * said to last and which tags are read from them. The helpers compose headers, frames, tags and
 * chunks; the fixture writes the result below a temporary folder named by QMV_ROOT and hands the
 * service a path rooted there. Measure then runs one open, ask and close sequence, so a single
 * service can serve a whole table of cases. Expected durations are whole milliseconds with the
 * fraction dropped: 11 049 984 samples at 44100 Hz are 250566.5 ms and count as 250566.
 */
#include "library/media_info.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "id3_bytes.h"
#include "platform/paths.h"
#include "support/environment.h"
#include "support/process.h"

using namespace qmv;
using namespace qmv::library;
namespace fs = std::filesystem;

using qmv::test::ScopedEnvironment;

namespace {

using namespace qmv::test::bytes;

Bytes BigEndian32(uint32_t v) { return BigEndian(v, 4); }
// Bits above the low 16 are dropped, which lets Le32 pass its halves through here.
Bytes Le16(uint32_t v) { return B({int(v & 255), int(v >> 8 & 255)}); }
Bytes Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// Version id bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5. Layer bits: 3 layer I, 2 layer II, 1 layer III.
uint32_t Header(uint32_t versionId, uint32_t layerBits, uint32_t bitrateIndex, uint32_t rateIndex,
                uint32_t padding = 0, uint32_t mode = 0) {
    // The top 11 bits are the sync pattern, and bit 16 set means that no checksum follows the
    // header. Header(3, 1, 9, 0) gives 0xFFFB9000. Arguments are not masked, so one too large for
    // its field would spill into its neighbour.
    return 0xFFE00000u | versionId << 19 | layerBits << 17 | 1u << 16 | bitrateIndex << 12 | rateIndex << 10 |
           padding << 9 | mode << 6;
}
const uint32_t Mpeg1Layer3At128 = Header(3, 1, 9, 0);  // 44100 Hz, stereo, frames of 417 bytes

// `count` frames of `size` bytes, each starting with `header`; the first one's bytes from
// offset 4 on can be given (a Xing or VBRI header).
Bytes Frames(uint32_t header, size_t size, size_t count, const Bytes& firstBody = {}) {
    Bytes out;
    for (size_t i = 0; i < count; ++i) {
        Bytes frame = BigEndian32(header);
        if (i == 0) frame = frame + firstBody;
        // Fills the frame with zeros up to its size, so no stray sync pattern appears inside it. A
        // body longer than size - 4 would be cut here.
        frame.resize(size, 0);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// An ID3v2.3 tag of exactly `total` bytes, all padding.
Bytes PaddingTag(uint32_t total) { return Tag(3, {}, 0, total - 10); }

// The body starts right after the 4-byte frame header, so `sideInfo` is the distance from there to
// the id: 32 for MPEG-1 stereo, 17 for MPEG-1 single channel or MPEG-2 stereo, 9 for MPEG-2 single
// channel. Bit 0 of `flags` says that the frame count is present. The count is written whatever
// the flags say, so a test can clear the bit and see the field ignored.
Bytes XingBody(size_t sideInfo, uint32_t frames, const char* id = "Xing", uint32_t flags = 0x0F) {
    return Bytes(sideInfo, 0) + S(id) + BigEndian32(flags) + BigEndian32(frames) + BigEndian32(123456);
}

// A RIFF WAVE file: "fmt " with the given fields (16 bytes, or 18 with `extra`), chunks
// between the format and "data", then the data chunk.
struct WaveSpec {
    uint16_t tag = 1;
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint32_t averageBytes = 176400;
    uint16_t align = 4;
    uint16_t bits = 16;
    Bytes before;  // chunks before "fmt "
    Bytes after;   // chunks between "fmt " and "data"
    // The size the "data" chunk claims, kept apart from dataBytes, the zero bytes really written,
    // so that a file can promise more sound than it holds.
    uint32_t dataSize = 0;
    uint32_t dataBytes = 0;
};
// With nothing in `before` or `after`, "fmt " stands at offset 12, "data" at 36 and the sound at
// 44. Chunks are joined as given, with no padding byte after one of odd size. The RIFF size comes
// from the bytes really written, not from dataSize.
Bytes Wave(const WaveSpec& w) {
    Bytes format = Le16(w.tag) + Le16(w.channels) + Le32(w.rate) + Le32(w.averageBytes) + Le16(w.align) + Le16(w.bits);
    Bytes body = S("WAVE") + w.before + S("fmt ") + Le32(uint32_t(format.size())) + format + w.after + S("data") +
                 Le32(w.dataSize) + Bytes(w.dataBytes, 0);
    return S("RIFF") + Le32(uint32_t(body.size())) + body;
}

// The members are built before SetUp runs, so QMV_ROOT already names the temporary folder when the
// paths are read from the environment.
class MediaInfoTest : public ::testing::Test {
protected:
    void SetUp() override { platform::ResetPathsFromEnvironment(); }
    void TearDown() override {
        // The order matters: the track is closed while its folder still exists, and the override
        // of QMV_ROOT ends before the paths are read again, so that later tests do not inherit
        // this folder.
        service_.CloseTrack();
        root_.reset();
        platform::ResetPathsFromEnvironment();
    }

    // Replaces a file of the same name. The stream is closed on return, so the content is complete
    // before the caller opens the path. Each byte of the name becomes one UTF-16 unit, which is
    // right for ASCII names only.
    std::u16string Put(const std::string& name, const Bytes& bytes) {
        std::ofstream out(temp_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::u16string path(1, u'\\');
        path.append(name.begin(), name.end());
        return path;
    }

    // OpenTrack's result and the duration it gives.
    std::pair<bool, uint32_t> Measure(const Bytes& file, const std::string& name = "track.mp3") {
        bool opened = service_.OpenTrack(Put(name, file));
        // Asked before CloseTrack, since a closed service answers 0. It is asked after a failed
        // open too, where the tests expect 0.
        uint32_t ms = service_.GetDurationMs();
        service_.CloseTrack();
        return {opened, ms};
    }

    test::TempFolder temp_;
    // Must stay below temp_, whose path it needs when it is built. Being optional, it can be ended
    // in TearDown ahead of the other members.
    std::optional<ScopedEnvironment> root_{std::in_place, "QMV_ROOT", temp_.Path()};
    MediaInfoService service_;
};

TEST(ParseFrameHeader, SizesAndSamples) {
    struct Case {
        const char* name;
        uint32_t header;
        FrameHeaderInfo info;
    };
    const Case cases[] = {
        {"MPEG-1 III 128k 44.1k", Header(3, 1, 9, 0), {1, 3, 2, 44100, 128, 417, 1152}},
        {"with padding", Header(3, 1, 9, 0, 1), {1, 3, 2, 44100, 128, 418, 1152}},
        {"single channel", Header(3, 1, 9, 0, 0, 3), {1, 3, 1, 44100, 128, 417, 1152}},
        {"joint stereo", Header(3, 1, 9, 0, 0, 1), {1, 3, 2, 44100, 128, 417, 1152}},
        {"MPEG-1 III 320k 48k", Header(3, 1, 14, 1), {1, 3, 2, 48000, 320, 960, 1152}},
        {"MPEG-1 II 192k 32k", Header(3, 2, 10, 2), {1, 2, 2, 32000, 192, 864, 1152}},
        {"MPEG-1 I 128k 44.1k", Header(3, 3, 4, 0), {1, 1, 2, 44100, 128, 136, 384}},
        {"MPEG-1 I padded", Header(3, 3, 4, 0, 1), {1, 1, 2, 44100, 128, 140, 384}},
        {"MPEG-2 II 128k 22.05k", Header(2, 2, 12, 0), {2, 2, 2, 22050, 128, 835, 1152}},
        {"MPEG-2 III 64k 22.05k", Header(2, 1, 8, 0), {2, 3, 2, 22050, 64, 208, 576}},
        {"MPEG-2 I 256k 24k", Header(2, 3, 14, 1), {2, 1, 2, 24000, 256, 512, 384}},
        {"MPEG-2.5 III 8k 8k", Header(0, 1, 1, 2), {3, 3, 2, 8000, 8, 72, 576}},
        {"MPEG-2.5 III 32k 11.025k", Header(0, 1, 4, 0), {3, 3, 2, 11025, 32, 208, 576}},
        {"reserved version read as 2.5", Header(1, 1, 4, 0), {3, 3, 2, 11025, 32, 208, 576}},
    };
    for (const Case& c : cases) {
        FrameHeaderInfo info;
        ASSERT_TRUE(ParseFrameHeader(c.header, info)) << c.name;
        EXPECT_EQ(info.version, c.info.version) << c.name;
        EXPECT_EQ(info.layer, c.info.layer) << c.name;
        EXPECT_EQ(info.channels, c.info.channels) << c.name;
        EXPECT_EQ(info.sampleRate, c.info.sampleRate) << c.name;
        EXPECT_EQ(info.bitrate, c.info.bitrate) << c.name;
        EXPECT_EQ(info.frameSize, c.info.frameSize) << c.name;
        EXPECT_EQ(info.samplesPerFrame, c.info.samplesPerFrame) << c.name;
    }
}

TEST(ParseFrameHeader, Invalid) {
    // In order: no sync at all, one sync bit cleared, the reserved layer, bitrate index 0, bitrate
    // index 15, sample rate index 3, and all bits set.
    for (uint32_t h : {0u, Header(3, 1, 9, 0) & ~0x00200000u, Header(3, 0, 9, 0), Header(3, 1, 0, 0),
                       Header(3, 1, 15, 0), Header(3, 1, 9, 3), 0xFFFFFFFFu}) {
        FrameHeaderInfo info;
        EXPECT_FALSE(ParseFrameHeader(h, info)) << std::hex << h;
    }
}

// The version and layer here are the decoded numbers (3 stands for MPEG-2.5), not the raw header
// bits, which run the other way. An index without a rate gives 0.
TEST(BitrateTables, EveryRow) {
    EXPECT_EQ(BitrateKbps(1, 1, 14), 448);
    EXPECT_EQ(BitrateKbps(1, 2, 14), 384);
    EXPECT_EQ(BitrateKbps(1, 3, 14), 320);
    EXPECT_EQ(BitrateKbps(2, 1, 14), 256);
    EXPECT_EQ(BitrateKbps(2, 2, 14), 160);
    EXPECT_EQ(BitrateKbps(3, 3, 1), 8);
    EXPECT_EQ(BitrateKbps(1, 3, 0), 0);
    EXPECT_EQ(BitrateKbps(1, 3, 15), 0);
    EXPECT_EQ(SampleRateHz(3, 1), 12000);
    EXPECT_EQ(SampleRateHz(2, 3), 0);
}

TEST_F(MediaInfoTest, Mpeg1XingBehindALargeTag) {
    // Only 4 frames are present, but the Xing header claims 1000, and the claim wins: 1000 * 1152
    // / 44100 = 26.122 seconds.
    Bytes file = PaddingTag(100000) + Frames(Mpeg1Layer3At128, 417, 4, XingBody(32, 1000));
    EXPECT_TRUE(service_.OpenTrack(Put("xing.mp3", file)));
    EXPECT_EQ(service_.Type(), MediaType::Mp3);
    EXPECT_EQ(service_.TotalSamples(), 1000u * 1152);
    EXPECT_EQ(service_.GetDurationMs(), 26122u);
}

TEST_F(MediaInfoTest, ConstantBitrateFromTheFileSizeWithoutItsTags) {
    // Makes one frame more than fits and cuts the result to exactly `bytes`, so the sound ends in
    // a partial frame that must not be counted.
    auto frames = [](size_t bytes) {
        Bytes audio = Frames(Mpeg1Layer3At128, 417, bytes / 417 + 1);
        audio.resize(bytes);
        return audio;
    };
    Bytes id3v1 = S("TAG") + Bytes(125, ' ');
    struct Case {
        const char* name;
        Bytes file;
        uint32_t ms;
    };
    // If the 100 000 bytes of the leading tag were counted as sound, they would add 240 frames,
    // over 6 seconds. In the last case 4 000 545 bytes hold 9593 frames, one more than the others,
    // hence 250592.
    const Case cases[] = {
        // 4 000 000 bytes of 417-byte frames: 9592 frames, 11 049 984 samples.
        {"no tags", frames(4000000), 250566},
        // The same sound behind a tag of 100 000 bytes and before an ID3v1 tag.
        {"ID3v2 tag", PaddingTag(100000) + frames(4000000), 250566},
        {"ID3v1 tag", frames(4000000) + id3v1, 250566},
        {"both tags", PaddingTag(100000) + frames(4000000) + id3v1, 250566},
        // Bytes that are neither tag count as the file's: a stray "TAG" inside the sound does not.
        {"TAG not at the end", frames(4000000) + id3v1 + Bytes(417, 0), 250592},
    };
    for (const Case& c : cases) EXPECT_EQ(Measure(c.file), std::make_pair(true, c.ms)) << c.name;
}

TEST_F(MediaInfoTest, VbrAndXingVariants) {
    struct Case {
        const char* name;
        Bytes file;
        uint32_t ms;
    };
    // Where no frame count is usable, the 1251 bytes of 3 frames give 3456 samples, or 78 ms. Junk
    // in front is measured as if it were sound: (1000 + 4170) / 417 = 12 frames, 313 ms. The false
    // sync is a valid header, but 417 bytes further on there are only zeros, so it does not start
    // the stream; its 104 bytes are too few to add a frame to the 10.
    const Case cases[] = {
        // VBRI 32 bytes behind a stereo MPEG-1 header; the count is at bytes 14-17 after "VBRI".
        {"VBRI", Frames(Mpeg1Layer3At128, 417, 3, Bytes(32, 0) + S("VBRI") + Bytes(10, 0xEE) + BigEndian32(500)), 13061},
        // VBRI stands 32 bytes behind the header whatever the side information.
        {"VBRI single channel", Frames(Header(3, 1, 9, 0, 0, 3), 417, 3, Bytes(32, 0) + S("VBRI") + Bytes(10, 0) + BigEndian32(500)),
         13061},
        {"Info written for constant bitrate", Frames(Mpeg1Layer3At128, 417, 3, XingBody(32, 1000, "Info")), 26122},
        {"Xing, single channel", Frames(Header(3, 1, 9, 0, 0, 3), 417, 3, XingBody(17, 1000)), 26122},
        {"Xing MPEG-2, single channel", Frames(Header(2, 1, 8, 0, 0, 3), 208, 3, XingBody(9, 100)), 2612},
        {"Xing MPEG-2, stereo", Frames(Header(2, 1, 8, 0), 208, 3, XingBody(17, 100)), 2612},
        {"Xing MPEG-2.5, stereo", Frames(Header(0, 1, 4, 0), 208, 3, XingBody(17, 100)), 5224},
        // Without the frame-count flag the count field is not there: the size decides.
        {"Xing without a frame count", Frames(Mpeg1Layer3At128, 417, 3, XingBody(32, 1000, "Xing", 0x0E)), 78},
        {"Xing with 0 frames", Frames(Mpeg1Layer3At128, 417, 3, XingBody(32, 0)), 78},
        {"junk before the first frame", Bytes(1000, 0x11) + Frames(Mpeg1Layer3At128, 417, 10), 313},
        {"a false sync before the stream", B({0xFF, 0xFB, 0x90, 0x00}) + Bytes(100, 0) + Frames(Mpeg1Layer3At128, 417, 10), 261},
    };
    for (const Case& c : cases) EXPECT_EQ(Measure(c.file), std::make_pair(true, c.ms)) << c.name;
}

TEST_F(MediaInfoTest, Sniffing) {
    Bytes rmp3 = S("RIFF") + Le32(8352) + S("RMP3") + S("data") + Le32(8340) + Frames(Mpeg1Layer3At128, 417, 20);
    EXPECT_TRUE(SniffMp3(Put("a.rmp", rmp3)));
    EXPECT_EQ(Measure(rmp3), std::make_pair(true, 522u));  // 8360 / 417 = 20 frames

    WaveSpec mp3InWave;
    // The format tag alone makes this WAVE count as MP3: no sound is stored, as dataBytes stays 0.
    // The default tag 1 is refused below.
    mp3InWave.tag = 0x55, mp3InWave.averageBytes = 16000, mp3InWave.align = 1, mp3InWave.bits = 0;
    mp3InWave.dataSize = 417 * 10;
    Bytes wave = Wave(mp3InWave);
    EXPECT_TRUE(SniffMp3(Put("b.wav", wave)));
    // A bare stream needs a second header where the first frame ends, so two frames pass and a
    // single one, below, does not.
    EXPECT_TRUE(SniffMp3(Put("c.mp3", Frames(Mpeg1Layer3At128, 417, 2) + B({0}))));
    EXPECT_TRUE(SniffMp3(Put("d.mp3", S("ID3") + B({3}))));
    EXPECT_FALSE(SniffMp3(Put("e.mp3", Frames(Mpeg1Layer3At128, 417, 1))));
    EXPECT_FALSE(SniffMp3(Put("f.wav", Wave({}))));
    EXPECT_FALSE(SniffMp3(Put("g.mp3", S("RIFF"))));
    EXPECT_FALSE(SniffMp3(Put("h.mp3", S("ID3"))));  // fewer than 4 bytes
    EXPECT_FALSE(SniffMp3(u"\\missing.mp3"));

    // Random bytes with no two consecutive frame headers in their first 4096.
    Bytes noise(8192);
    // A fixed seed and unsigned arithmetic, which wraps, give the same bytes on every run and
    // platform.
    uint32_t x = 12345;
    for (auto& b : noise) x = x * 1103515245 + 12345, b = static_cast<uint8_t>(x >> 16);
    EXPECT_FALSE(SniffMp3(Put("noise.mp3", noise)));
    EXPECT_EQ(Measure(noise, "noise.mp3"), std::make_pair(false, 0u));
}

TEST_F(MediaInfoTest, Wave) {
    WaveSpec pcm;
    pcm.dataSize = 176400;
    pcm.dataBytes = 176400;
    // 176400 bytes in blocks of 4 are 44100 samples, one second.
    EXPECT_EQ(Measure(Wave(pcm), "pcm.wav"), std::make_pair(true, 1000u));

    ASSERT_TRUE(service_.OpenTrack(Put("pcm.wav", Wave(pcm))));
    EXPECT_EQ(service_.Type(), MediaType::Wav);
    EXPECT_EQ(service_.Header().channels, 2);
    EXPECT_EQ(service_.Header().sampleRate, 44100);
    service_.CloseTrack();
    EXPECT_EQ(service_.Type(), MediaType::None);
    EXPECT_EQ(service_.GetDurationMs(), 0u);

    // A data chunk longer than the file counts what is there.
    WaveSpec cut = pcm;
    cut.dataBytes = 88200;
    EXPECT_EQ(Measure(Wave(cut), "cut.wav"), std::make_pair(true, 500u));

    // Chunks before "fmt " are skipped by their sizes; after it "data" is searched for.
    WaveSpec chunks = pcm;
    // The chunk has an odd size and no padding byte, so "fmt " is found only if the size is taken
    // as it stands and not rounded up to even.
    chunks.before = S("junk") + Le32(3) + S("abc");
    chunks.after = S("LIST") + Le32(6) + S("xydata") + B({0, 0, 0, 0});  // a "data" of size 0 does not count
    EXPECT_EQ(Measure(Wave(chunks), "chunks.wav"), std::make_pair(true, 1000u));

    // The search reads in blocks: a "data" across the first block's end (offset 4131) is found.
    WaveSpec straddle = pcm;
    // "data" lands at 36 + 8 + 4087 = 4131. The assertion below guards that offset, because a
    // change to the layout made by Wave would leave the test passing without crossing the block's
    // end.
    straddle.after = S("LIST") + Le32(0) + Bytes(4087, 'x');
    Bytes straddling = Wave(straddle);
    ASSERT_EQ(std::string(straddling.begin() + 4131, straddling.begin() + 4135), "data");
    EXPECT_EQ(Measure(straddling, "straddle.wav"), std::make_pair(true, 1000u));

    // IMA ADPCM with a fact chunk: its sample count.
    WaveSpec adpcm;
    adpcm.tag = 0x11, adpcm.channels = 1, adpcm.rate = 22050, adpcm.averageBytes = 11100, adpcm.align = 512, adpcm.bits = 4;
    // 33075 samples at 22050 Hz are 1.5 seconds. The byte rate would give 16000 / 11100, one whole
    // second, so the result shows which source was used.
    adpcm.after = S("fact") + Le32(4) + Le32(33075);
    adpcm.dataSize = adpcm.dataBytes = 16000;
    EXPECT_EQ(Measure(Wave(adpcm), "adpcm.wav"), std::make_pair(true, 1500u));

    // Without a fact chunk: whole seconds of the average byte rate.
    adpcm.after.clear();
    adpcm.averageBytes = 4000;
    // 10000 / 4000 is 2.5, and the half second is dropped.
    adpcm.dataSize = adpcm.dataBytes = 10000;
    EXPECT_EQ(Measure(Wave(adpcm), "adpcm2.wav"), std::make_pair(true, 2000u));
}

TEST_F(MediaInfoTest, UnrecognisedFileStillHasItsTags) {
    Bytes title = S("Windows Media");
    // An ID3v1 title field has 30 bytes. With "TAG", 94 blanks and the genre byte the tag comes to
    // the 128 bytes it must have at the end of a file.
    title.resize(30, ' ');
    Bytes wma = B({0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11}) + Bytes(500, 0x42) + S("TAG") + title +
                Bytes(94, ' ') + B({0});
    // Opening fails because the sound is not recognised, yet the path is kept, and that is what
    // GetTrackTags reads from until CloseTrack.
    ASSERT_FALSE(service_.OpenTrack(Put("song.wma", wma)));
    EXPECT_EQ(service_.GetDurationMs(), 0u);
    TagInfo info;
    EXPECT_TRUE(service_.GetTrackTags(info, true, u""));
    EXPECT_EQ(info.title, u"Windows Media");

    service_.CloseTrack();
    EXPECT_FALSE(service_.GetTrackTags(info, true, u""));
    // A file that cannot be opened leaves no path behind.
    EXPECT_FALSE(service_.OpenTrack(u"\\gone.mp3"));
    EXPECT_FALSE(service_.GetTrackTags(info, true, u""));
}

TEST_F(MediaInfoTest, TagsOfAnOpenTrack) {
    // The tag's size, 13, leaves out its own 10-byte header: 10 bytes of frame header and 3 of
    // content, which are the encoding byte and "Hi".
    Bytes tag = S("ID3") + B({3, 0, 0, 0, 0, 0, 13}) + S("TIT2") + B({0, 0, 0, 3, 0, 0, 0, 'H', 'i'});
    ASSERT_TRUE(service_.OpenTrack(Put("tagged.mp3", tag + Frames(Mpeg1Layer3At128, 417, 3))));
    TagInfo info;
    EXPECT_TRUE(service_.GetTrackTags(info, true, u""));
    EXPECT_EQ(info.title, u"Hi");
    EXPECT_EQ(service_.GetDurationMs(), 78u);  // (23 + 1251) / 417 = 3 frames
}

TEST_F(MediaInfoTest, PathAtTheLengthLimit) {
    // "\" + 120 + "\" + 120 + "\" + "t.mp3" + padding = 259 code units.
    std::string a(120, 'a'), b(120, 'b');
    std::string name(1, 't');
    // Leaves 11 letters, so the name has 16 characters and the path 1 + 120 + 1 + 120 + 1 + 16 =
    // 259.
    name.append(259 - 1 - 120 - 1 - 120 - 1 - 5, 'c');
    name += ".mp3";
    fs::create_directories(temp_ / (a + "/" + b));
    std::string relative = a + "/" + b + "/" + name;
    std::u16string path = Put(relative, Frames(Mpeg1Layer3At128, 417, 3, XingBody(32, 1000)));
    // The file was created with forward slashes, which std::filesystem takes on each platform; the
    // service is given backslashes.
    for (auto& c : path) if (c == u'/') c = u'\\';
    ASSERT_EQ(path.size(), 259u);
    EXPECT_TRUE(service_.OpenTrack(path));
    EXPECT_EQ(service_.GetDurationMs(), 26122u);
    // One unit more is refused. The earlier track was not closed, so this also shows that a failed
    // open leaves no old path behind.
    EXPECT_FALSE(service_.OpenTrack(path + u"x"));
    EXPECT_EQ(service_.Path(), u"");
}

TEST_F(MediaInfoTest, MalformedInputFailsCleanly) {
    WaveSpec pcm;
    pcm.dataSize = pcm.dataBytes = 400;
    // The sizes in this chunk and the next would wrap a 32-bit offset back into the file: 20 +
    // 0xFFFFFFFF becomes 19, and 20 + 0xFFFFFFF0 becomes 4.
    Bytes hugeChunk = S("RIFF") + Le32(100) + S("WAVE") + S("LIST") + Le32(0xFFFFFFFF) + Bytes(20, 0);
    Bytes hugeFormat = S("RIFF") + Le32(100) + S("WAVE") + S("fmt ") + Le32(0xFFFFFFF0) + Bytes(40, 1);
    // Two bytes short of the 16 that a format needs, so the bits per sample are missing.
    Bytes shortFormat = S("RIFF") + Le32(100) + S("WAVE") + S("fmt ") + Le32(14) + Bytes(14, 1) + S("data") + Le32(4) + Bytes(4, 0);
    WaveSpec wideAlign = pcm;
    wideAlign.align = 5000;
    WaveSpec noBits = pcm;
    noBits.bits = 0;
    WaveSpec badFact = pcm;
    // A format other than PCM takes its length from "fact" or the average byte rate, so these
    // cases and noAverage use tag 2. With a rate of 0 and no "fact" there is nothing to divide by.
    badFact.tag = 2;
    badFact.after = S("fact") + Le32(3) + Le32(1000);
    WaveSpec noRate = pcm;
    noRate.rate = 0;
    WaveSpec noAverage = pcm;
    noAverage.tag = 2;
    noAverage.averageBytes = 0;
    Bytes noData = Wave(pcm);
    // Drops the 8-byte "data" header together with the sound behind it.
    noData.resize(44 - 8);
    Bytes xingCut = Frames(Mpeg1Layer3At128, 417, 1, XingBody(32, 1000));
    // 4 + 32 + 4 bytes: the file ends right after "Xing", before the flags and the count.
    xingCut.resize(40);
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"empty", {}},
        {"one byte", B({0xFF})},
        {"a lone header", BigEndian32(Mpeg1Layer3At128)},
        {"one frame", Frames(Mpeg1Layer3At128, 417, 1)},
        {"a Xing header cut off", xingCut},
        {"a tag, then a frame cut in its Xing header", PaddingTag(20) + xingCut},
        {"an ID3 tag and nothing else", PaddingTag(200)},
        {"an ID3 tag larger than the file", S("ID3") + B({3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}) + Frames(Mpeg1Layer3At128, 417, 1)},
        {"RIFF only", S("RIFF")},
        {"RIFF WAVE only", S("RIFF") + Le32(4) + S("WAVE")},
        {"chunk size 0xFFFFFFFF", hugeChunk},
        {"format larger than the file", hugeFormat},
        {"format of 14 bytes", shortFormat},
        {"block alignment above 4096", Wave(wideAlign)},
        {"PCM of 0 bits", Wave(noBits)},
        {"fact of 3 bytes", Wave(badFact)},
        {"sample rate 0", Wave(noRate)},
        {"non-PCM without fact or byte rate", Wave(noAverage)},
        {"no data chunk", noData},
    };
    // The same service goes through all the cases, so each failure must also leave it fit for the
    // next open.
    for (const Case& c : cases) EXPECT_EQ(Measure(c.file), std::make_pair(false, 0u)) << c.name;
}

TEST_F(MediaInfoTest, TwoThreadsEachHoldTheObjectLockForTheirSequence) {
    std::u16string xing = Put("xing.mp3", Frames(Mpeg1Layer3At128, 417, 3, XingBody(32, 1000)));
    WaveSpec pcm;
    pcm.dataSize = pcm.dataBytes = 176400;
    std::u16string wave = Put("pcm.wav", Wave(pcm));
    std::atomic<int> wrong{0};
    auto run = [&](const std::u16string& path, uint32_t ms) {
        for (int i = 0; i < 100; ++i) {
            // The service holds one current track, so the lock must span all three calls. If it
            // were taken for each call alone, the other thread could open its file in between and
            // the duration would belong to the wrong track.
            platform::LockGuard guard(service_.ObjectLock());
            if (!service_.OpenTrack(path) || service_.GetDurationMs() != ms) ++wrong;
            service_.CloseTrack();
        }
    };
    std::thread ui(run, xing, 26122u), worker(run, wave, 1000u);
    // Both threads use `wrong` and the fixture by reference, so they must end before the count is
    // read and the test returns.
    ui.join();
    worker.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Runs without the fixture, since no file is opened. The global pointer is set by the create call
// and null again after the close call, so it may be used only between the two.
TEST(MediaInfoServiceObject, CreatedAndClosed) {
    ASSERT_TRUE(CreateMediaInfoService());
    ASSERT_NE(MediaInfo, nullptr);
    EXPECT_EQ(MediaInfo->GetDurationMs(), 0u);
    CloseMediaInfoService();
    EXPECT_EQ(MediaInfo, nullptr);
}

}  // namespace
