/*
 * Exercises a registry stored as hive text files. The first group of tests stays in memory: it
 * turns HiveContent into text with FormatHiveText, reads text back with ParseHiveText, and checks
 * which lines load, which are skipped and what is refused outright. The second group opens keys,
 * sets or deletes values and flushes them in a temporary folder, then looks at the hive file's
 * text or at what a later open reads from it. Loaded hives outlive a closed key, so a test calls
 * ResetRegistry where the next open must read from disk.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/bytes.h"
#include "support/environment.h"
#include "support/files.h"

using namespace qmv::platform;
namespace fs = std::filesystem;
using qmv::test::BytesOf;
using qmv::test::Utf16Le;

namespace {

// Keys and values are compared by position, so their order counts as well as their spelling, and
// names that differ only in letter case are different here. The sizes are checked before each loop
// because the index taken from `a` is used on `b` too.
bool SameContent(const HiveContent& a, const HiveContent& b) {
    if (a.keys.size() != b.keys.size()) return false;
    for (size_t k = 0; k < a.keys.size(); ++k) {
        const auto& x = a.keys[k];
        const auto& y = b.keys[k];
        if (x.path != y.path || x.values.size() != y.values.size()) return false;
        for (size_t v = 0; v < x.values.size(); ++v) {
            if (x.values[v].first != y.values[v].first) return false;
            if (x.values[v].second.type != y.values[v].second.type) return false;
            if (x.values[v].second.data != y.values[v].second.data) return false;
        }
    }
    return true;
}

// Replaces the whole file. The stream closes on return, so the text is on disk before the test
// lets the registry load it.
void WriteText(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Bare names without the folder, sorted because a directory iterator promises no order. A folder
// that does not exist makes the iterator throw, which fails the test.
std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh configuration folder per test, and the in-memory hives dropped around it.
class RegistryTest : public ::testing::Test {
protected:
    // mkdtemp fills in the X's in place, so the pattern is a writable array and base_ is taken
    // from it only afterwards. The program folders are switched before the registry is reset, so
    // the first open in a test loads from this test's folder. config_ is only named here: a test
    // that plants a hive file creates the folder first, and otherwise a flush creates it.
    void SetUp() override {
        char pattern[] = "/tmp/qmv-registry-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        config_ = base_ / "config";
        folders_.emplace(base_);
        ResetRegistry();
    }
    // Drops the loaded hives along with the folder they came from; they would otherwise still be
    // in memory when the next test opens a key.
    void TearDown() override {
        ResetRegistry();
        fs::remove_all(base_);
    }
    // The file behind Hive::CurrentUser. Hive::LocalMachine has system.reg in the same folder.
    fs::path UserHive() const { return config_ / "user.reg"; }

    fs::path base_;
    fs::path config_;
    // Optional because the folder it is built from exists only once SetUp has made it.
    std::optional<qmv::test::ScopedProgramFolders> folders_;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// The text form

TEST(HiveText, EveryValueFormRoundTrips) {
    HiveContent content;
    content.keys.push_back({u"Software\\Zelkor\\QMV", {}});
    // This reference points into the last element of content.keys. Adding another key may move the
    // elements, so every value of the first key has to be added before the next push_back on keys.
    auto& values = content.keys.back().values;
    values.emplace_back(u"MusicVolume", RegistryValue{regtype::Dword, BytesOf({0x1a, 0, 0, 0})});
    values.emplace_back(u"Negative", RegistryValue{regtype::Dword, BytesOf({0xfb, 0xff, 0xff, 0xff})});
    // Only a value of exactly four bytes can use the dword: form, which always stands for four. A
    // Dword of one or two bytes is written as hex(4): with its bytes listed, so 0x19 becomes
    // hex(4):19 and keeps its length.
    values.emplace_back(u"OffLCD", RegistryValue{regtype::Dword, BytesOf({0x19})});
    values.emplace_back(u"Pair", RegistryValue{regtype::Dword, BytesOf({0x19, 0x01})});
    values.emplace_back(u"LastFolder", RegistryValue{regtype::String, Utf16Le(u"\\Storage Card\\\"Music\"")});
    values.emplace_back(u"Title", RegistryValue{regtype::String, Utf16Le(u"Mot\u00f6rhead \u4e2d\u6587 \U0001F3B5")});
    // The literal is split after \x01 because C++ would otherwise take the following e as one more
    // hex digit. The hive text avoids the same trap by writing four digits: \x0001 and then a
    // plain e.
    values.emplace_back(u"Controls", RegistryValue{regtype::String, Utf16Le(u"a\tb\nc\rd\x01" u"e\x7f")});
    values.emplace_back(u"Empty", RegistryValue{regtype::String, Utf16Le(u"")});
    values.emplace_back(u"Blob", RegistryValue{regtype::Binary, BytesOf({0x00, 0xff, 0x10})});
    values.emplace_back(u"NoBytes", RegistryValue{regtype::Binary, {}});
    // This value and the next three cannot be given back by a quoted string, which stands for
    // valid text followed by one terminating zero: no terminator, an odd number of bytes, a zero
    // inside, half of a surrogate pair. They are written as hex(1): so that the exact bytes
    // survive.
    values.emplace_back(u"Unterminated", RegistryValue{regtype::String, Utf16Le(u"abc", false)});
    values.emplace_back(u"OddLength", RegistryValue{regtype::String, BytesOf({0x41, 0x00, 0x00})});
    values.emplace_back(u"InnerZero", RegistryValue{regtype::String, Utf16Le(std::u16string(u"a\0b", 3))});
    values.emplace_back(u"LoneSurrogate", RegistryValue{regtype::String, Utf16Le(std::u16string(1, char16_t(0xD800)))});
    // A type without a form of its own keeps its number in the brackets, in hexadecimal: 7 gives
    // hex(7): and 0x20000 gives hex(20000):.
    values.emplace_back(u"Multi", RegistryValue{7, Utf16Le(u"x")});
    values.emplace_back(u"Big type", RegistryValue{0x20000, BytesOf({1})});
    // The value with an empty name is written as @ instead of a quoted name.
    values.emplace_back(u"", RegistryValue{regtype::String, Utf16Le(u"default")});
    // The bytes are little-endian, so 1, 2, 3, 4 read as the number 0x04030201 and come out as
    // dword:04030201.
    values.emplace_back(u"We\"ird\\Name\n", RegistryValue{regtype::Dword, BytesOf({1, 2, 3, 4})});
    // Square brackets delimit a key line, so those within a path are escaped as \x005b and \x005d.
    content.keys.push_back({u"Software\\Zelkor\\Kelvo [old]", {}});
    content.keys.push_back({u"Software\\\u00c4rger", {}});
    content.keys.back().values.emplace_back(u"TimeFormat", RegistryValue{regtype::String, Utf16Le(u"HH:mm")});

    std::string text = FormatHiveText(content);
    HiveContent back;
    ASSERT_TRUE(ParseHiveText(text, back)) << text;
    EXPECT_TRUE(SameContent(content, back)) << text;
    // Formatting what was parsed must give the identical text, so a hive that is loaded and saved
    // again does not drift.
    EXPECT_EQ(FormatHiveText(back), text);

    // The lines a person reads and edits.
    for (const char* line : {"WINE REGISTRY Version 2\n",
                             "\n[Software\\\\Zelkor\\\\QMV]\n",
                             "\"MusicVolume\"=dword:0000001a\n",
                             "\"Negative\"=dword:fffffffb\n",
                             "\"OffLCD\"=hex(4):19\n",
                             "\"Pair\"=hex(4):19,01\n",
                             "\"LastFolder\"=\"\\\\Storage Card\\\\\\\"Music\\\"\"\n",
                             "\"Title\"=\"Mot\xc3\xb6rhead \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x8e\xb5\"\n",
                             "\"Controls\"=\"a\\tb\\nc\\rd\\x0001e\\x007f\"\n",
                             "\"Empty\"=\"\"\n",
                             "\"Blob\"=hex(3):00,ff,10\n",
                             "\"NoBytes\"=hex(3):\n",
                             "\"Unterminated\"=hex(1):61,00,62,00,63,00\n",
                             "\"OddLength\"=hex(1):41,00,00\n",
                             "\"InnerZero\"=hex(1):61,00,00,00,62,00,00,00\n",
                             "\"LoneSurrogate\"=hex(1):00,d8,00,00\n",
                             "\"Multi\"=hex(7):78,00,00,00\n",
                             "\"Big type\"=hex(20000):01\n",
                             "@=\"default\"\n",
                             "\"We\\\"ird\\\\Name\\n\"=dword:04030201\n",
                             "[Software\\\\Zelkor\\\\Kelvo \\x005bold\\x005d]\n",
                             "[Software\\\\\xc3\x84rger]\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
}

// Covers forms that are accepted on reading though FormatHiveText writes them differently: a
// carriage return before the line feed, a comment line, capital hex digits, hex: without a type
// number (taken as Binary), an escape for a character that needs none, and "" in place of @ for
// the unnamed value. A key without values is kept as well.
TEST(HiveText, ReadsWhatAPersonMightWrite) {
    std::string text =
        "WINE REGISTRY Version 2\r\n"
        ";; edited by hand\n"
        "\n"
        "[Software\\\\Zelkor\\\\QMV]\r\n"
        "\"Volume\"=dword:0000001A\n"
        "\"Blob\"=hex:01,02\n"
        "\"Path\"=\"\\x005cCard\"\n"
        "\"\"=\"unnamed\"\n"
        "[Software\\\\Empty]\n";
    HiveContent content;
    ASSERT_TRUE(ParseHiveText(text, content));
    ASSERT_EQ(content.keys.size(), 2u);
    const auto& values = content.keys[0].values;
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].second.data, BytesOf({0x1a, 0, 0, 0}));
    EXPECT_EQ(values[1].second.type, regtype::Binary);
    EXPECT_EQ(values[1].second.data, BytesOf({1, 2}));
    EXPECT_EQ(values[2].second.data, Utf16Le(u"\\Card"));
    EXPECT_EQ(values[3].first, u"");
    EXPECT_TRUE(content.keys[1].values.empty());
}

// The first line alone decides whether the text is a hive. Another version number or a byte order
// mark in front of it is enough for a refusal, whatever follows.
TEST(HiveText, RefusesOnlyWhatIsNoHiveAtAll) {
    const std::string refused[] = {
        "",
        "\n",
        "WINE REGISTRY Version 1\n",
        "REGEDIT4\n",
        "\xef\xbb\xbfWINE REGISTRY Version 2\n",
        std::string("\x89PNG\r\n\x1a\n\0\0\0", 11),
    };
    for (const auto& text : refused) {
        HiveContent content;
        // A key put in beforehand shows that a refused parse empties the content, so a caller
        // cannot mistake old keys for loaded ones.
        content.keys.push_back({u"left over", {}});
        size_t skipped = 99;
        EXPECT_FALSE(ParseHiveText(text, content, &skipped)) << text;
        EXPECT_TRUE(content.keys.empty()) << text;
    }
}

// Every line the parser cannot read is skipped and counted; the value lines around it load.
TEST(HiveText, SkipsTheLinesItCannotRead) {
    // Each broken line is placed between two good ones, so a parser that stops at it, or swallows
    // the line after it, loses "After" and fails.
    const std::string head = "WINE REGISTRY Version 2\n[Software\\\\Zelkor\\\\QMV]\n\"Before\"=dword:00000001\n";
    const std::string tail = "\"After\"=dword:00000002\n";
    // The rules behind the table: a dword has exactly eight hex digits; no blanks stand around the
    // equals sign or after the value; hex bytes are two digits each, separated by single commas
    // with none at the end; the type number must be present and fit 32 bits, which 0x123456789
    // does not; strings need their closing quote, known escapes, no raw control characters and
    // valid UTF-8. The last entry passes its length, 19, so that the zero byte after the digits
    // belongs to the line.
    const std::string broken[] = {
        "\"A\"=dword:000000",  // cut-off number
        "\"A\"=dword:0000001g",
        "\"A\"=dword:0000001a0",
        "\"A\"=dword: 0000001a",
        "\"A\" = dword:0000001a",
        "\"A\"=hex(4):1",
        "\"A\"=hex(4):19,",
        "\"A\"=hex(4):19,,01",
        "\"A\"=hex(4):19 01",
        "\"A\"=hex():19",
        "\"A\"=hex(123456789):19",
        "\"A\"=hex(4)19",
        "\"A\"=\"unterminated",
        "\"A\"=\"text\" ",
        "\"A\"=\"bad \\q escape\"",
        "\"A\"=\"short \\x12\"",
        "\"A\"=\"raw\ttab\"",
        "\"A\"=\"broken \xc3 utf-8\"",
        "\"A\"=\"surrogate \xed\xa0\x80\"",
        "\"A\"=str(2):\"x\"",
        "\"A\"=",
        "\"A\"",
        "A=dword:00000001",
        "garbage",
        std::string("\"A\"=dword:00000001\0", 19),
    };
    for (const auto& line : broken) {
        HiveContent content;
        size_t skipped = 0;
        ASSERT_TRUE(ParseHiveText(head + line + "\n" + tail, content, &skipped)) << line;
        // Exactly one: the broken line is counted once and neither neighbour is counted with it.
        EXPECT_EQ(skipped, 1u) << line;
        ASSERT_EQ(content.keys.size(), 1u) << line;
        const auto& values = content.keys[0].values;
        ASSERT_EQ(values.size(), 2u) << line;
        EXPECT_EQ(values[0].first, u"Before") << line;
        EXPECT_EQ(values[1].first, u"After") << line;
    }
}

// Once a key line is unreadable, the values under it have no key to go to. They are skipped and
// counted too, rather than added to the key before them, which would put settings in the wrong
// place.
TEST(HiveText, KeyLinesThatCannotBeReadTakeTheirValuesWith) {
    // `keys` includes the [Good] key that precedes every case. An unreadable key line therefore
    // leaves 1 key and 2 skipped lines, the key line and its value. Text after the closing bracket
    // is tolerated, since Wine writes a time stamp there: that case loads both keys, and only the
    // one line is counted as skipped.
    struct Case { const char* what; std::string text; size_t keys; size_t skipped; };
    const std::string value = "\"V\"=dword:00000001\n";
    for (const auto& c : {Case{"unclosed", "[Software\\\\Zelkor\n" + value, 1, 2},
                          Case{"empty", "[]\n" + value, 1, 2},
                          Case{"leading backslash", "[\\\\Software]\n" + value, 1, 2},
                          Case{"double backslash", "[Software\\\\\\\\Zelkor]\n" + value, 1, 2},
                          Case{"trailing backslash", "[Software\\\\]\n" + value, 1, 2},
                          Case{"text after the key", "[Other] 1234\n" + value, 2, 1}}) {
        HiveContent content;
        size_t skipped = 0;
        ASSERT_TRUE(ParseHiveText("WINE REGISTRY Version 2\n[Good]\n" + value + c.text, content, &skipped)) << c.what;
        EXPECT_EQ(content.keys.size(), c.keys) << c.what;
        EXPECT_EQ(skipped, c.skipped) << c.what;
        EXPECT_EQ(content.keys[0].values.size(), 1u) << c.what;  // the good key keeps its value
    }
    HiveContent content;
    size_t skipped = 0;
    // Here the value above [Good] has no key yet and is dropped, while the same line below it
    // loads.
    ASSERT_TRUE(ParseHiveText("WINE REGISTRY Version 2\n" + value + "[Good]\n" + value, content, &skipped));
    EXPECT_EQ(skipped, 1u) << "a value before any key";
    ASSERT_EQ(content.keys.size(), 1u);
    EXPECT_EQ(content.keys[0].values.size(), 1u);
}

// Key paths and value names match in any letter case, so [a] continues [A] and "x" overwrites "X"
// instead of adding a third value. The final line counts even though the text ends without a line
// feed.
TEST(HiveText, RepeatedKeysAndValuesAndAMissingLastLineFeed) {
    HiveContent content;
    // Starts at 9 so that the zero checked below must have been set by the parser.
    size_t skipped = 9;
    ASSERT_TRUE(ParseHiveText("WINE REGISTRY Version 2\n[A]\n\"X\"=dword:00000001\n[a]\n\"x\"=dword:00000002\n"
                              "\"Y\"=dword:00000003",
                              content, &skipped));
    EXPECT_EQ(skipped, 0u);
    ASSERT_EQ(content.keys.size(), 1u);
    ASSERT_EQ(content.keys[0].values.size(), 2u);
    EXPECT_EQ(content.keys[0].values[0].first, u"X");  // the first spelling, the later value
    EXPECT_EQ(content.keys[0].values[0].second.data, BytesOf({2, 0, 0, 0}));
    EXPECT_EQ(content.keys[0].values[1].second.data, BytesOf({3, 0, 0, 0}));
}

// ---------------------------------------------------------------------------------------
// Keys and values through the hive files

TEST_F(RegistryTest, ValuesKeepTypeAndLengthAcrossAReload) {
    bool created = false;
    RegistryKey key = OpenRegistryKey(Hive::CurrentUser, u"Software\\Zelkor\\QMV", true, &created);
    ASSERT_NE(key, 0u);
    EXPECT_TRUE(created);
    // Dword values of one, four and two bytes: the store has to keep the length it was given and
    // not widen a short one to four.
    uint8_t one = 25;
    uint8_t four[4] = {0x50, 0, 0, 0};
    uint8_t two[2] = {7, 8};
    ASSERT_TRUE(SetRegistryValue(key, u"OffLCD", regtype::Dword, &one, 1));
    ASSERT_TRUE(SetRegistryValue(key, u"MusicVolume", regtype::Dword, four, 4));
    ASSERT_TRUE(SetRegistryValue(key, u"Odd", regtype::Dword, two, 2));
    ASSERT_TRUE(SetRegistryString(key, u"LastFolder", u"\\Storage Card\\M\u00fcsik"));
    // A null pointer is accepted together with a length of zero and makes a value that exists but
    // holds no bytes, which differs from a missing value.
    ASSERT_TRUE(SetRegistryValue(key, u"Nothing", regtype::Binary, nullptr, 0));
    ASSERT_TRUE(FlushRegistryKey(key));
    CloseRegistryKey(key);
    // Without this the queries below would be answered from memory and prove nothing about the
    // file.
    ResetRegistry();

    // Opened with create set and in other letter case: it must find the stored key, so `created`,
    // still true from the first open, has to turn false.
    key = OpenRegistryKey(Hive::CurrentUser, u"software\\ZELKOR\\qmv", true, &created);
    ASSERT_NE(key, 0u);
    EXPECT_FALSE(created);
    struct Case { const char16_t* name; uint32_t type; std::vector<uint8_t> data; };
    for (const auto& c : {Case{u"offlcd", regtype::Dword, BytesOf({25})},
                          Case{u"MUSICVOLUME", regtype::Dword, BytesOf({0x50, 0, 0, 0})},
                          Case{u"Odd", regtype::Dword, BytesOf({7, 8})},
                          Case{u"LastFolder", regtype::String, Utf16Le(u"\\Storage Card\\M\u00fcsik")},
                          Case{u"Nothing", regtype::Binary, {}}}) {
        auto value = QueryRegistryValue(key, c.name);
        ASSERT_TRUE(value.has_value()) << ToUtf8(c.name);
        EXPECT_EQ(value->type, c.type);
        EXPECT_EQ(value->data, c.data);
    }
    EXPECT_EQ(QueryRegistryString(key, u"lastfolder"), u"\\Storage Card\\M\u00fcsik");
    EXPECT_FALSE(QueryRegistryValue(key, u"Missing").has_value());
    CloseRegistryKey(key);
    EXPECT_FALSE(QueryRegistryValue(key, u"OffLCD").has_value());  // a closed key reads nothing
}

// A value's name is matched in any case, but the spelling and position from its first write stay,
// so changing a setting does not reorder or respell the lines of the file.
TEST_F(RegistryTest, OverwritingKeepsTheFirstSpellingAndPlace) {
    RegistryKey key = OpenRegistryKey(Hive::CurrentUser, u"Software\\Zelkor\\QMV", true);
    uint8_t a = 1, b = 2;
    SetRegistryValue(key, u"First", regtype::Dword, &a, 1);
    SetRegistryValue(key, u"Second", regtype::Dword, &a, 1);
    SetRegistryValue(key, u"FIRST", regtype::Dword, &b, 1);
    ASSERT_TRUE(FlushRegistryKey(key));
    std::string text = qmv::test::ReadWholeFile(UserHive());
    // Searching for both lines as one piece checks the order as well as the spelling. Each value
    // is a single byte, hence hex(4): and not dword:.
    EXPECT_NE(text.find("\"First\"=hex(4):02\n\"Second\"=hex(4):01\n"), std::string::npos) << text;
    // Deleting reports whether there was something to delete: true the first time, false once the
    // value is gone.
    EXPECT_TRUE(DeleteRegistryValue(key, u"first"));
    EXPECT_FALSE(DeleteRegistryValue(key, u"first"));
    EXPECT_FALSE(QueryRegistryValue(key, u"First").has_value());
}

// An open that fails gives 0. The first check has to run before any key is created, as creating
// one brings the keys above it into being.
TEST_F(RegistryTest, OpeningWithoutCreateFindsOnlyExistingKeys) {
    EXPECT_EQ(OpenRegistryKey(Hive::CurrentUser, u"Software\\Zelkor\\Kelvo", false), 0u);
    RegistryKey key = OpenRegistryKey(Hive::CurrentUser, u"Software\\Zelkor\\QMV", true);
    ASSERT_NE(key, 0u);
    // A key above an existing one exists too; a sibling does not.
    EXPECT_NE(OpenRegistryKey(Hive::CurrentUser, u"Software\\Zelkor", false), 0u);
    // One backslash at either end of the path is ignored.
    EXPECT_NE(OpenRegistryKey(Hive::CurrentUser, u"\\Software\\Zelkor\\QMV\\", false), 0u);
    // QM is only the beginning of an existing name; path parts are compared whole.
    EXPECT_EQ(OpenRegistryKey(Hive::CurrentUser, u"Software\\Zelkor\\QM", false), 0u);
    EXPECT_EQ(OpenRegistryKey(Hive::LocalMachine, u"Software\\Zelkor\\QMV", false), 0u);
    // Asking for creation does not make a malformed path acceptable: an empty path and one with an
    // empty part in the middle are both refused.
    EXPECT_EQ(OpenRegistryKey(Hive::CurrentUser, u"", true), 0u);
    EXPECT_EQ(OpenRegistryKey(Hive::CurrentUser, u"Software\\\\Zelkor", true), 0u);
}

TEST_F(RegistryTest, EachHiveHasItsFileAndOnlyAFlushWritesIt) {
    RegistryKey user = OpenRegistryKey(Hive::CurrentUser, u"Software\\Zelkor\\QMV", true);
    RegistryKey machine = OpenRegistryKey(Hive::LocalMachine, u"System\\State", true);
    SetRegistryString(user, u"Who", u"user");
    SetRegistryString(machine, u"Who", u"machine");
    EXPECT_FALSE(fs::exists(UserHive()));
    // A flush writes the hive its key belongs to and no other, so the user's changes stay in
    // memory only.
    ASSERT_TRUE(FlushRegistryKey(machine));
    EXPECT_FALSE(fs::exists(UserHive()));
    ASSERT_TRUE(fs::exists(config_ / "system.reg"));
    EXPECT_EQ(HiveFilePath(Hive::LocalMachine), (config_ / "system.reg").string());
    EXPECT_EQ(qmv::test::ReadWholeFile(config_ / "system.reg"),
              "WINE REGISTRY Version 2\n\n[System\\\\State]\n\"Who\"=\"machine\"\n");
    // The folder did not exist before the flush. It is created with access for the owner alone,
    // mode 0700.
    EXPECT_EQ(fs::status(config_).permissions() & fs::perms::all, fs::perms::owner_all);

    ResetRegistry();  // the unflushed user value is gone
    // Opened without create, so 0 shows that the key itself is gone too, not just its value: it
    // had never reached a file.
    user = OpenRegistryKey(Hive::CurrentUser, u"Software\\Zelkor\\QMV", false);
    EXPECT_EQ(user, 0u);
}

// A file that is refused as a whole is renamed, not deleted, so its content can still be
// recovered. An empty file is treated as damaged in the same way, not as a hive that has yet to be
// written.
TEST_F(RegistryTest, AFileThatIsNoHiveIsKeptAsideAndTheHiveStartsEmpty) {
    std::string good = "WINE REGISTRY Version 2\n\n[Software\\\\Zelkor\\\\QMV]\n\"MusicVolume\"=dword:00000050\n";
    struct Case { const char* what; std::string text; };
    // The second case keeps the well-formed key and value lines and changes only the header, so
    // MusicVolume must not load from it.
    for (const auto& c : {Case{"garbage", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11)},
                          Case{"another format", "REGEDIT4\n" + good.substr(good.find('\n') + 1)},
                          Case{"empty", ""}}) {
        // The registry is reset in each round so that the open below loads the file planted here
        // and not the hive of the previous case.
        ResetRegistry();
        fs::remove_all(config_);
        fs::create_directories(config_);
        WriteText(UserHive(), c.text);

        bool created = false;
        RegistryKey key = OpenRegistryKey(Hive::CurrentUser, u"Software\\Zelkor\\QMV", true, &created);
        ASSERT_NE(key, 0u) << c.what;
        EXPECT_TRUE(created) << c.what;
        EXPECT_FALSE(QueryRegistryValue(key, u"MusicVolume").has_value()) << c.what;

        auto names = FolderEntries(config_);
        std::string bad;
        for (const auto& n : names)
            if (n.rfind("user.reg.bad-", 0) == 0) bad = n;
        ASSERT_FALSE(bad.empty()) << c.what;
        // Only the length is compared because the date and time vary: 13 characters of prefix and
        // 15 of time stamp make 28.
        EXPECT_EQ(bad.size(), std::string("user.reg.bad-20240101-120000").size()) << bad;
        EXPECT_EQ(qmv::test::ReadWholeFile(config_ / bad), c.text) << c.what;
        EXPECT_FALSE(fs::exists(UserHive())) << c.what;

        // The next flush writes a new hive and leaves the damaged one where it is.
        SetRegistryString(key, u"LastFolder", u"\\Music");
        ASSERT_TRUE(FlushRegistryKey(key)) << c.what;
        EXPECT_EQ(qmv::test::ReadWholeFile(config_ / bad), c.text) << c.what;
        HiveContent content;
        EXPECT_TRUE(ParseHiveText(qmv::test::ReadWholeFile(UserHive()), content)) << c.what;
    }
}

// A file cut short in a line: the lines before it load, the file is copied aside as it
// was, and the next flush writes a clean hive with the values that loaded.
TEST_F(RegistryTest, ACutOffLineIsSkippedAndTheFileCopiedAsideOnce) {
    fs::create_directories(config_);
    // The text stops after three of the eight digits and has no line feed. The header and the
    // lines before the cut are intact, so this is a hive with one skipped line, not a refused
    // file.
    const std::string text =
        "WINE REGISTRY Version 2\n\n[Software\\\\Zelkor\\\\QMV]\n\"LastFolder\"=\"\\\\Music\"\n\"MusicVolume\"=dword:000";
    WriteText(UserHive(), text);
    // Starts as true so that the false below must come from the call: the key was found in the
    // damaged file.
    bool created = true;
    RegistryKey key = OpenRegistryKey(Hive::CurrentUser, u"Software\\Zelkor\\QMV", true, &created);
    ASSERT_NE(key, 0u);
    EXPECT_FALSE(created);
    EXPECT_EQ(QueryRegistryString(key, u"LastFolder"), u"\\Music");
    EXPECT_FALSE(QueryRegistryValue(key, u"MusicVolume").has_value());
    EXPECT_EQ(qmv::test::ReadWholeFile(UserHive()), text);  // copied, not moved: the hive file stays

    std::vector<std::string> kept;
    for (const auto& n : FolderEntries(config_))
        if (n.rfind("user.reg.bad-", 0) == 0) kept.push_back(qmv::test::ReadWholeFile(config_ / n));
    // Exactly one copy, holding the complete text including the cut-off line.
    EXPECT_EQ(kept, std::vector<std::string>{text});

    // 50 is 0x32, which is why the file below shows dword:00000032.
    uint8_t volume[4] = {50, 0, 0, 0};
    ASSERT_TRUE(SetRegistryValue(key, u"MusicVolume", regtype::Dword, volume, 4));
    ASSERT_TRUE(FlushRegistryKey(key));
    EXPECT_EQ(qmv::test::ReadWholeFile(UserHive()),
              "WINE REGISTRY Version 2\n\n[Software\\\\Zelkor\\\\QMV]\n\"LastFolder\"=\"\\\\Music\"\n"
              "\"MusicVolume\"=dword:00000032\n");
    // Still one copy after the flush: keeping the damaged text belongs to loading, and saving adds
    // no further one.
    size_t copies = 0;
    for (const auto& n : FolderEntries(config_)) copies += n.rfind("user.reg.bad-", 0) == 0;
    EXPECT_EQ(copies, 1u);
}

// Another program writes the hive while this one holds it: a flush writes only what this
// process changed, into the file as the other program left it.
TEST_F(RegistryTest, AFlushKeepsWhatAnotherWriterPutInTheFile) {
    RegistryKey key = OpenRegistryKey(Hive::CurrentUser, u"Software\\Zelkor\\QMV", true);
    ASSERT_TRUE(SetRegistryString(key, u"LastFolder", u"\\Music"));
    uint8_t volume[4] = {80, 0, 0, 0};
    ASSERT_TRUE(SetRegistryValue(key, u"MusicVolume", regtype::Dword, volume, 4));
    ASSERT_TRUE(SetRegistryString(key, u"Gone", u"soon"));
    // After this flush nothing is pending. What the other writer changes from here on therefore
    // stands, unless this process changes the same value again.
    ASSERT_TRUE(FlushRegistryKey(key));

    // The other writer: a new folder, a key of its own, and our "Gone" removed.
    WriteText(UserHive(),
              "WINE REGISTRY Version 2\n\n[Software\\\\Zelkor\\\\QMV]\n\"LastFolder\"=\"\\\\Other\"\n"
              "\"MusicVolume\"=dword:00000050\n\n[Software\\\\Elsewhere]\n\"Mine\"=dword:00000007\n");

    // 37 is 0x25. MusicVolume is the only change since the last flush, so it alone goes into the
    // file; the other writer's LastFolder and key stay, and "Gone" is not brought back.
    volume[0] = 37;
    ASSERT_TRUE(SetRegistryValue(key, u"MusicVolume", regtype::Dword, volume, 4));
    ASSERT_TRUE(FlushRegistryKey(key));
    EXPECT_EQ(qmv::test::ReadWholeFile(UserHive()),
              "WINE REGISTRY Version 2\n\n[Software\\\\Zelkor\\\\QMV]\n\"LastFolder\"=\"\\\\Other\"\n"
              "\"MusicVolume\"=dword:00000025\n\n[Software\\\\Elsewhere]\n\"Mine\"=dword:00000007\n");
    // What this process holds follows the file.
    EXPECT_EQ(QueryRegistryString(key, u"LastFolder"), u"\\Other");
    EXPECT_FALSE(QueryRegistryValue(key, u"Gone").has_value());

    // A value deleted here goes from the file too; an unchanged file is not read again.
    ASSERT_TRUE(DeleteRegistryValue(key, u"LastFolder"));
    ASSERT_TRUE(FlushRegistryKey(key));
    EXPECT_EQ(qmv::test::ReadWholeFile(UserHive()).find("LastFolder"), std::string::npos);
    // The deletion removes its own line only; the other writer's key is still in the file.
    EXPECT_NE(qmv::test::ReadWholeFile(UserHive()).find("\"Mine\"=dword:00000007"), std::string::npos);
}

// The three loads can fall within the same second, when a time stamp alone would give them the
// same name. Each damaged text must still end up in a file of its own.
TEST_F(RegistryTest, ASecondDamagedHiveNeverReplacesTheFirst) {
    fs::create_directories(config_);
    for (const char* text : {"first damage", "second damage", "third damage"}) {
        ResetRegistry();
        WriteText(UserHive(), text);
        EXPECT_NE(OpenRegistryKey(Hive::CurrentUser, u"Software\\Zelkor\\QMV", true), 0u);
    }
    std::vector<std::string> kept;
    for (const auto& n : FolderEntries(config_))
        if (n.rfind("user.reg.bad-", 0) == 0) kept.push_back(qmv::test::ReadWholeFile(config_ / n));
    // Sorted by content, since the order of the file names need not be the order in which the
    // damage was found.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"first damage", "second damage", "third damage"}));
}

// Clearing is tied to the hive being loaded: files named after user.reg go, while those of
// system.reg stay because that hive is not opened here.
TEST_F(RegistryTest, LeftoverTemporaryFilesAreClearedOnLoad) {
    fs::create_directories(config_);
    WriteText(UserHive(), "WINE REGISTRY Version 2\n");
    WriteText(config_ / "user.reg.tmp-999999-0", "WINE REGISTRY Version 2\n[half");
    WriteText(config_ / "system.reg.tmp-999999-0", "other hive");
    // The key does not exist and is not created, yet the attempt loads the hive, and that is
    // enough to clear the leftover.
    EXPECT_EQ(OpenRegistryKey(Hive::CurrentUser, u"Software", false), 0u);
    EXPECT_FALSE(fs::exists(config_ / "user.reg.tmp-999999-0"));
    EXPECT_TRUE(fs::exists(config_ / "system.reg.tmp-999999-0"));
    EXPECT_TRUE(fs::exists(UserHive()));
}

// Every thread writes a value of its own under one shared key, so a flush that saved a stale
// picture of the hive would drop or set back another thread's value.
TEST_F(RegistryTest, ThreadsWritingAndFlushingTogetherLoseNothing) {
    constexpr int Threads = 4;
    constexpr int Rounds = 40;
    std::vector<std::thread> workers;
    // Workers only count failures here; the count is checked on the main thread after all of them
    // have been joined.
    std::atomic<int> failures{0};
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([t, &failures] {
            for (int i = 0; i < Rounds; ++i) {
                RegistryKey key = OpenRegistryKey(Hive::CurrentUser, u"Software\\Zelkor\\QMV", true);
                std::u16string name = u"Thread" + std::u16string(1, char16_t(u'0' + t));
                // The round number is stored in the lowest byte, so Rounds must not exceed 256.
                // The thread's name ends in a single digit, which limits Threads to ten.
                uint8_t bytes[4] = {static_cast<uint8_t>(i), 0, 0, 0};
                if (!SetRegistryValue(key, name, regtype::Dword, bytes, 4) || !FlushRegistryKey(key)) ++failures;
                if (!QueryRegistryValue(key, name)) ++failures;
                CloseRegistryKey(key);
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(failures.load(), 0);

    // Forces the final check to read the file. Each thread's last write was round 39, so its value
    // must be 39, 0, 0, 0.
    ResetRegistry();
    RegistryKey key = OpenRegistryKey(Hive::CurrentUser, u"Software\\Zelkor\\QMV", false);
    ASSERT_NE(key, 0u);
    for (int t = 0; t < Threads; ++t) {
        auto value = QueryRegistryValue(key, u"Thread" + std::u16string(1, char16_t(u'0' + t)));
        ASSERT_TRUE(value.has_value()) << t;
        EXPECT_EQ(value->data, BytesOf({Rounds - 1, 0, 0, 0})) << t;
    }
}

// A hive that cannot be read at all is handled differently from a damaged one: keys and values
// work in memory, but a flush reports failure instead of replacing something whose content is
// unknown.
TEST_F(RegistryTest, AHiveThatCannotBeReadIsNeverOverwritten) {
    // Something unreadable where the hive file should be: the hive works in memory only.
    fs::create_directories(UserHive() / "inside");
    RegistryKey key = OpenRegistryKey(Hive::CurrentUser, u"Software\\Zelkor\\QMV", true);
    ASSERT_NE(key, 0u);
    ASSERT_TRUE(SetRegistryString(key, u"LastFolder", u"\\Music"));
    EXPECT_EQ(QueryRegistryString(key, u"LastFolder"), u"\\Music");
    EXPECT_FALSE(FlushRegistryKey(key));
    EXPECT_TRUE(fs::is_directory(UserHive() / "inside"));
    // Nothing is moved or copied aside either, because no text was read that could be judged
    // damaged.
    for (const auto& n : FolderEntries(config_)) EXPECT_EQ(n.find(".bad-"), std::string::npos) << n;
}
