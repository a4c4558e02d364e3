/*
 * Checks how ID3 tags are turned into a TagInfo and a picture file, using input assembled byte by
 * byte with the helpers of id3_bytes.h. The decoder and track-number tests pass a frame body
 * straight to DecodeTextFrame or HandleId3Frame. The fixture tests write a complete file into a
 * temporary folder that QMV_ROOT makes the device root, run ReadTags on its device path, and
 * compare the fields, the return value and the bytes of the extracted picture. Expected values are
 * mostly chosen so that a wrong size, offset or fallback gives a visibly different result.
 */
#include "library/id3_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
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

// The 128-byte ID3v1 tag; fields are padded with `pad`.
Bytes Id3v1(std::string_view title, std::string_view artist, std::string_view album, std::string_view year,
            std::optional<int> track, char pad = ' ') {
    // Cuts text that is too long and pads text that is too short, so the fields after it keep
    // their fixed offsets.
    auto field = [&](std::string_view text, size_t size) {
        Bytes f = S(text.substr(0, size));
        f.resize(size, static_cast<uint8_t>(pad));
        return f;
    };
    Bytes comment = field("comment", 30);
    // A zero at byte 28 of the comment marks byte 29 as a track number. Without a track, byte 28
    // keeps its padding, and a space there means the comment fills the whole field.
    if (track) comment[28] = 0, comment[29] = static_cast<uint8_t>(*track);
    // The sizes add up to 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128, and the tag is looked for in
    // exactly that many bytes at the end of the file. The last byte is the genre.
    return S("TAG") + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) + comment + B({12});
}

// Filler that holds no "ID3", no "TAG" and no 0xFF, so it cannot be mistaken for a tag or for the
// start of a picture.
Bytes Audio() { return Bytes(300, 0x55); }

// Redirects device paths into a temporary folder for one test, so that "\\track.mp3" names a file
// there.
class Id3ReaderTest : public ::testing::Test {
protected:
    // root_ has already set QMV_ROOT, as members are constructed before SetUp runs. The paths have
    // to be worked out again to pick it up.
    void SetUp() override { platform::ResetPathsFromEnvironment(); }
    void TearDown() override {
        // The variable has to go first. Resetting the paths while it is still set would leave them
        // pointing into the temporary folder for the tests that follow.
        root_.reset();
        platform::ResetPathsFromEnvironment();
    }

    // Writes a file under the device root; its device path.
    std::u16string Put(const std::string& name, const Bytes& bytes) {
        // The stream is closed when the function returns, so the bytes are on disk before a caller
        // hands the path to ReadTags. The name is widened unit by unit, which holds for ASCII
        // names.
        std::ofstream out(temp_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return u"\\" + std::u16string(name.begin(), name.end());
    }
    std::optional<Bytes> Get(const std::string& name) {
        std::ifstream in(temp_ / name, std::ios::binary);
        // A missing file gives nullopt, which keeps "no picture written" apart from an empty
        // picture file.
        if (!in) return std::nullopt;
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string& name) { return fs::exists(temp_ / name); }

    TagInfo Read(const Bytes& file, bool* found = nullptr, bool fast = false, std::u16string_view picture = u"") {
        // Starts from a fresh record, so a field that no tag supplies shows its default. Tests
        // that need earlier values to survive call ReadTags themselves.
        TagInfo info;
        bool ok = ReadTags(Put("track.mp3", file), info, fast, picture);
        if (found) *found = ok;
        return info;
    }

    // Has to stay declared before root_, whose initialiser uses its path. Destruction runs the
    // other way round, so the folder outlives the variable that names it.
    test::TempFolder temp_;
    std::optional<ScopedEnvironment> root_{std::in_place, "QMV_ROOT", temp_.Path()};
};

TEST(DecodeTextFrame, Encodings) {
    struct Case {
        const char* name;
        Bytes body;
        bool handled;
        std::u16string text;
    };
    // The first byte of a body picks the encoding: 0 Latin-1, 1 UTF-16 with a byte order mark, 2
    // big-endian UTF-16 without one, 3 UTF-8. Text ends at the first zero unit or at the first
    // malformed sequence, and what came before is kept: 'A', F0 9D 84 gives "A". A body that
    // cannot be interpreted at all is refused.
    const Case cases[] = {
        {"latin-1", B({0}) + S("Abc"), true, u"Abc"},
        {"latin-1 high byte", B({0, 'C', 'a', 'f', 0xE9}), true, u"Caf\u00E9"},
        {"latin-1 stops at zero", B({0, 'A', 'b', 0, 'c'}), true, u"Ab"},
        {"utf-16 FF FE", B({1, 0xFF, 0xFE, 'H', 0, 'i', 0}), true, u"Hi"},
        {"utf-16 FE FF", B({1, 0xFE, 0xFF, 0, 'H', 0, 'i'}), true, u"Hi"},
        {"utf-16 BOM-less under 1", B({1, 'H', 0, 'i', 0}), false, u"untouched"},
        {"utf-16BE under 2", B({2, 0, 'H', 0, 'i'}), true, u"Hi"},
        {"utf-16 odd length", B({1, 0xFF, 0xFE, 'H', 0, 'i'}), true, u"H"},
        {"utf-16 only a BOM", B({1, 0xFF, 0xFE}), true, u""},
        {"utf-16 one byte", B({1, 0xFF}), false, u"untouched"},
        {"utf-16 multi-valued", B({1, 0xFF, 0xFE, 'A', 0, 0, 0, 'B', 0}), true, u"A"},
        {"utf-8 Café", B({3, 0x43, 0x61, 0x66, 0xC3, 0xA9}), true, u"Caf\u00E9"},
        {"utf-8 three bytes", B({3, 0xE2, 0x82, 0xAC}), true, u"\u20AC"},
        {"utf-8 four bytes", B({3}) + S("Clef \xF0\x9D\x84\x9E Music"), true, u"Clef \U0001D11E Music"},
        {"utf-8 four bytes, last plane", B({3, 0xF4, 0x8F, 0xBF, 0xBD, 'x'}), true, u"\U0010FFFDx"},
        {"utf-8 four bytes cut short", B({3, 'A', 0xF0, 0x9D, 0x84}), true, u"A"},
        {"utf-8 beyond U+10FFFF", B({3, 'A', 0xF4, 0x90, 0x80, 0x80, 'B'}), true, u"A"},
        {"utf-8 five-byte lead", B({3, 'A', 0xF8, 0x88, 0x80, 0x80, 0x80}), true, u"A"},
        {"utf-8 stray continuation", B({3, 'A', 0x80, 'B'}), true, u"A"},
        {"utf-8 cut short", B({3, 'A', 0xE2, 0x82}), true, u"A"},
        {"utf-8 two-byte cut", B({3, 'A', 0xC3}), true, u"A"},
        {"utf-8 multi-valued", B({3}) + S("One") + B({0}) + S("Two"), true, u"One"},
        {"unknown encoding", B({5, 'x'}), false, u"untouched"},
        {"empty body", Bytes{}, false, u"untouched"},
        {"only the encoding byte", B({0}), true, u""},
    };
    for (const Case& c : cases) {
        // A refused body must leave the output as it was. The preset text shows the difference
        // between "not handled" and "handled, but empty".
        std::u16string out = u"untouched";
        EXPECT_EQ(DecodeTextFrame(c.body.data(), c.body.size(), out, TagTextCapacity), c.handled) << c.name;
        EXPECT_EQ(out, c.text) << c.name;
    }
}

TEST(DecodeTextFrame, KeepsToTheCapacity) {
    Bytes latin = B({0}) + Bytes(300, 'x');
    Bytes wide = B({1, 0xFF, 0xFE});
    Bytes utf8 = B({3});
    // One character takes two bytes in both bodies, so 300 characters are 600 bytes. The limit has
    // to count UTF-16 units of output, not bytes of input.
    for (int i = 0; i < 300; ++i) wide.push_back('y'), wide.push_back(0), utf8.push_back(0xC3), utf8.push_back(0xA9);
    for (const Bytes* body : {&latin, &wide, &utf8}) {
        std::u16string out;
        ASSERT_TRUE(DecodeTextFrame(body->data(), body->size(), out, TagTextCapacity));
        // One unit of the capacity is kept back, as for a terminating zero.
        EXPECT_EQ(out.size(), TagTextCapacity - 1);
    }
    // A surrogate pair is never cut in half: with one unit left, the text ends before it.
    Bytes pairs = B({3, 'a'});
    // These four bytes are U+1F600, two units in UTF-16 (D83D DE00). The leading 'a' shifts the
    // pairs by one, so that a single unit is left at the end where the next pair needs two.
    for (int i = 0; i < 200; ++i) pairs = pairs + B({0xF0, 0x9F, 0x98, 0x80});
    std::u16string out;
    ASSERT_TRUE(DecodeTextFrame(pairs.data(), pairs.size(), out, TagTextCapacity));
    EXPECT_EQ(out.size(), TagTextCapacity - 2);
    // The text ends on a low surrogate, so its last pair is complete.
    EXPECT_EQ(out.back(), char16_t(0xDE00));
}

TEST(TrackFrame, NumberBeforeTheSlash) {
    struct Case {
        const char* text;
        int32_t track;
    };
    // Leading spaces and a sign are accepted and reading stops at the first character that is no
    // digit, so "07/10" gives 7 and " +4x" gives 4. Text without a leading number gives 0, and a
    // number too large for the field is held at INT32_MAX.
    for (auto [text, track] : {Case{"7", 7}, {"07/10", 7}, {"03/12", 3}, {"", 0}, {" +4x", 4}, {"-2", -2},
                               {"/5", 0}, {"x9", 0}, {"99999999999", INT32_MAX}}) {
        TagInfo info;
        Bytes body = B({0}) + S(text);
        HandleId3Frame("TRCK", false, body.data(), body.size(), info, false, u"");
        EXPECT_EQ(info.track, track) << text;
    }
    // A track frame the decoder cannot read leaves the track as it was.
    TagInfo info;
    info.track = 9;
    // Encoding 1 without a byte order mark is refused by DecodeTextFrame, so there is no text to
    // take a number from and 9 has to stay.
    Bytes body = B({1, '3', 0});
    HandleId3Frame("TRCK", false, body.data(), body.size(), info, false, u"");
    EXPECT_EQ(info.track, 9);
}

TEST_F(Id3ReaderTest, Version23WithEachTextEncoding) {
    Bytes frames = Frame23("TIT2", B({1, 0xFF, 0xFE, 'T', 0, 'i', 0, 't', 0})) +
                   Frame23("TPE1", B({1, 0xFE, 0xFF, 0, 'A', 0, 'r'})) + Frame23("TALB", B({0}) + S("Album")) +
                   Frame23("TCON", B({0}) + S("Rock")) + Frame23("TRCK", B({0}) + S("03/12"));
    bool found = false;
    // The 64 zero bytes of padding end the frame walk. The ID3v1 tag at the end disagrees with the
    // frames on title, artist and track, so any value taken from it would show.
    TagInfo info = Read(Tag(3, frames, 0, 64) + Audio() + Id3v1("v1 title", "v1 artist", "", "1999", 4), &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(info.title, u"Tit");
    EXPECT_EQ(info.artist, u"Ar");
    EXPECT_EQ(info.album, u"Album");
    EXPECT_EQ(info.track, 3);
    EXPECT_EQ(info.year, 0);  // only ID3v1 has a year, and it is not read
}

TEST_F(Id3ReaderTest, Version24Utf8AndSyncsafeSizes) {
    // 300 bytes: its syncsafe size (00 00 02 2C) differs from its plain one (00 00 01 2C).
    Bytes picture = B({0xFF, 0xD8, 0xFF, 0xE0});
    // The filler stays below 200, so no further 0xFF appears and the repair of stuffed bytes has
    // nothing to change in this picture.
    for (int i = 0; picture.size() < 300 - 14; ++i) picture.push_back(static_cast<uint8_t>(i % 200));
    // The part before the picture is 1 + 10 + 1 + 1 + 1 = 14 bytes: encoding, type name, its zero,
    // picture type and an empty description. With 286 picture bytes that makes 300.
    Bytes apic = B({0}) + S("image/jpeg") + B({0, 3, 0}) + picture;
    ASSERT_EQ(apic.size(), 300u - 14 + 14);
    // The picture comes first on purpose. Read as a plain number its size would be 0x022C = 556
    // instead of 300, and the walk would run past the album and title frames.
    Bytes frames = Frame24("APIC", apic) + Frame24("TALB", B({3, 0x43, 0x61, 0x66, 0xC3, 0xA9})) +
                   Frame24("TIT2", B({3}) + S("First") + B({0}) + S("Second"));
    TagInfo info = Read(Tag(4, frames) + Audio(), nullptr, false, u"\\cover.jpg");
    EXPECT_EQ(info.album, u"Caf\u00E9");
    EXPECT_EQ(info.title, u"First");
    EXPECT_EQ(Get("cover.jpg"), picture);
}

TEST_F(Id3ReaderTest, Version22Frames) {
    Bytes jpeg = B({0xFF, 0xD8, 0xFF, 0xDB, 1, 2, 3, 0xFF, 0xD9});
    Bytes frames = Frame22("TT2", B({0}) + S("Old")) + Frame22("TP1", B({1, 0xFF, 0xFE, 'P', 0})) +
                   Frame22("TAL", B({0}) + S("Alb")) + Frame22("TRK", B({0}) + S("11")) +
                   Frame22("PIC", B({0}) + S("JPG") + B({3}) + S("d") + B({0}) + jpeg);
    // Versions 0 and 1 are read with the same three-letter frame layout as version 2.
    for (int version : {0, 1, 2}) {
        // Without this, a round that wrote no picture would still find the one from the round
        // before.
        fs::remove(temp_ / "cover.jpg");
        TagInfo info = Read(Tag(version, frames) + Audio(), nullptr, false, u"\\cover.jpg");
        EXPECT_EQ(info.title, u"Old") << version;
        EXPECT_EQ(info.artist, u"P") << version;
        EXPECT_EQ(info.album, u"Alb") << version;
        EXPECT_EQ(info.track, 11) << version;
        EXPECT_EQ(Get("cover.jpg"), jpeg) << version;
    }
    // A description without its terminator: the picture by its signature, not at the first
    // 0xFF behind the zero in its header.
    Bytes jfif = B({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0xFF, 0xFE, 0x00, 0x03});
    fs::remove(temp_ / "cover.jpg");
    // The first zero behind "desc" is the fifth byte of the picture itself. Taking it for the
    // terminator and scanning on for 0xFF would start the file at FF FE, twelve bytes into the
    // picture.
    Read(Tag(2, Frame22("PIC", B({0}) + S("JPG") + B({3}) + S("desc") + jfif)), nullptr, false, u"\\cover.jpg");
    EXPECT_EQ(Get("cover.jpg"), jfif);
    // Four-letter identifiers mean nothing in the 2.2 layout.
    TagInfo info = Read(Tag(2, Frame22("TIT", B({0}) + S("x"))) + Audio());
    EXPECT_EQ(info.title, u"");
}

TEST_F(Id3ReaderTest, LaterFrameWins) {
    // The walk goes on after it has found a title, and a repeated frame overwrites the earlier
    // value.
    TagInfo info = Read(Tag(3, Frame23("TIT2", B({0}) + S("One")) + Frame23("TIT2", B({0}) + S("Two"))));
    EXPECT_EQ(info.title, u"Two");
}

TEST_F(Id3ReaderTest, FieldsNoFrameSuppliesKeepTheCallersValues) {
    TagInfo info;
    info.artist = u"kept";
    info.track = 42;
    // ReadTags fills in the caller's record without clearing it first, so a caller that reuses a
    // record has to reset it.
    ASSERT_TRUE(ReadTags(Put("a.mp3", Tag(3, Frame23("TIT2", B({0}) + S("T")), 0, 20)), info, false, u""));
    EXPECT_EQ(info.title, u"T");
    EXPECT_EQ(info.artist, u"kept");
    EXPECT_EQ(info.track, 42);
}

TEST_F(Id3ReaderTest, ExtendedHeaderIsSkipped) {
    Bytes title = Frame23("TIT2", B({0}) + S("Behind"));
    // 2.3: size without itself (6), 2 flag bytes, 4 bytes of padding size.
    Bytes ext23 = BigEndian(6, 4) + B({0, 0, 0, 0, 0, 0});
    // Here the stored 6 leaves out the four size bytes, so 10 bytes are skipped before the title
    // frame.
    EXPECT_EQ(Read(Tag(3, ext23 + title, 0x40)).title, u"Behind");
    // 2.4: syncsafe size with itself (6), one flag-byte count, the flags.
    Bytes title24 = Frame24("TIT2", B({0}) + S("Behind"));
    // Here the stored 6 includes its own four bytes: 4 + 1 + 1. Skipping by the 2.3 rule would
    // land four bytes inside the title frame.
    EXPECT_EQ(Read(Tag(4, Syncsafe(6) + B({1, 0}) + title24, 0x40)).title, u"Behind");
    // An extended-header size that does not fit leaves the walk where the frames would be.
    EXPECT_EQ(Read(Tag(3, BigEndian(5000, 4) + B({0, 0, 0, 0, 0, 0}) + title, 0x40)).title, u"");
}

TEST_F(Id3ReaderTest, Id3v1Only) {
    struct Case {
        const char* name;
        Bytes tag;
        std::u16string title;
        int32_t year;
        int32_t track;
    };
    // Padding is trimmed from the end of a field, spaces and zeros alike, while spaces inside the
    // text stay. A 30-character title has no terminator, so the field's length has to end it.
    const Case cases[] = {
        {"space padded", Id3v1("Four", "Art", "Alb", "1999", 5), u"Four", 1999, 5},
        {"zero padded", Id3v1("Four", "Art", "Alb", "2001", 5, '\0'), u"Four", 2001, 5},
        {"inner spaces kept", Id3v1("A  B", "Art", "Alb", "2001", std::nullopt), u"A  B", 2001, 0},
        {"year not a number", Id3v1("T", "Art", "Alb", "ab", std::nullopt), u"T", 0, 0},
        {"whole field", Id3v1("123456789012345678901234567890", "Art", "", "", std::nullopt),
         u"123456789012345678901234567890", 0, 0},
    };
    for (const Case& c : cases) {
        bool found = false;
        TagInfo info = Read(Audio() + c.tag, &found);
        EXPECT_TRUE(found) << c.name;
        EXPECT_EQ(info.title, c.title) << c.name;
        EXPECT_EQ(info.artist, u"Art") << c.name;
        EXPECT_EQ(info.year, c.year) << c.name;
        EXPECT_EQ(info.track, c.track) << c.name;
    }
    // A Latin-1 letter.
    Bytes tag = Id3v1("x", "", "", "", std::nullopt);
    // Offset 3 is the first title byte, right behind "TAG". The file is just the 128-byte tag, the
    // shortest that can hold one.
    tag[3] = 0xE9;
    EXPECT_EQ(Read(tag).title, u"\u00E9");
}

TEST_F(Id3ReaderTest, TagWithoutWantedFramesSuppressesId3v1) {
    bool found = false;
    // A well-formed ID3v2 tag settles the matter even if it holds no frame of interest: the call
    // reports success, and the ID3v1 title and track are not used to fill the gaps.
    TagInfo info = Read(Tag(3, Frame23("TCON", B({0}) + S("Jazz")), 0, 10) + Audio() +
                            Id3v1("v1 title", "", "", "1999", 1),
                        &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(info.title, u"");
    EXPECT_EQ(info.track, 0);
}

TEST_F(Id3ReaderTest, NoTagLeavesTheRecordAlone) {
    TagInfo info;
    info.title = u"before";
    EXPECT_FALSE(ReadTags(Put("plain.mp3", Audio()), info, false, u""));
    EXPECT_EQ(info.title, u"before");
    // A file that cannot be opened gives the same false as a file without tags.
    EXPECT_FALSE(ReadTags(u"\\missing.mp3", info, false, u""));
}

// FF D8 FF 00 E0 ... as an unsynchronised tag stores a JPEG: a 00 after every FF.
const Bytes StoredJpeg = B({0xFF, 0xD8, 0xFF, 0x00, 0xE0, 0x00, 0x10, 'J', 0xFF, 0x00, 0xFF, 0xD9, 0x77, 0x78});
// The stored bytes lose the 00 after each FF, and the data ends at the FF D9 marker, so 77 78 is
// dropped: 14 bytes become 10. The 00 behind E0 stays, as it does not follow an FF.
const Bytes RepairedJpeg = B({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 0xFF, 0xFF, 0xD9});

TEST_F(Id3ReaderTest, UnsynchronisedJpegIsRepairedUnlessFastAlbumPic) {
    // Stuffed bytes in the picture, but no unsynchronisation flag in the tag header.
    Bytes tag = Tag(3, Frame23("APIC", B({0}) + S("image/jpeg") + B({0, 3, 0}) + StoredJpeg));
    Read(tag, nullptr, false, u"\\slow.jpg");
    EXPECT_EQ(Get("slow.jpg"), RepairedJpeg);
    // The fast mode copies the picture as stored, with its stuffed zeros and the two bytes behind
    // the end marker.
    Read(tag, nullptr, true, u"\\fast.jpg");
    EXPECT_EQ(Get("fast.jpg"), StoredJpeg);
}

// What an unsynchronising writer stores: a 0x00 after every 0xFF that is followed by a
// byte of 0xE0 or more or by 0x00, and after a 0xFF at the very end.
Bytes Unsynchronise(const Bytes& data) {
    Bytes out;
    for (size_t i = 0; i < data.size(); ++i) {
        out.push_back(data[i]);
        // FF FE becomes FF 00 FE, and a genuine FF 00 becomes FF 00 00. Because genuine zeros are
        // stuffed as well, a reader can drop one 00 after an FF without losing data.
        if (data[i] == 0xFF && (i + 1 == data.size() || data[i + 1] >= 0xE0 || data[i + 1] == 0x00)) out.push_back(0);
    }
    return out;
}

// A whole tag unsynchronised after its header, with the flag set (versions 2.2 and 2.3).
Bytes UnsynchronisedTag(int version, const Bytes& frames) {
    // Frame sizes inside still count the original bytes, while the tag size counts the stuffed
    // ones. The stuffing therefore has to be undone before the frames are walked.
    Bytes body = Unsynchronise(frames);
    return S("ID3") + B({version, 0, 0x80}) + Syncsafe(uint32_t(body.size())) + body;
}

// A version 2.4 frame unsynchronised by itself: its format flags say so, and a data-length
// indicator gives the size before unsynchronisation.
Bytes UnsynchronisedFrame24(std::string_view id, const Bytes& body) {
    // The indicator holds the original size, but the frame's own size covers the four indicator
    // bytes and the stuffed data. In the flags, 0x02 stands for unsynchronisation and 0x01 for the
    // indicator.
    Bytes data = Syncsafe(uint32_t(body.size())) + Unsynchronise(body);
    return S(id) + Syncsafe(uint32_t(data.size())) + B({0, 0x03}) + data;
}

TEST_F(Id3ReaderTest, UnsynchronisationIsUndoneBeforeTheFramesAreRead) {
    // A UTF-16 title starts FF FE; a JPEG starts FF D8 FF E0: all stored with stuffed bytes.
    const Bytes jpeg = B({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 0xFF, 0x00, 0xFF, 0xD9});
    const Bytes title = B({1, 0xFF, 0xFE, 'S', 0, 0xFF, 0x00, 'n', 0, 'g', 0});  // UTF-16LE "S\u00FFng"
    const std::u16string expected = u"S\u00FFng";
    // The picture holds an FF 00 of its own, which has to survive. Undoing the stuffing and then
    // applying the JPEG repair as well would remove it.
    const Bytes apic = B({0}) + S("image/jpeg") + B({0, 3, 0}) + jpeg;
    struct Case {
        const char* name;
        Bytes tag;
    };
    // In the 2.4 case the album frame is left plain between stuffed ones, so the undoing has to
    // follow each frame's own flags.
    const Case cases[] = {
        {"2.3, whole tag", UnsynchronisedTag(3, Frame23("TIT2", title) + Frame23("TALB", B({0}) + S("Album")) +
                                                    Frame23("TRCK", B({0}) + S("11")) + Frame23("APIC", apic))},
        {"2.2, whole tag", UnsynchronisedTag(2, Frame22("TT2", title) + Frame22("TAL", B({0}) + S("Album")) +
                                                    Frame22("TRK", B({0}) + S("11")) +
                                                    Frame22("PIC", B({0}) + S("JPG") + B({3, 0}) + jpeg))},
        {"2.4, each frame", Tag(4, UnsynchronisedFrame24("TIT2", title) + Frame24("TALB", B({0}) + S("Album")) +
                                       UnsynchronisedFrame24("TRCK", B({0}) + S("11")) +
                                       UnsynchronisedFrame24("APIC", apic))},
    };
    // The fast mode skips the repair of a picture, not the undoing of declared unsynchronisation,
    // so both settings have to give the same file.
    for (bool fast : {false, true}) {
        for (const Case& c : cases) {
            fs::remove(temp_ / "cover.bin");
            bool found = false;
            TagInfo info = Read(c.tag + Audio(), &found, fast, u"\\cover.bin");
            EXPECT_TRUE(found) << c.name;
            EXPECT_EQ(info.title, expected) << c.name;
            EXPECT_EQ(info.album, u"Album") << c.name;
            EXPECT_EQ(info.track, 11) << c.name;
            EXPECT_EQ(info.picture, PictureKind::Jpeg) << c.name;
            EXPECT_EQ(Get("cover.bin"), jpeg) << c.name << (fast ? ", fast" : "");
        }
    }
}

TEST_F(Id3ReaderTest, Version24FrameFlags) {
    Bytes text = B({0}) + S("Plain");
    // The header flag of 2.4 alone, as some writers set it: every frame is unsynchronised.
    Bytes stuffed = B({1, 0xFF, 0xFE, 'A', 0});
    Bytes allFrames = S("ID3") + B({4, 0, 0x80});
    // The body FF FE 'A' 00 is stored as FF 00 FE 'A' 00. Left as stored it has no byte order mark
    // and the title would be refused.
    Bytes frames = Frame24("TIT2", Unsynchronise(stuffed));
    allFrames = allFrames + Syncsafe(uint32_t(frames.size())) + frames;
    EXPECT_EQ(Read(allFrames).title, u"A");
    // A data-length indicator without unsynchronisation, and a group byte before it.
    Bytes indicated = S("TIT2") + Syncsafe(uint32_t(text.size() + 4)) + B({0, 0x01}) + Syncsafe(6) + text;
    EXPECT_EQ(Read(Tag(4, indicated)).title, u"Plain");
    // 0x41 combines the grouping flag 0x40 with the indicator flag 0x01. The group byte comes
    // first, so five bytes have to be skipped before the text.
    Bytes grouped = S("TIT2") + Syncsafe(uint32_t(text.size() + 5)) + B({0, 0x41}) + B({7}) + Syncsafe(6) + text;
    EXPECT_EQ(Read(Tag(4, grouped)).title, u"Plain");
    // Without any flag, a stored FF 00 stays as it is: the 2.3 frame flags mean nothing here.
    Bytes latin = B({0, 'a', 0xFF, 0x00, 'b'});
    // The zero survives and ends the Latin-1 text behind the U+00FF. If it were removed as
    // stuffing, the title would go on to the 'b'.
    EXPECT_EQ(Read(Tag(3, Frame23("TIT2", latin))).title, u"a\u00FF");
    EXPECT_EQ(Read(Tag(4, Frame24("TIT2", latin))).title, u"a\u00FF");
}

TEST_F(Id3ReaderTest, PictureStart) {
    Bytes png = B({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0xFF, 0x01});
    Bytes jpeg = B({0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43});
    // A JFIF header as encoders write it, with zeros and 00 00 pairs, then a comment segment.
    Bytes jfif = B({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
                    0x00, 0x01, 0x00, 0x00, 0xFF, 0xFE, 0x00, 0x04, 'L', 'a', 0xFF, 0xDB, 0x00, 0x43});
    Bytes pngHeader = B({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 'I', 'H', 'D', 'R'});
    struct Case {
        const char* name;
        Bytes apic;
        std::optional<Bytes> written;
        PictureKind kind;
    };
    // The signature decides both where the picture starts and which kind is reported, so a PNG
    // labelled image/jpeg still counts as PNG. Without a signature the scan starts behind the
    // description: in 01 FF 02 it stops at FF, writes FF 02 and reports a JPEG. If that finds
    // nothing either, or the body is too short or has no slash in its type name, no file is
    // written.
    const Case cases[] = {
        {"png from its first 0x89", B({0}) + S("image/png") + B({0, 3}) + S("front") + B({0}) + png, png, PictureKind::Png},
        {"png after stray bytes", B({0}) + S("image/png") + B({0, 3, 0, 0xFF, 0x01}) + png, png, PictureKind::Png},
        {"jpeg", B({0}) + S("image/jpeg") + B({0, 3, 0}) + jpeg, jpeg, PictureKind::Jpeg},
        // A UTF-16 description starts FF FE: the picture is behind it, not at that FF.
        {"utf-16 description", B({1}) + S("image/jpeg") + B({0, 3, 0xFF, 0xFE, 'd', 0, 0, 0}) + jpeg, jpeg, PictureKind::Jpeg},
        {"0xFF in a latin-1 description", B({0}) + S("image/jpeg") + B({0, 3, 'a', 0xFF, 0}) + jpeg, jpeg, PictureKind::Jpeg},
        // A description that lacks its terminator: the first zero (or 00 00) is inside the
        // picture's header, and the picture is found by its signature.
        {"latin-1 description without its terminator", B({0}) + S("image/jpeg") + B({0, 3}) + S("desc") + jfif, jfif,
         PictureKind::Jpeg},
        {"utf-16 description without its terminator",
         B({1}) + S("image/jpeg") + B({0, 3, 0xFF, 0xFE, 'd', 0, 'e', 0}) + jfif, jfif, PictureKind::Jpeg},
        {"png after a description without its terminator", B({0}) + S("image/png") + B({0, 3}) + S("d") + pngHeader,
         pngHeader, PictureKind::Png},
        {"png named image/jpeg", B({0}) + S("image/jpeg") + B({0, 3, 0}) + png, png, PictureKind::Png},
        // No signature anywhere: the byte scan from behind the description.
        {"no signature", B({0}) + S("image/jpeg") + B({0, 3, 0, 1, 0xFF, 0x02}), B({0xFF, 0x02}), PictureKind::Jpeg},
        {"no image byte", B({0}) + S("image/jpeg") + B({0, 3, 0, 1, 2, 3, 4}), std::nullopt, PictureKind::None},
        {"no slash", B({0, 'x', 'y', 'z', 'w', 'v'}), std::nullopt, PictureKind::None},
        {"body of four bytes", B({0, '/', 'p', 'n'}), std::nullopt, PictureKind::None},
    };
    for (const Case& c : cases) {
        fs::remove(temp_ / "cover.bin");
        // Fast mode keeps the JPEG repair out of it, so the file has to equal the bytes from the
        // picture's start to the end of the frame.
        TagInfo info = Read(Tag(3, Frame23("APIC", c.apic) + Frame23("TIT2", B({0, 'T'}))), nullptr, true, u"\\cover.bin");
        EXPECT_EQ(Get("cover.bin"), c.written) << c.name;
        EXPECT_EQ(info.picture, c.kind) << c.name;
    }
}

TEST_F(Id3ReaderTest, PictureKindOfVersion22AndOfPicturesNotWritten) {
    Bytes png = B({0x89, 'P', 'N', 'G', 1, 2});
    Bytes jpeg = B({0xFF, 0xD8, 0xFF, 0xE0, 1, 2});
    EXPECT_EQ(Read(Tag(2, Frame22("PIC", B({0}) + S("PNG") + B({3, 0}) + png)), nullptr, false, u"\\c.bin").picture,
              PictureKind::Png);
    EXPECT_EQ(Read(Tag(2, Frame22("PIC", B({0}) + S("JPG") + B({3, 0}) + jpeg)), nullptr, false, u"\\c.bin").picture,
              PictureKind::Jpeg);
    Bytes apic = Tag(3, Frame23("APIC", B({0}) + S("image/png") + B({0, 3, 0}) + png));
    // Not asked for, or not writable: nothing written, nothing reported.
    EXPECT_EQ(Read(apic).picture, PictureKind::None);
    // The kind is reported once the picture has been written, so a caller can take anything but
    // None to mean that the file is there.
    EXPECT_EQ(Read(apic, nullptr, false, u"\\no such folder\\c.bin").picture, PictureKind::None);
    EXPECT_EQ(Read(apic, nullptr, false, u"\\c.bin").picture, PictureKind::Png);
}

TEST_F(Id3ReaderTest, PictureFileHandling) {
    Bytes jpeg = B({0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43});
    Bytes withPicture = Tag(3, Frame23("APIC", B({0}) + S("image/jpeg") + B({0, 3, 0}) + jpeg) +
                                   Frame23("TIT2", B({0}) + S("Title")));

    // No picture path: no picture frame is looked at.
    Read(withPicture);
    // An empty picture path is how a caller asks for the text alone.
    EXPECT_FALSE(Exists("cover.jpg"));

    // A picture path that cannot be created: the picture is skipped, the text is read.
    EXPECT_EQ(Read(withPicture, nullptr, false, u"\\no such folder\\cover.jpg").title, u"Title");

    // A file without a picture frame leaves an existing picture file alone.
    Put("cover.jpg", S("old"));
    // The picture file is opened when a picture frame is met, not when reading starts. Opening it
    // earlier would empty the old file here.
    Read(Tag(3, Frame23("TIT2", B({0}) + S("Title"))), nullptr, false, u"\\cover.jpg");
    EXPECT_EQ(Get("cover.jpg"), S("old"));

    // A picture frame truncates what was there.
    Read(withPicture, nullptr, false, u"\\cover.jpg");
    EXPECT_EQ(Get("cover.jpg"), jpeg);
}

TEST_F(Id3ReaderTest, MalformedInputFailsCleanly) {
    Bytes title = Frame23("TIT2", B({0}) + S("Title"));
    Bytes goodTag = Tag(3, title);
    Bytes sizeBeyondFile = goodTag;
    // Byte 7 counts in units of 2^14, so the tag now claims over two million bytes.
    sizeBeyondFile[7] = 0x7F;  // the tag claims more bytes than the file has
    // Pads the body to 128 bytes, whose syncsafe size is 00 00 01 00.
    Bytes badSyncsafe = Tag(3, title + Bytes(0x80 - title.size(), 0));
    // Masked to seven bits this byte is still 0, so the size stays 128 and the title is found.
    badSyncsafe[6] = 0x80;  // a set top bit in a syncsafe byte is not part of the size
    Bytes frameBeyondTag = Tag(3, S("TIT2") + BigEndian(1000, 4) + B({0, 0, 0}) + S("Title"));
    // Added to a 32-bit offset this size would wrap round to just before the frame, so it has to
    // be compared with the bytes that remain.
    Bytes hugeFrame23 = Tag(3, S("TIT2") + B({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0}) + S("Title"));
    // Four bytes cannot hold the ten-byte header of a 2.3 frame. The next tag has five, one short
    // of the six a 2.2 frame header takes.
    Bytes tinyTag = S("ID3") + B({3, 0, 0}) + Syncsafe(4) + B({0, 0, 0, 0});
    Bytes tinyTag22 = S("ID3") + B({2, 0, 0}) + Syncsafe(5) + B({'T', 'T', '2', 0, 0});
    struct Case {
        const char* name;
        Bytes file;
        bool found;
        std::u16string title;
    };
    // Two outcomes are kept apart. A tag header that is cut, of an unknown version, or has an
    // impossible size counts as no ID3v2 tag, and an ID3v1 tag behind it can still be used. A bad
    // frame inside a good tag just ends the walk: the call reports success and keeps the text read
    // so far.
    const Case cases[] = {
        {"empty file", {}, false, u""},
        {"one byte", B({'I'}), false, u""},
        {"cut tag header", S("ID3") + B({3, 0}), false, u""},
        {"version 5", Tag(5, title), false, u""},
        {"tag size beyond the file", sizeBeyondFile, false, u""},
        {"tag size beyond the file, ID3v1 behind", sizeBeyondFile + Id3v1("v1", "", "", "", 1), true, u"v1"},
        {"top bit in the syncsafe size", badSyncsafe, true, u"Title"},
        {"tag too small for a 2.3 frame", tinyTag, false, u""},
        {"tag too small for a 2.2 frame", tinyTag22, false, u""},
        {"frame beyond the tag", frameBeyondTag, true, u""},
        {"frame size of all ones", hugeFrame23, true, u""},
        {"zero-size frame stops the walk", Tag(3, Frame23("TXXX", {}) + title), true, u""},
        {"frame header cut by the tag end", Tag(3, title + S("TALB") + B({0, 0})), true, u"Title"},
        {"a tag of padding only", Tag(4, {}, 0, 200), true, u""},
        {"an ID3v1 file shorter than 128 bytes", S("TAG") + Bytes(60, ' '), false, u""},
        {"an APIC of one byte", Tag(3, Frame23("APIC", B({0})) + title), true, u"Title"},
        {"a PIC of one byte", Tag(2, Frame22("PIC", B({0})) + Frame22("TT2", B({0, 'T'}))), true, u"T"},
    };
    for (const Case& c : cases) {
        // Preset to the opposite of the expected answer, so the comparison cannot pass on a value
        // left from before the call.
        bool found = !c.found;
        fs::remove(temp_ / "cover.bin");
        // A picture path is given so that the one-byte APIC and PIC bodies reach the picture code.
        // The text frame behind them still has to be read.
        TagInfo info = Read(c.file, &found, false, u"\\cover.bin");
        EXPECT_EQ(found, c.found) << c.name;
        EXPECT_EQ(info.title, c.title) << c.name;
    }
}

}  // namespace
