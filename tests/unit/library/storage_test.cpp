// The folder scan, the path order and the folder-browser rows, over folder trees made in a
// temporary device root.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/log.h"
#include "config/settings.h"
#include "library/storage.h"
#include "library_fixture.h"
#include "platform/folder_enumeration.h"
#include "platform/text.h"

using namespace qmv;
using namespace qmv::library;
using qmv::test::LibraryTest;

namespace {

// Copies the list in its order, so one EXPECT_EQ against a vector checks contents, order and
// length together and prints the paths when they differ.
std::vector<std::u16string> Items(const TrackList& list) { return {list.begin(), list.end()}; }

std::string Utf8(std::u16string_view text) { return platform::ToUtf8(text); }

TEST(IsMusicFileName, Table) {
    // The four formats alone, as with the setting MoreFormats off.
    config::MoreFormats = 0;
    struct Case { const char16_t* name; bool music; };
    // The last dot decides and case does not count: ".mp3" passes with nothing before the dot,
    // while "mp3" without a dot and "Song.mp3 " with a trailing space fail. The last row spells
    // MP3 in fullwidth characters, which must not be taken for the ASCII ones. Naming Case in the
    // first element is enough for the compiler to deduce the type of the whole braced list.
    for (auto [name, music] : {Case{u"Song.mp3", true}, {u"Song.MP3", true}, {u"Song.Mp2", true},
                               {u"Song.WAV", true}, {u"Song.wMa", true}, {u".mp3", true},
                               {u"a.b.mp3", true}, {u"Song.mp4", false}, {u"Song.m4a", false},
                               {u"Song.ogg", false}, {u"mp3", false}, {u"", false}, {u"Song.mp1", false},
                               {u"Song_mp3", false}, {u"Song.mp3 ", false}, {u"Song.wmv", false},
                               {u"Song.\uFF2D\uFF30\uFF13", false}})
        EXPECT_EQ(IsMusicFileName(name), music) << Utf8(name);
    // The setting is a global that outlives the test. EXPECT_EQ does not leave the function on a
    // failure, so this line is reached either way and later tests see 1 again.
    config::MoreFormats = 1;
}

// The rows fix a comparison by lower-cased characters. The direction of the folding matters
// because the backslash (0x5C) and the underscore (0x5F) lie between the upper-case and the
// lower-case letters: "\Music\A\CD2" comes before "\Music\AB" since 0x5C is less than "b" (0x62),
// but folding to upper case would compare it with "B" (0x42) and turn the order round. Pairs that
// compare equal expect false both ways, as a strict order requires.
TEST(PathLess, Table) {
    struct Case { const char16_t* a; const char16_t* b; bool less; };
    for (auto [a, b, less] : {
             Case{u"\\Music\\A", u"\\Music\\A\\CD2", true},    // a prefix sorts first
             {u"\\Music\\A\\CD2", u"\\Music\\A", false},
             {u"\\Music\\A B", u"\\Music\\A\\x", true},         // space before backslash
             {u"\\Music\\A\\x", u"\\Music\\A B", false},
             {u"\\Music\\abc", u"\\Music\\ABD", true},          // case does not count
             {u"\\Music\\ABD", u"\\Music\\abc", false},
             {u"\\Music\\Abc", u"\\Music\\aBC", false},         // equal either way
             {u"\\Music\\aBC", u"\\Music\\Abc", false},
             {u"\\Music\\A\\CD2", u"\\Music\\AB", true},        // letters map to lower case
             {u"\\Music\\_x", u"\\Music\\a", true},
             {u"\\Music\\\u00C9t\u00E9", u"\\Music\\\u00E9T\u00C9", false},  // beyond ASCII too
             {u"\\Music\\\u00E9T\u00C9", u"\\Music\\\u00C9t\u00E9", false},
             {u"\\Music\\\u00C9", u"\\Music\\f", false},        // after the ASCII letters
             {u"\\x", u"\\x", false},
             {u"", u"\\", true},
         })
        EXPECT_EQ(PathLess(a, b), less) << Utf8(a) << " < " << Utf8(b);
}

TEST(SortPaths, StableForPathsThatCompareEqual) {
    TrackList paths = {u"\\m\\b.mp3", u"\\m\\SONG.mp3", u"\\m\\a.mp3", u"\\m\\Song.mp3", u"\\m\\song.MP3",
                       u"\\m\\B.mp3"};
    // "b.mp3" stood before "B.mp3" in the input, and SONG, Song, song in that order. A sort that
    // is not stable could swap them, and so could a tie-break on the exact characters.
    SortPaths(paths);
    EXPECT_EQ(Items(paths), (std::vector<std::u16string>{u"\\m\\a.mp3", u"\\m\\b.mp3", u"\\m\\B.mp3",
                                                         u"\\m\\SONG.mp3", u"\\m\\Song.mp3", u"\\m\\song.MP3"}));
}

TEST(SortPaths, StableOverManyEqualKeys) {
    // Enough paths for several merge passes. Within each of the two groups the paths differ
    // only in the case of their letters, so they compare equal and must keep their order.
    TrackList paths;
    std::vector<std::u16string> first, second;
    for (int i = 0; i < 300; ++i) {
        // The groups are interleaved, two paths in "\b" for one in "\a", so the sort has to move
        // paths across each other while keeping the order inside a group: 100 paths end up in the
        // first group and 200 in the second.
        std::u16string path = i % 3 ? u"\\b" : u"\\a";
        // The bits of i choose the case of the nine letters a to i. For i = 5, binary 101, bits 0
        // and 2 are set, and as 5 % 3 is 2 the path is "\bAbCdefghi". Nine bits cover 0 to 511, so
        // all 300 spellings differ and a swapped pair shows up in the comparison.
        for (int bit = 0; bit < 9; ++bit) path += static_cast<char16_t>((i >> bit & 1 ? u'A' : u'a') + bit);
        (i % 3 ? second : first).push_back(path);
        paths.push_back(path);
    }
    SortPaths(paths);
    // The expected list is built without sorting: the "\a" group in the order it was added, then
    // the "\b" group in the same way.
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(Items(paths), first);
}

// The root is itself a lone backslash, so joining must not add another one; other folders have no
// trailing backslash and need it added.
TEST(JoinPathAndPattern, RootHasNoDoubleBackslash) {
    EXPECT_EQ(JoinPath(u"\\", u"a.mp3"), u"\\a.mp3");
    EXPECT_EQ(JoinPath(u"\\Music", u"a.mp3"), u"\\Music\\a.mp3");
    EXPECT_EQ(EnumerationPattern(u"\\"), u"\\*");
    EXPECT_EQ(EnumerationPattern(u"\\Music"), u"\\Music\\*");
}

// A library with nested albums, a root album, hidden entries, an empty folder, a folder of
// subfolders only, and files that are no music.
// The four formats alone (MoreFormats off): song.ogg below is no track.
class ScanTest : public LibraryTest {
protected:
    // Nine of these files count as tracks, in seven folders that hold at least one directly; the
    // tests below rely on both numbers. A file added here changes them, and possibly the browser
    // rows too. Tests that need more files add them after this has run.
    void SetUp() override {
        LibraryTest::SetUp();
        config::MoreFormats = 0;
        MakeFile("Music/root.mp3");
        MakeFile("Music/notes.txt");
        MakeFile("Music/A/02.mp3");
        MakeFile("Music/A/01.MP3");
        MakeFile("Music/A/.x.mp3");  // a hidden file is a track
        MakeFile("Music/A/cover.jpg");
        MakeFile("Music/A/CD2/b.wav");
        MakeFile("Music/A B/z.wma");
        MakeFile("Music/.hidden/h.mp3");  // a hidden folder is not walked
        MakeFile("Music/.hidden/Deep/d.mp3");
        MakeFile("Music/Only/Sub1/x.mp3");
        MakeFile("Music/Only/Sub2/Deeper/y.mp2");
        // This folder has entries but no track, so it must be missing from the albums and yet
        // appear among the browser rows and count as not empty.
        MakeFile("Music/Other/clip.mp4");
        MakeFile("Music/Other/song.ogg");
        MakeFolder("Music/Empty");
        MakeFile("Music/box.mp3/t.mp3");  // a folder with a music file's name is a folder
    }
};

TEST_F(ScanTest, AlbumsAndTracksInLibraryOrder) {
    LibraryTrackList.push_back(u"\\stale.mp3");  // the caller clears; the scan only appends
    // The result is the number of tracks found, not the length of the list, which is 10 here with
    // the stale entry.
    EXPECT_EQ(ScanLibrary(u"\\Music"), 9);
    EXPECT_EQ(AlbumCount, 7);
    EXPECT_EQ(LibraryTrackCount, 9);
    // "\Music\A B" comes before "\Music\A\CD2" because a space sorts before a backslash, so an
    // album's subfolder need not follow it directly. "\Music\Only" is missing, as it holds
    // subfolders but no track of its own.
    EXPECT_EQ(Items(AlbumFolderList),
              (std::vector<std::u16string>{u"\\Music", u"\\Music\\A", u"\\Music\\A B", u"\\Music\\A\\CD2",
                                           u"\\Music\\box.mp3", u"\\Music\\Only\\Sub1",
                                           u"\\Music\\Only\\Sub2\\Deeper"}));
    // Tracks follow the order of their albums and are sorted by path within an album. The stale
    // entry stays in front although "\stale" would sort after "\music": what was in the list
    // before takes no part in the ordering.
    EXPECT_EQ(Items(LibraryTrackList),
              (std::vector<std::u16string>{u"\\stale.mp3", u"\\Music\\root.mp3", u"\\Music\\A\\.x.mp3",
                                           u"\\Music\\A\\01.MP3", u"\\Music\\A\\02.mp3", u"\\Music\\A B\\z.wma",
                                           u"\\Music\\A\\CD2\\b.wav", u"\\Music\\box.mp3\\t.mp3",
                                           u"\\Music\\Only\\Sub1\\x.mp3", u"\\Music\\Only\\Sub2\\Deeper\\y.mp2"}));
}

// A scan begun ahead on its own thread is what ScanLibrary of the same root then shows,
// list for list; one begun for another root is dropped and the root asked for is walked.
// With debug logging on nothing begins ahead: the walk's lines keep their place in the log.
TEST_F(ScanTest, ScanBegunAheadIsTheScanOfItsRoot) {
    // This ordinary scan supplies the lists that the rounds below must reproduce.
    ASSERT_EQ(ScanLibrary(u"\\Music"), 9);
    const std::vector<std::u16string> albums = Items(AlbumFolderList), tracks = Items(LibraryTrackList);
    const int32_t albumCount = AlbumCount;

    struct Case { const char16_t* ahead; bool debug; };
    // Three rounds: a scan ahead of the right root, one of another root, and one refused because
    // debug logging is on. ScanLibrary must give the same result in all of them.
    for (const Case& c : {Case{u"\\Music", false}, Case{u"\\Music\\Only", false}, Case{u"\\Music", true}}) {
        // Lists and counts are emptied so that what is compared afterwards can only come from this
        // round, not from the reference scan.
        LibraryTrackList.clear();
        AlbumFolderList.clear();
        AlbumCount = LibraryTrackCount = 0;
        config::DebugOn = c.debug;
        EXPECT_EQ(BeginScanAhead(c.ahead), !c.debug) << Utf8(c.ahead);
        // In the first two rounds this is refused because a scan is already pending; in the third
        // because debug logging is still on.
        EXPECT_FALSE(BeginScanAhead(c.ahead)) << "one scan ahead at a time";
        EXPECT_EQ(ScanLibrary(u"\\Music"), 9) << Utf8(c.ahead);
        EXPECT_EQ(Items(AlbumFolderList), albums) << Utf8(c.ahead);
        EXPECT_EQ(Items(LibraryTrackList), tracks) << Utf8(c.ahead);
        EXPECT_EQ(AlbumCount, albumCount);
        EXPECT_EQ(LibraryTrackCount, 9);
        config::DebugOn = false;
    }
    // Taken once: the next scan walks the tree as it is now.
    MakeFile("Music/A/03.mp3");
    // Clearing the tracks is enough, since a scan starts its album list afresh. A result kept from
    // the scan ahead would still say 9 and miss the file just made.
    LibraryTrackList.clear();
    EXPECT_EQ(ScanLibrary(u"\\Music"), 10);
}

TEST_F(ScanTest, RescanStartsFromAnEmptyAlbumList) {
    ScanLibrary(u"\\Music");
    LibraryTrackList.clear();
    // The track list was cleared by hand but the album list was not, so the two albums expected
    // here show that the scan itself dropped the seven earlier ones.
    EXPECT_EQ(ScanLibrary(u"\\Music\\Only"), 2);
    EXPECT_EQ(AlbumCount, 2);
    EXPECT_EQ(Items(AlbumFolderList),
              (std::vector<std::u16string>{u"\\Music\\Only\\Sub1", u"\\Music\\Only\\Sub2\\Deeper"}));
    EXPECT_EQ(LibraryTrackList.size(), 2u);
}

TEST_F(ScanTest, MissingEmptyAndMusiclessRootsGiveAnEmptyLibrary) {
    // Four ways to find nothing: a folder that does not exist, an empty one, one whose files are
    // no tracks, and a path that names a file.
    for (const char16_t* root : {u"\\Nowhere", u"\\Music\\Empty", u"\\Music\\Other", u"\\Music\\notes.txt"}) {
        // A leftover album shows that the old list is dropped even when the new scan finds
        // nothing.
        AlbumFolderList.push_back(u"\\old");
        EXPECT_EQ(ScanLibrary(root), 0) << Utf8(root);
        EXPECT_EQ(AlbumCount, 0);
        EXPECT_EQ(LibraryTrackCount, 0);
        EXPECT_TRUE(AlbumFolderList.empty());
        EXPECT_TRUE(LibraryTrackList.empty());
    }
}

TEST_F(ScanTest, FilesDirectlyInTheDeviceRootMakeTheRootAnAlbum) {
    MakeFile("top.wav");
    MakeFile("Top.MP3");
    // The nine tracks below "\Music" and the two files made here.
    EXPECT_EQ(ScanLibrary(u"\\"), 11);
    // "\" is a prefix of every other album path, so it sorts first.
    EXPECT_EQ(AlbumFolderList.front(), u"\\");
    std::vector<std::u16string> tracks = Items(LibraryTrackList);
    ASSERT_GE(tracks.size(), 2u);
    // With case ignored both names begin with "top.", and then "m" comes before "w".
    EXPECT_EQ(tracks[0], u"\\Top.MP3");
    EXPECT_EQ(tracks[1], u"\\top.wav");
    EXPECT_EQ(tracks[2], u"\\Music\\root.mp3");
}

TEST_F(ScanTest, NamesEqualButForCaseKeepTheEnumerationOrder) {
    MakeFile("Case/SONG.mp3");
    MakeFile("Case/Song.mp3");
    MakeFile("Case/song.mp3");
    MakeFolder("Case/x");
    // The host file system decides in which order it lists these names, so the expected order is
    // read from the enumeration instead of being written down. The names compare equal, so a
    // stable sort leaves that order alone. The folder "x" is filtered out here, as it is no track.
    std::vector<std::u16string> expected;
    for (const platform::FolderEntry& entry : platform::ListFolder(u"\\Case"))
        if (!entry.isFolder) expected.push_back(u"\\Case\\" + entry.name);
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(ScanLibrary(u"\\Case"), 3);
    EXPECT_EQ(Items(LibraryTrackList), expected);

    TrackList listed;
    // The same must hold for the route a caller takes by hand: list one folder, then sort.
    EXPECT_EQ(ListFolderTracks(u"\\Case", listed), 3);
    SortPaths(listed);
    EXPECT_EQ(Items(listed), expected);
}

TEST_F(ScanTest, ListFolderTracksTakesOnlyTheFolderItself) {
    TrackList tracks = {u"\\kept"};
    // Three tracks lie in the folder itself; "CD2\b.wav" one level down is not taken. The result
    // counts what was added, while the list grows from one entry to four.
    EXPECT_EQ(ListFolderTracks(u"\\Music\\A", tracks), 3);
    EXPECT_EQ(tracks.size(), 4u);
    EXPECT_EQ(tracks.front(), u"\\kept");
    SortPaths(tracks);
    EXPECT_EQ(Items(tracks), (std::vector<std::u16string>{u"\\kept", u"\\Music\\A\\.x.mp3", u"\\Music\\A\\01.MP3",
                                                          u"\\Music\\A\\02.mp3"}));
    // A folder with subfolders alone, a missing folder and the path of a file each add nothing and
    // return 0, although the list already holds entries.
    EXPECT_EQ(ListFolderTracks(u"\\Music\\Only", tracks), 0);
    EXPECT_EQ(ListFolderTracks(u"\\Nowhere", tracks), 0);
    EXPECT_EQ(ListFolderTracks(u"\\Music\\A\\cover.jpg", tracks), 0);
}

// On the host a backslash is an ordinary character in a name, but in a device path it separates
// folders. "bad\name.mp3" would read as a file "name.mp3" in a folder "bad", a path that leads
// nowhere.
TEST_F(ScanTest, HostNamesWithABackslashAreSkipped) {
    MakeFile("Music/A/bad\\name.mp3");
    MakeFile("Music/Bad\\Folder/c.mp3");
    // Still nine: neither the file with the backslash nor the track inside such a folder is
    // counted.
    EXPECT_EQ(ScanLibrary(u"\\Music"), 9);
    for (const std::u16string& path : LibraryTrackList) EXPECT_EQ(path.find(u"bad"), std::u16string::npos);
}

TEST_F(ScanTest, TheScanLogsWhatItWalksAndFinds) {
    // The log is opened before logging is switched on and closed before it is read back. The
    // second scan runs while the file is still open, so its silence comes from the switch and not
    // from a closed log.
    config::OpenLogFile(u"qmv.log");
    config::DebugOn = 1;
    ScanLibrary(u"\\Music\\Only");
    config::DebugOn = 0;
    ScanLibrary(u"\\Music\\A");  // nothing is logged while debug logging is off
    config::CloseLogFile();
    std::vector<std::string> messages;
    for (const std::string& line : test::ReadUtf16Lines(base_ / "home/qmv.log"))
        messages.push_back(test::LogMessage(line));
    auto has = [&](const std::string& text) {
        return std::find(messages.begin(), messages.end(), text) != messages.end();
    };
    for (const char* expected :
         {"ds:\\Music\\Only\\*", "s:\\Music\\Only\\Sub1", "ds:\\Music\\Only\\Sub1\\*", "sf:\\Music\\Only\\Sub1",
          "s:\\Music\\Only\\Sub2\\Deeper", "search:\\Music\\Only\\Sub1\\*", "mf:\\Music\\Only\\Sub1\\x.mp3",
          "mf:\\Music\\Only\\Sub2\\Deeper\\y.mp2"})
        EXPECT_TRUE(has(expected)) << expected;
    EXPECT_FALSE(has("ds:\\Music\\A\\*"));
    // The albums are searched in library order, after the walk.
    auto at = [&](const std::string& text) { return std::find(messages.begin(), messages.end(), text); };
    // The positions are iterators into the messages in the order they were written. If the text on
    // the left is missing, its position is the end, which is less than nothing, and the check
    // fails.
    EXPECT_LT(at("sf:\\Music\\Only\\Sub2\\Deeper"), at("search:\\Music\\Only\\Sub1\\*"));
    EXPECT_LT(at("search:\\Music\\Only\\Sub1\\*"), at("search:\\Music\\Only\\Sub2\\Deeper\\*"));
}

// Paths of exactly 259 characters are used; longer ones are left out.
TEST_F(LibraryTest, PathsBeyond259CharactersAreLeftOut) {
    std::string folder(200, 'f');                         // "\" + 200 = 201 characters
    std::string fits = std::string(57 - 4, 'a') + ".mp3";  // 201 + 1 + 57 = 259
    std::string over = std::string(58 - 4, 'b') + ".mp3";  // 260
    // The usable track and the one that is a character too long share a folder, so leaving one out
    // must not cost the other or the album.
    MakeFile(folder + "/" + fits);
    MakeFile(folder + "/" + over);
    MakeFile(folder + "2/" + std::string(53, 'c') + ".mp3");  // 260 as well, alone: no album
    MakeFile(std::string(200, 'g') + "/" + std::string(60, 'h') + "/in.mp3");  // its folder is too long
    std::u16string album = u"\\" + platform::FromUtf8(folder);
    std::u16string track = album + u"\\" + platform::FromUtf8(fits);
    // Guards the arithmetic above: if the lengths were changed by mistake, the test would stop
    // here instead of checking the wrong limit.
    ASSERT_EQ(track.size(), 259u);

    EXPECT_EQ(ScanLibrary(u"\\"), 1);
    EXPECT_EQ(Items(AlbumFolderList), std::vector<std::u16string>{album});
    EXPECT_EQ(Items(LibraryTrackList), std::vector<std::u16string>{track});
    TrackList listed;
    EXPECT_EQ(ListFolderTracks(album, listed), 1);
    EXPECT_EQ(Items(listed), std::vector<std::u16string>{track});
    BrowseFolder = u"\\";
    // The folder itself and three subfolders, whose own paths of 201 or 202 characters fit. The
    // browser shows them even where the tracks inside are out of reach.
    EXPECT_EQ(BuildBrowseList(), 4);
}

TEST_F(ScanTest, FolderHasEntries) {
    MakeFile("Hidden only/.x");
    struct Case { const char16_t* folder; bool entries; };
    // Anything at all counts as an entry, a hidden file or a text file included. A missing folder
    // and the path of a file answer false.
    for (auto [folder, entries] : {Case{u"\\Music\\Empty", false}, {u"\\Music\\Only", true},
                                   {u"\\Music\\Other", true}, {u"\\Hidden only", true}, {u"\\Nowhere", false},
                                   {u"\\Music\\notes.txt", false}, {u"\\", true}})
        EXPECT_EQ(FolderHasEntries(folder), entries) << Utf8(folder);
}

TEST_F(ScanTest, HasVisibleSubfolder) {
    MakeFile("Hidden sub/.git/x");
    MakeFile("Hidden sub/file.mp3");
    struct Case { const char16_t* folder; bool subfolder; };
    // "\Hidden sub" holds a file and a hidden folder, and neither counts. The "\windows" rows
    // expect true in any case of the letters, but only for that exact path: "\windowsx" and
    // "\windows\x" are treated like other folders.
    for (auto [folder, subfolder] : {Case{u"\\Music", true}, {u"\\Music\\Only", true}, {u"\\Music\\A", true},
                                     {u"\\Music\\A B", false}, {u"\\Music\\Empty", false},
                                     {u"\\Hidden sub", false}, {u"\\Nowhere", false}, {u"\\", true},
                                     {u"\\windows", true}, {u"\\WINDOWS", true}, {u"\\Windows", true},
                                     {u"\\windows\\x", false}, {u"\\windowsx", false}})
        EXPECT_EQ(HasVisibleSubfolder(folder), subfolder) << Utf8(folder);
}

TEST_F(ScanTest, WindowsIsNeverEnumerated) {
    MakeFile("windows/only-a-file.txt");  // would answer false if it were looked into
    EXPECT_TRUE(HasVisibleSubfolder(u"\\Windows"));
    // A longer name that merely begins with "windows" is looked into, and with no subfolder there
    // the answer is false.
    MakeFile("WinDows2/only-a-file.txt");
    EXPECT_FALSE(HasVisibleSubfolder(u"\\WinDows2"));
}

TEST_F(ScanTest, BrowseRowsAreTheFolderThenItsVisibleSubfoldersInOrder) {
    BrowseFolder = u"\\Music";
    // The first row is the full path of the folder, the others are names with a leading backslash.
    // Hidden folders and files are left out; "Empty" and "Other" are shown although they are no
    // albums.
    EXPECT_EQ(BuildBrowseList(), 7);
    EXPECT_EQ(Items(BrowseList), (std::vector<std::u16string>{u"\\Music", u"\\A", u"\\A B", u"\\box.mp3",
                                                              u"\\Empty", u"\\Only", u"\\Other"}));
    BrowseFolder = u"\\";
    EXPECT_EQ(BuildBrowseList(), 2);
    EXPECT_EQ(Items(BrowseList), (std::vector<std::u16string>{u"\\", u"\\Music"}));
    BrowseFolder = u"\\Music\\A B";
    EXPECT_EQ(BuildBrowseList(), 1);
    EXPECT_EQ(Items(BrowseList), (std::vector<std::u16string>{u"\\Music\\A B"}));
    BrowseFolder = u"\\Gone";
    // A folder that no longer exists still gives its own row, so the list is not empty.
    EXPECT_EQ(BuildBrowseList(), 1);
    EXPECT_EQ(Items(BrowseList), (std::vector<std::u16string>{u"\\Gone"}));
}

// Folder links that loop: to ".", to "..", and two folders linked to each other. The walk
// meets every real folder once and ends at once; without it two links to "." alone make
// 2^depth folders before the path length runs out.
class LoopingLinksTest : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        namespace fs = std::filesystem;
        MakeFile("Loops/A/a.mp3");
        MakeFile("Loops/B/b.mp3");
        MakeFile("Loops/C/c.mp3");
        fs::create_directory_symlink(".", Host("Loops/again-and-again"));  // 15 characters
        fs::create_directory_symlink(".", Host("Loops/round-and-rou"));
        // A relative target is resolved from the folder that holds the link: "A/up" leads to
        // Loops, "B/to-c" to Loops/C and "C/to-b" to Loops/B. The files above are made first so
        // that the folders are there to hold the links.
        fs::create_directory_symlink("..", Host("Loops/A/up"));
        fs::create_directory_symlink("../C", Host("Loops/B/to-c"));
        fs::create_directory_symlink("../B", Host("Loops/C/to-b"));
        fs::create_directory_symlink("..", Host("Loops/above"));  // above the walk's start
    }
};

TEST_F(LoopingLinksTest, TheScanMeetsEveryRealFolderOnce) {
    EXPECT_EQ(ScanLibrary(u"\\Loops"), 3);
    // C can also be reached as "\Loops\B\to-c", yet it is listed under its own name. Nothing from
    // "\Music" appears either, which following "above" out of the start folder would bring in.
    EXPECT_EQ(Items(AlbumFolderList),
              (std::vector<std::u16string>{u"\\Loops\\A", u"\\Loops\\B", u"\\Loops\\C"}));
    EXPECT_EQ(Items(LibraryTrackList), (std::vector<std::u16string>{u"\\Loops\\A\\a.mp3", u"\\Loops\\B\\b.mp3",
                                                                    u"\\Loops\\C\\c.mp3"}));
    // The walk is also run alone, without the search for tracks, and from an empty album list.
    AlbumFolderList.clear();
    EXPECT_EQ(CollectAlbumFolders(u"\\Loops"), 3);
}

// A music folder chosen through a link to "." is still the folder, walked once.
TEST_F(LoopingLinksTest, AStartReachedThroughALoopIsStillWalked) {
    // Both links lead back to Loops itself. The paths in the result keep the start as it was
    // spelled and are not rewritten to the real folder.
    EXPECT_EQ(ScanLibrary(u"\\Loops\\again-and-again\\round-and-rou"), 3);
    EXPECT_EQ(Items(AlbumFolderList), (std::vector<std::u16string>{u"\\Loops\\again-and-again\\round-and-rou\\A",
                                                                   u"\\Loops\\again-and-again\\round-and-rou\\B",
                                                                   u"\\Loops\\again-and-again\\round-and-rou\\C"}));
    BrowseFolder = u"\\Loops\\again-and-again";
    EXPECT_EQ(BuildBrowseList(), 4);
}

TEST_F(LoopingLinksTest, AFolderUnderTwoNamesIsOneAlbum) {
    std::filesystem::create_directory_symlink("A", Host("Loops/Also A"));
    // "Also A" and "A" are one real folder, so the count stays at three. The test does not check
    // which of the two names is listed.
    EXPECT_EQ(ScanLibrary(u"\\Loops"), 3);
    EXPECT_EQ(AlbumCount, 3);
}

TEST_F(LoopingLinksTest, TheBrowserListsNoLinkBackUpTheWay) {
    BrowseFolder = u"\\Loops";
    // The links to "." and ".." lead to the folder itself or above it and are dropped, which
    // leaves the folder and three rows. In "\Loops\B" the link to C stays, because C lies beside
    // the way up and not on it.
    EXPECT_EQ(BuildBrowseList(), 4);
    EXPECT_EQ(Items(BrowseList), (std::vector<std::u16string>{u"\\Loops", u"\\A", u"\\B", u"\\C"}));
    BrowseFolder = u"\\Loops\\B";
    EXPECT_EQ(BuildBrowseList(), 2);
    EXPECT_EQ(Items(BrowseList), (std::vector<std::u16string>{u"\\Loops\\B", u"\\to-c"}));
    // A folder whose only subfolders lead back up has none to show.
    EXPECT_FALSE(HasVisibleSubfolder(u"\\Loops\\A"));
    EXPECT_TRUE(HasVisibleSubfolder(u"\\Loops\\B"));
    EXPECT_TRUE(HasVisibleSubfolder(u"\\Loops"));
}

// The default music folder: the storage profiles in their order, then the user's music
// folder, then the device root.
class DefaultFolderTest : public LibraryTest {
protected:
    // The folder is stored without a leading backslash; the tests expect the found path to have
    // one. A failed ASSERT ends this helper only, not the test that called it.
    void SetProfile(std::u16string_view profile, std::u16string_view folder) {
        platform::RegistryKey key = platform::OpenRegistryKey(platform::Hive::LocalMachine, profile, true);
        ASSERT_NE(key, 0u);
        ASSERT_TRUE(platform::SetRegistryString(key, u"Folder", folder));
        platform::CloseRegistryKey(key);
    }
};

TEST_F(DefaultFolderTest, FirstProfileWithEntriesWins) {
    MakeFolder("Empty Card");
    MakeFile("Storage Card/a.txt");
    MakeFile("Internal/b.mp3");
    SetProfile(StorageProfileKeys[0], u"Empty Card");
    SetProfile(StorageProfileKeys[1], u"Storage Card");
    SetProfile(StorageProfileKeys[2], u"Internal");
    // The first profile names an existing but empty folder and is passed over. The second wins
    // with just a text file in it: entries count here, not music.
    EXPECT_EQ(FindDefaultMusicFolder(), u"\\Storage Card");
    SetProfile(StorageProfileKeys[0], u"Internal");
    // Rewriting the first profile to a folder with entries puts it ahead of the second, so the
    // order of the keys decides.
    EXPECT_EQ(FindDefaultMusicFolder(), u"\\Internal");
}

TEST_F(DefaultFolderTest, MissingAndUnusableProfilesAreSkipped) {
    MakeFile("Nand/x");
    SetProfile(StorageProfileKeys[0], u"Missing");
    SetProfile(StorageProfileKeys[1], u"");
    SetProfile(StorageProfileKeys[2], u"Nand");
    EXPECT_EQ(FindDefaultMusicFolder(), u"\\Nand");

    // The string is replaced by a four-byte number under the same name. A value that is not text
    // must be skipped like a missing one, and with no profile left the user's music folder is the
    // answer.
    platform::RegistryKey key = platform::OpenRegistryKey(platform::Hive::LocalMachine, StorageProfileKeys[2], true);
    uint32_t number = 7;
    ASSERT_TRUE(platform::SetRegistryValue(key, u"Folder", platform::regtype::Dword, &number, 4));
    platform::CloseRegistryKey(key);
    EXPECT_EQ(FindDefaultMusicFolder(), u"\\home\\user\\Music");
}

TEST_F(DefaultFolderTest, UserMusicFolderFromTheXdgSettings) {
    MakeFolder("home/user");
    EXPECT_EQ(FindDefaultMusicFolder(), u"\\home\\user\\Music");  // no settings file, not even a folder

    // The value is quoted as in a shell: $HOME stands for the home folder, and a quote after a
    // backslash is part of the name, giving My "Songs".
    MakeFile("home/user/.config/user-dirs.dirs",
             "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
             "XDG_MUSIC_DIR=\"$HOME/My \\\"Songs\\\"\"\n");
    EXPECT_EQ(FindDefaultMusicFolder(), u"\\home\\user\\My \"Songs\"");

    MakeFile("xdg/user-dirs.dirs", "XDG_MUSIC_DIR=\"" + root_ + "/Media/Musik\"\n");
    // From here on the file in this folder is read in place of the one in the home folder's
    // .config, which still exists. Its absolute host path lies below the device root and comes
    // back as a device path.
    SetEnv("XDG_CONFIG_HOME", Host("xdg"));
    EXPECT_EQ(FindDefaultMusicFolder(), u"\\Media\\Musik");

    MakeFile("xdg/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/\"\n");  // switched off
    EXPECT_EQ(FindDefaultMusicFolder(), u"\\home\\user\\Music");

    // A path that is neither absolute nor begins with $HOME is not used. The answer is the default
    // folder "Music", not the name in the .config file, so that file is not consulted as a second
    // choice.
    MakeFile("xdg/user-dirs.dirs", "XDG_MUSIC_DIR=\"relative/Music\"\n");
    EXPECT_EQ(FindDefaultMusicFolder(), u"\\home\\user\\Music");
}

TEST_F(DefaultFolderTest, MusicFolderOutsideTheDeviceRootGivesTheRoot) {
    // This home lies beside the device root, not below it, so no device path can name its music
    // folder.
    SetEnv("HOME", base_ / "elsewhere");
    EXPECT_EQ(FindDefaultMusicFolder(), u"\\");
}

TEST_F(DefaultFolderTest, AProfileWinsOverTheUserMusicFolder) {
    MakeFile("home/user/Music/a.mp3");
    MakeFile("SD/a.mp3");
    // The user's folder exists and holds a track, so it would be usable; the profile still comes
    // first.
    SetProfile(StorageProfileKeys[2], u"SD");
    EXPECT_EQ(FindDefaultMusicFolder(), u"\\SD");
}

}  // namespace
