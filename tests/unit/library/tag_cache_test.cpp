// The two cache files byte for byte: files written by hand from the layout read back as
// they should, what the writers make equals them, and hostile files read safely.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "album_fixture.h"
#include "library/tag_cache.h"

using namespace qmv;
using namespace qmv::library;
using test::Bytes;
using test::operator+;

namespace {

// UTF-16LE of ASCII text with its terminator.
Bytes Utf16z(std::string_view text) {
    // Each ASCII character goes out as its own byte and a zero high byte, so "Abc" with its
    // terminator becomes 8 bytes.
    Bytes out;
    for (char c : text) out.insert(out.end(), {uint8_t(c), 0});
    out.insert(out.end(), {0, 0});
    return out;
}

class TagCacheTest : public test::AlbumTest {};

TEST_F(TagCacheTest, AlbumCacheMatchesTheLayoutBothWays) {
    // n1 = 8: "Abc" and its terminator; n2 = 6: "Xy" and its terminator.
    const Bytes byHand = Bytes{8} + Utf16z("Abc") + Bytes{6} + Utf16z("Xy");
    AlbumEntry entry;
    // copy() adds no terminator, so the text ends after three characters only because the rest of
    // the fresh entry's field is zero.
    std::u16string(u"Abc").copy(entry.album, 3);
    std::u16string(u"Xy").copy(entry.artist, 2);
    ASSERT_TRUE(WriteAlbumTagCache(u"\\A\\qmv1.tag", entry));
    EXPECT_EQ(Get("A/qmv1.tag"), byHand);

    // The reader gets the handmade bytes from a second folder, so a layout mistake shared by
    // writer and reader cannot cancel out.
    Put("B/qmv1.tag", byHand);
    AlbumEntry read;
    EXPECT_EQ(ReadAlbumTagCache(u"\\B\\qmv1.tag", read), 1);
    EXPECT_EQ(test::FieldText(read.album), u"Abc");
    EXPECT_EQ(test::FieldText(read.artist), u"Xy");
    // Nothing else is left in the folder: the file was written under another name and renamed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Host("A")), {}), 1);
}

// The length byte counts bytes, terminator included. 126 characters and the terminator are 127
// units, or 254 bytes, the largest even count that fits in one byte.
TEST_F(TagCacheTest, LongTextsAreCutTo126Characters) {
    AlbumEntry entry;
    std::u16string title(200, u'T');
    title.copy(entry.album, 200);
    ASSERT_TRUE(WriteAlbumTagCache(u"\\A\\qmv1.tag", entry));
    Bytes file = Get("A/qmv1.tag");
    // A length byte and 254 bytes of album come first, which puts the artist's length at index 255
    // and its lone terminator after it.
    ASSERT_EQ(file.size(), 1u + 254 + 1 + 2);
    EXPECT_EQ(file[0], 254);
    EXPECT_EQ(file[253], 0);  // the terminator after 126 characters
    EXPECT_EQ(file[255], 2);  // an empty artist: just its terminator
    AlbumEntry read;
    ASSERT_EQ(ReadAlbumTagCache(u"\\A\\qmv1.tag", read), 1);
    EXPECT_EQ(test::FieldText(read.album), std::u16string(126, u'T'));
    EXPECT_EQ(test::FieldText(read.artist), u"");
}

TEST_F(TagCacheTest, CachesInAnotherLetterCaseAreReadAndReplacedUnderTheirOwnName) {
    const Bytes byHand = Bytes{8} + Utf16z("Abc") + Bytes{6} + Utf16z("Xy");
    Put("A/QMV1.TAG", byHand);
    // N is 0 here, so the record read back further down can only come from the write.
    Put("A/Qmv2.Tag", Bytes{0});
    AlbumEntry read;
    ASSERT_EQ(ReadAlbumTagCache(u"\\A\\qmv1.tag", read), 1);
    EXPECT_EQ(test::FieldText(read.album), u"Abc");

    // "New" is as long as "Abc", so the old terminator still ends it, and the artist stays "Xy"
    // from the read.
    std::u16string(u"New").copy(read.album, 3);
    ASSERT_TRUE(WriteAlbumTagCache(u"\\A\\qmv1.tag", read));
    ASSERT_TRUE(WriteTrackListCache(u"\\A\\qmv2.tag", {TrackListRecord{1, u"One", 5}}));
    std::vector<TrackListRecord> records;
    ASSERT_TRUE(ReadTrackListCache(u"\\A\\QMV2.tag", records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].title, u"One");
    // The same two files, new content, their names as they were.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Host("A"))) names.push_back(entry.path().filename());
    // Directory order is unspecified, hence the sort. Where the host tells letter case apart, a
    // writer that used the requested spelling would leave extra names in this list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"QMV1.TAG", "Qmv2.Tag"}));
    EXPECT_EQ(Get("A/QMV1.TAG"), Bytes{8} + Utf16z("New") + Bytes{6} + Utf16z("Xy"));
}

TEST_F(TagCacheTest, MissingCacheReadsAsNotThere) {
    AlbumEntry read;
    EXPECT_EQ(ReadAlbumTagCache(u"\\none\\qmv1.tag", read), 0);
}

// A record is a number byte, a title length byte, the title and four bytes of seconds. 300 seconds
// is 1 x 256 + 44, which gives the closing bytes 1 and 44.
TEST_F(TagCacheTest, TrackListCacheMatchesTheLayoutBothWays) {
    // N = 2; record 1 "On", 59 s; record 2 "T", 300 s; seconds big-endian.
    const Bytes byHand = Bytes{2} + Bytes{1, 6} + Utf16z("On") + Bytes{0, 0, 0, 59} + Bytes{2, 4} + Utf16z("T") +
                         Bytes{0, 0, 1, 44};
    // Whatever the number fields hold, the writer numbers the records by position.
    std::vector<TrackListRecord> records = {{9, u"On", 59}, {7, u"T", 300}};
    ASSERT_TRUE(WriteTrackListCache(u"\\A\\qmv2.tag", records));
    EXPECT_EQ(Get("A/qmv2.tag"), byHand);

    Put("B/qmv2.tag", byHand);
    std::vector<TrackListRecord> read;
    ASSERT_TRUE(ReadTrackListCache(u"\\B\\qmv2.tag", read));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].number, 1);
    EXPECT_EQ(read[0].title, u"On");
    EXPECT_EQ(read[0].seconds, 59u);
    EXPECT_EQ(read[1].number, 2);
    EXPECT_EQ(read[1].title, u"T");
    EXPECT_EQ(read[1].seconds, 300u);
}

TEST(TrackListCache, ThreeHundredTracksStoreNAs44AndNumbersWrap) {
    std::vector<TrackListRecord> records(300);
    // One-character titles give every record the same 10 bytes, so the record at index i starts at
    // 1 + 10 x i, where its number byte is.
    for (auto& record : records) record.title.assign(1, u'x');
    Bytes file = EncodeTrackListCache(records);
    ASSERT_EQ(file[0], 44);
    const size_t recordSize = 1 + 1 + 4 + 4;
    EXPECT_EQ(file[1 + 254 * recordSize], 255);  // record 255
    EXPECT_EQ(file[1 + 255 * recordSize], 0);    // record 256
    EXPECT_EQ(file[1 + 256 * recordSize], 1);    // record 257
    // All 300 records are written, 3001 bytes in all, although the count byte holds only 300 - 256
    // = 44.
    EXPECT_EQ(file.size(), 1 + 300 * recordSize);
    // Read back, N decides: the first 44 records.
    EXPECT_EQ(ParseTrackListCache(file).size(), 44u);
}

TEST(TrackListCache, TitlesAreCutTo126Characters) {
    Bytes file = EncodeTrackListCache({{0, std::u16string(200, u'a'), 1}});
    EXPECT_EQ(file[2], 254);
    auto read = ParseTrackListCache(file);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].title.size(), 126u);
}

TEST(AlbumTagCacheParse, HostileFilesReadSafely) {
    struct Case {
        const char* name;
        Bytes file;
        std::u16string album, artist;
    };
    // A length that runs past the end is cut to the bytes present. Length 5 gives two whole units,
    // "Ab", yet all five bytes are skipped, so the artist's length is found in the right place.
    // Length 255 gives 127 units and one byte left over.
    const Case cases[] = {
        {"zero bytes", {}, u"", u""},
        {"a length beyond the file", Bytes{200} + Utf16z("Ab"), u"Ab", u""},
        {"an odd length ends after the last whole unit", Bytes{5, 'A', 0, 'b', 0, 'c'} + Bytes{4} + Utf16z("Z"), u"Ab", u"Z"},
        {"no terminator", Bytes{4, 'A', 0, 'b', 0, 2, 0, 0}, u"Ab", u""},
        {"a zero inside ends the text", Bytes{6, 'A', 0, 0, 0, 'b', 0}, u"A", u""},
        {"the artist cut short", Bytes{2, 0, 0, 9, 'Q', 0}, u"", u"Q"},
        {"length 255, 127 units", Bytes{255} + Bytes(255, 'a'), std::u16string(127, u'\u6161'), u""},
    };
    for (const Case& c : cases) {
        // Both outputs start with old text to show that the parser replaces them even when the
        // file is empty.
        std::u16string album = u"old", artist = u"old";
        ParseAlbumTagCache(c.file, album, artist);
        EXPECT_EQ(album, c.album) << c.name;
        EXPECT_EQ(artist, c.artist) << c.name;
    }
}

TEST(TrackListCacheParse, HostileFilesReadSafely) {
    const Bytes one = Bytes{1, 4} + Utf16z("A") + Bytes{0, 0, 0, 5};
    struct Case {
        const char* name;
        Bytes file;
        size_t records;
    };
    // Unlike the album parser, this one drops a record whose title or seconds run past the end and
    // keeps the whole records before it. An odd or zero title length does not cost the record.
    const Case cases[] = {
        {"zero bytes", {}, 0},
        {"N alone", Bytes{3}, 0},
        {"N larger than the records present", Bytes{9} + one + one, 2},
        {"N smaller than the records present", Bytes{1} + one + one, 1},
        {"a title beyond the file", Bytes{1, 1, 200, 'A', 0}, 0},
        {"seconds cut short", Bytes{1, 1, 4} + Utf16z("A") + Bytes{0, 0}, 0},
        {"an odd length", Bytes{1, 1, 3, 'A', 0, 0, 0, 0, 0, 7}, 1},
        {"a zero length", Bytes{1, 1, 0, 0, 0, 0, 7}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseTrackListCache(c.file).size(), c.records) << c.name;
    // The title's three bytes must all be skipped for the seconds to be 0, 0, 0, 7. Rounding the
    // length down to 2 would read four zeros, and rounding it up to 4 would leave the seconds a
    // byte short.
    auto odd = ParseTrackListCache(Bytes{1, 1, 3, 'A', 0, 0, 0, 0, 0, 7});
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(odd[0].title, u"A");
    EXPECT_EQ(odd[0].seconds, 7u);
}

}  // namespace
