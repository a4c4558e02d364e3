/*
 * Checks how settings are loaded from and saved to the registry's hive file, each test in a
 * temporary folder of its own. Values are planted through the registry calls or as raw file text,
 * then a simulated restart drops what is in memory and loads again. The checks compare the global
 * setting variables with the expected values, and parse the hive file afresh to see what is really
 * on disk. Start-up notices are caught by running the load with a log open and reading its
 * messages back. The last test kills a writing child process again and again and checks that
 * nothing it had reported as saved is lost.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>

#include "config/log.h"
#include "config/settings.h"
#include "library/storage.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/bytes.h"
#include "support/environment.h"
#include "support/files.h"

using namespace qmv;
using namespace qmv::config;
using platform::Hive;
using platform::RegistryKey;
using platform::RegistryValue;
namespace regtype = platform::regtype;
namespace fs = std::filesystem;
using qmv::test::BytesOf;
using qmv::test::Utf16Le;

namespace {

// The settings key as the hive file holds it, read from disk.
std::optional<platform::HiveKey> StoredSettingsKey(const fs::path& hiveFile) {
    platform::HiveContent content;
    // A file that cannot be parsed and a file without the key give the same empty result.
    if (!platform::ParseHiveText(qmv::test::ReadWholeFile(hiveFile), content)) return std::nullopt;
    for (const auto& key : content.keys)
        if (key.path == SettingsKey) return key;
    return std::nullopt;
}

// The settings are global variables and the registry keeps state between calls, so both are reset
// before and after each test.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/qmv-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        config_ = base_ / "config";
        folders_.emplace(base_);
        display_.emplace("QMV_DISPLAY", "offscreen");  // notices go to the log, never to a dialog
        fs::create_directories(base_ / "root");
        fs::create_directories(base_ / "home");
        // The resets come after the folders and variables are in place, so that nothing from an
        // earlier test's paths is carried into this one.
        platform::ResetPathsFromEnvironment();
        platform::ResetRegistry();
        ResetSettingsToDefaults();
    }
    void TearDown() override {
        CloseLogFile();
        platform::ResetPathsFromEnvironment();
        platform::ResetRegistry();
        ResetSettingsToDefaults();
        // The folder goes last, after the log inside it has been closed.
        fs::remove_all(base_);
    }

    // Stores values the way an earlier run or a person would have left them.
    void Store(std::u16string_view keyPath, std::u16string_view name, uint32_t type, const std::vector<uint8_t>& data) {
        // The last argument asks for the key to be created if it is missing. A failed ASSERT in
        // here ends only this helper; the test that called it goes on.
        RegistryKey key = platform::OpenRegistryKey(Hive::CurrentUser, keyPath, true);
        ASSERT_NE(key, 0u);
        ASSERT_TRUE(platform::SetRegistryValue(key, name, type, data.data(), data.size()));
        // Without the flush the value might exist only in memory, and the registry reset of a
        // restart would drop it.
        ASSERT_TRUE(platform::FlushRegistryKey(key));
        platform::CloseRegistryKey(key);
    }
    void Store(std::u16string_view name, uint32_t type, const std::vector<uint8_t>& data) {
        Store(SettingsKey, name, type, data);
    }

    // A new process start: nothing in memory, everything from the files.
    void Restart() {
        // The registry goes first, so that the load has to read the files. The variables then go
        // back to their defaults, so that a value left over from before cannot pass for a loaded
        // one.
        platform::ResetRegistry();
        ResetSettingsToDefaults();
        LoadSettings();
    }

    // Reads the file and not the registry in memory. Empty if the file, the key or the value is
    // missing, so callers check before they use the result.
    std::optional<RegistryValue> StoredValue(std::u16string_view name) {
        auto key = StoredSettingsKey(UserHive());
        if (!key) return std::nullopt;
        for (const auto& [n, v] : key->values)
            if (n == name) return v;
        return std::nullopt;
    }

    fs::path UserHive() const { return config_ / "user.reg"; }

    // The messages that `run` writes to a fresh qmv.log.
    std::vector<std::u16string> LoggedDuring(const std::function<void()>& run) {
        // Opening empties the log, so each call sees only its own messages.
        OpenLogFile(u"qmv.log");
        run();
        CloseLogFile();
        std::string bytes = qmv::test::ReadWholeFile(base_ / "home" / "qmv.log");
        std::u16string text;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
        std::vector<std::u16string> messages;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find(u"\r\n", start);
            // Text without a line end is taken as a last line; `start` then passes the end of the
            // text and the loop stops.
            if (end == std::u16string::npos) end = text.size();
            std::u16string line = text.substr(start, end - start);
            size_t tab = line.find(u" \t", 10);  // after the time and the free memory
            // A line without the separators is returned whole, so that it shows up in the failed
            // comparison instead of vanishing.
            std::u16string message = tab == std::u16string::npos ? line : line.substr(tab + 2);
            // The closing line comes from CloseLogFile and not from `run`. A "quit" logged by
            // `run` itself would be dropped as well.
            if (message != u"quit") messages.push_back(message);
            start = end + 2;
        }
        return messages;
    }

    fs::path base_;
    fs::path config_;
    // Optional, because the folder it is built from is known only once SetUp has made it.
    std::optional<qmv::test::ScopedProgramFolders> folders_;
    std::optional<qmv::test::ScopedEnvironment> display_;
};

}  // namespace

TEST_F(SettingsTest, FirstRunShowsTheNoticesAndStoresEveryWrittenValue) {
    // Without a display the two notices are log lines, licence first; nothing else is logged.
    auto logged = LoggedDuring([] { LoadSettings(); });
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], CreditLine() + u": " + LicenceNotice);
    EXPECT_EQ(logged[1], u"DISCLAIMER: " + std::u16string(DisclaimerNotice));

    auto key = StoredSettingsKey(UserHive());
    ASSERT_TRUE(key.has_value()) << qmv::test::ReadWholeFile(UserHive());
    // The table is in the order of writing, since the values are compared by index. All numbers
    // have the type Dword, but most hold a single byte; MusicVolume, LastDuration and
    // ShakeThreshold hold four.
    struct Expected { const char16_t* name; uint32_t type; std::vector<uint8_t> data; };
    // Asked for and not spelled out, because it depends on the folders of this run.
    const std::u16string defaultFolder = library::FindDefaultMusicFolder();
    const Expected expected[] = {
        {u"LastFolder", regtype::String, Utf16Le(defaultFolder)},
        {u"LastMusic", regtype::String, Utf16Le(u"")},
        {u"MusicVolume", regtype::Dword, BytesOf({80, 0, 0, 0})},
        {u"OffLCD", regtype::Dword, BytesOf({25})},
        {u"ACOffLCD", regtype::Dword, BytesOf({0})},
        {u"RepeatAlbum", regtype::Dword, BytesOf({0})},
        {u"PlayShuffle", regtype::Dword, BytesOf({0})},
        {u"AlwaysLoadEmbedAlbumPic", regtype::Dword, BytesOf({0})},
        {u"SaveLastMusic", regtype::Dword, BytesOf({1})},
        {u"LastPaused", regtype::Dword, BytesOf({0})},
        {u"LastDuration", regtype::Dword, BytesOf({0, 0, 0, 0})},
        {u"SafeMode", regtype::Dword, BytesOf({0})},
        {u"ResumeAfterCall", regtype::Dword, BytesOf({1})},
        {u"FullScreenAlbum", regtype::Dword, BytesOf({1})},
        {u"FastAlbumPic", regtype::Dword, BytesOf({1})},
        {u"NoSoftKey", regtype::Dword, BytesOf({0})},
        {u"AlbumLayout", regtype::Dword, BytesOf({0})},
        {u"ShakeAction", regtype::Dword, BytesOf({0})},
        {u"ShakeThreshold", regtype::Dword, BytesOf({100, 0, 0, 0})},
        {u"LastShowSlide", regtype::Dword, BytesOf({0})},
        {u"MoreFormats", regtype::Dword, BytesOf({1})},  // after the others
    };
    // Has to end the test on a mismatch: the loop below indexes the stored values by the table's
    // length.
    ASSERT_EQ(key->values.size(), std::size(expected));  // nothing else: no DebugOn, HPconnectRunWMP, HTCRemoteOffset
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(key->values[i].first, expected[i].name) << i;
        EXPECT_EQ(key->values[i].second.type, expected[i].type) << platform::ToUtf8(expected[i].name);
        EXPECT_EQ(key->values[i].second.data, expected[i].data) << platform::ToUtf8(expected[i].name);
    }
    EXPECT_EQ(LastFolder, defaultFolder);
    EXPECT_EQ(DebugOn, 0);

    // The second start finds its key: no notice, and nothing to write back.
    std::string afterFirstRun = qmv::test::ReadWholeFile(UserHive());
    EXPECT_TRUE(LoggedDuring([this] { Restart(); }).empty());
    // The whole file is compared, so a value that is merely rewritten in another form or order
    // counts as a change.
    EXPECT_EQ(qmv::test::ReadWholeFile(UserHive()), afterFirstRun);
}

TEST_F(SettingsTest, StoredValuesAreReadByTheirRules) {
    struct Case {
        const char* what;
        const char16_t* name;
        uint32_t type;
        std::vector<uint8_t> stored;
        // A function, so that the variable is read after the restart and not when the table is
        // built.
        std::function<int64_t()> variable;
        int64_t expected;
        std::vector<uint8_t> storedAfter;  // what the hive holds after the start
    };
    // Numbers are stored low byte first: fb ff ff ff is -5, and 10 0e 00 00 is 0x0e10, or 3600.
    // Byte settings accept 1 or 4 bytes, and of 4 only the lowest counts: 28 01 00 00 is 296 as a
    // number but loads as 40. A value of the wrong size or type is replaced in the file by the
    // default, except for DebugOn, which is left alone. A number that is merely out of range stays
    // stored as it was.
    const Case cases[] = {
        {"volume above 100 used as 100, left stored", u"MusicVolume", regtype::Dword, BytesOf({250, 0, 0, 0}),
         [] { return MusicVolume; }, 100, BytesOf({250, 0, 0, 0})},
        {"negative volume kept", u"MusicVolume", regtype::Dword, BytesOf({0xfb, 0xff, 0xff, 0xff}),
         [] { return MusicVolume; }, -5, BytesOf({0xfb, 0xff, 0xff, 0xff})},
        {"1-byte volume counts as missing", u"MusicVolume", regtype::Dword, BytesOf({30}),
         [] { return MusicVolume; }, 80, BytesOf({80, 0, 0, 0})},
        {"2-byte OffLCD replaced by 25 in 1 byte", u"OffLCD", regtype::Dword, BytesOf({10, 0}),
         [] { return OffLCD; }, 25, BytesOf({25})},
        {"OffLCD as text replaced", u"OffLCD", regtype::String, Utf16Le(u"10"),
         [] { return OffLCD; }, 25, BytesOf({25})},
        {"4-byte byte setting takes the low byte", u"OffLCD", regtype::Dword, BytesOf({40, 1, 0, 0}),
         [] { return OffLCD; }, 40, BytesOf({40, 1, 0, 0})},
        {"LastShowSlide 2 is off", u"LastShowSlide", regtype::Dword, BytesOf({2}),
         [] { return LastShowSlide; }, 0, BytesOf({2})},
        {"LastShowSlide 1 is on", u"LastShowSlide", regtype::Dword, BytesOf({1}),
         [] { return LastShowSlide; }, 1, BytesOf({1})},
        {"LastShowSlide 4-byte 1 is on", u"LastShowSlide", regtype::Dword, BytesOf({1, 0, 0, 0}),
         [] { return LastShowSlide; }, 1, BytesOf({1, 0, 0, 0})},
        {"LastShowSlide 3-byte is missing", u"LastShowSlide", regtype::Dword, BytesOf({1, 0, 0}),
         [] { return LastShowSlide; }, 0, BytesOf({0})},
        {"LastDuration read", u"LastDuration", regtype::Dword, BytesOf({0x10, 0x0e, 0, 0}),
         [] { return LastDuration; }, 3600, BytesOf({0x10, 0x0e, 0, 0})},
        {"DebugOn read when present", u"DebugOn", regtype::Dword, BytesOf({1}),
         [] { return DebugOn; }, 1, BytesOf({1})},
        {"DebugOn of 2 bytes ignored, never rewritten", u"DebugOn", regtype::Dword, BytesOf({1, 0}),
         [] { return DebugOn; }, 0, BytesOf({1, 0})},
        {"HTCRemoteOffset read when present", u"HTCRemoteOffset", regtype::Dword, BytesOf({0x00, 0xc1, 0, 0}),
         [] { return HTCRemoteOffset; }, 0xc100, BytesOf({0x00, 0xc1, 0, 0})},
        {"HPconnectRunWMP read when present", u"HPconnectRunWMP", regtype::Dword, BytesOf({1, 0, 0, 0}),
         [] { return HPconnectRunWMP; }, 1, BytesOf({1, 0, 0, 0})},
        {"MoreFormats 0 read", u"MoreFormats", regtype::Dword, BytesOf({0}),
         [] { return MoreFormats; }, 0, BytesOf({0})},
        {"MoreFormats 4-byte 0 read", u"MoreFormats", regtype::Dword, BytesOf({0, 0, 0, 0}),
         [] { return MoreFormats; }, 0, BytesOf({0, 0, 0, 0})},
        {"MoreFormats as text replaced by 1", u"MoreFormats", regtype::String, Utf16Le(u"0"),
         [] { return MoreFormats; }, 1, BytesOf({1})},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty folder. The registry is reset first, so that it holds
        // nothing of the deleted file.
        platform::ResetRegistry();
        fs::remove_all(config_);
        // Makes the restart below an ordinary start, so what it does to the value is not the work
        // of a first run.
        LoadSettings();  // a first run makes the key
        Store(c.name, c.type, c.stored);
        Restart();
        EXPECT_EQ(c.variable(), c.expected) << c.what;
        auto stored = StoredValue(c.name);
        // Guards the two uses of `stored` below.
        ASSERT_TRUE(stored.has_value()) << c.what;
        // Holds for the values planted as text too: the replacement brings the right type with it.
        EXPECT_EQ(stored->type, regtype::Dword) << c.what;
        EXPECT_EQ(stored->data, c.storedAfter) << c.what;
    }
}

TEST_F(SettingsTest, OnlyReadWhenPresentValuesAreNeverWritten) {
    LoadSettings();
    RegistryKey key = platform::OpenRegistryKey(Hive::CurrentUser, SettingsKey, false);
    // Serves as the control: its return proves that the restart does write missing values, so the
    // absence of the three others means something.
    platform::DeleteRegistryValue(key, u"OffLCD");
    platform::FlushRegistryKey(key);
    platform::CloseRegistryKey(key);
    Restart();
    // With nothing stored, the variable keeps its default.
    EXPECT_EQ(HTCRemoteOffset, 49176);
    for (const char16_t* name : {u"DebugOn", u"HPconnectRunWMP", u"HTCRemoteOffset"})
        EXPECT_FALSE(StoredValue(name).has_value()) << platform::ToUtf8(name);
    ASSERT_TRUE(StoredValue(u"OffLCD").has_value());  // an ordinary missing value comes back
    EXPECT_EQ(StoredValue(u"OffLCD")->data, BytesOf({25}));
}

TEST_F(SettingsTest, FolderSettings) {
    const std::u16string defaultFolder = library::FindDefaultMusicFolder();
    // The folder part has 14 characters, and 186 more make 200.
    std::u16string long200 = u"\\Storage Card\\" + std::u16string(186, u'x');
    std::u16string longest(259, u'y');  // 259 units and the terminator
    // Replaces a character and adds none, so the path starts at the root and still has 259 units.
    // `tooLong` is one longer, 260.
    longest[0] = u'\\';
    std::u16string tooLong = longest + u"z";
    struct Case { const char* what; std::vector<uint8_t> stored; uint32_t type; std::u16string expected; };
    // An unusable folder falls back to the default in memory only. Even the empty, overlong or
    // numeric value remains in the file.
    const Case cases[] = {
        {"root folder", Utf16Le(u"\\"), regtype::String, u"\\"},
        {"empty string", Utf16Le(u""), regtype::String, defaultFolder},
        {"200 characters", Utf16Le(long200), regtype::String, long200},
        {"259 characters", Utf16Le(longest), regtype::String, longest},
        {"longer than a path", Utf16Le(tooLong), regtype::String, defaultFolder},
        {"a number", BytesOf({1, 0, 0, 0}), regtype::Dword, defaultFolder},
    };
    ASSERT_EQ(long200.size(), 200u);
    for (const auto& c : cases) {
        platform::ResetRegistry();
        fs::remove_all(config_);
        LoadSettings();
        Store(u"LastFolder", c.type, c.stored);
        Restart();
        EXPECT_EQ(LastFolder, c.expected) << c.what;
        EXPECT_EQ(StoredValue(u"LastFolder")->data, c.stored) << c.what;  // the folder is never written back
    }

    // The accented letters and backslashes have to survive being written as hive text and parsed
    // again.
    SaveStringSetting(u"LastMusic", u"\\Storage Card\\Music\\01 \u00c9t\u00e9.mp3");
    Restart();
    EXPECT_EQ(LastMusic, u"\\Storage Card\\Music\\01 \u00c9t\u00e9.mp3");
}

TEST_F(SettingsTest, ByteSettingSavedAsFourBytesReadsBack) {
    LoadSettings();
    // This call stores four bytes, where a first run stores one for the same setting. The load has
    // to accept both.
    SaveNumberSetting(u"PlayShuffle", 1);
    SaveNumberSetting(u"RepeatAlbum", 3);
    SaveNumberSetting(u"LastShowSlide", 1);
    Restart();
    EXPECT_EQ(PlayShuffle, 1);
    EXPECT_EQ(RepeatAlbum, 3);
    EXPECT_TRUE(LastShowSlide);
    EXPECT_EQ(StoredValue(u"PlayShuffle")->data, BytesOf({1, 0, 0, 0}));
}

TEST_F(SettingsTest, LastTrackStateKeepsItsForms) {
    LoadSettings();
    // Unlike the general number call, this one keeps the short form: one byte for the paused flag,
    // four for the position.
    SaveLastTrackState(u"\\Music\\a.mp3", true, 125);
    auto music = StoredValue(u"LastMusic");
    auto paused = StoredValue(u"LastPaused");
    auto position = StoredValue(u"LastDuration");
    // All three must exist before they are used below.
    ASSERT_TRUE(music && paused && position);
    EXPECT_EQ(music->data, Utf16Le(u"\\Music\\a.mp3"));
    EXPECT_EQ(paused->data, BytesOf({1}));
    EXPECT_EQ(position->data, BytesOf({125, 0, 0, 0}));
    Restart();
    EXPECT_EQ(LastMusic, u"\\Music\\a.mp3");
    EXPECT_EQ(LastPaused, 1);
    EXPECT_EQ(LastDuration, 125);
}

TEST_F(SettingsTest, ClockFormatFromKelvo) {
    // `stored` is empty for the case in which the key exists but the value does not.
    struct Case { const char* what; std::optional<std::vector<uint8_t>> stored; std::u16string expected; };
    // 20 characters are the most that is accepted. At 21 the format becomes empty and is not cut
    // short.
    const Case cases[] = {
        {"present", Utf16Le(u"HH:mm"), u"HH:mm"},
        {"20 characters", Utf16Le(std::u16string(20, u'h')), std::u16string(20, u'h')},
        {"too long", Utf16Le(std::u16string(21, u'h')), u""},
        {"key without the value", std::nullopt, u""},
    };
    for (const auto& c : cases) {
        platform::ResetRegistry();
        fs::remove_all(config_);
        if (c.stored) {
            Store(KelvoKey, u"TimeFormat", regtype::String, *c.stored);
        } else {
            // Some other value has to be stored, because that is what brings the key into being
            // without a TimeFormat.
            Store(KelvoKey, u"Other", regtype::String, Utf16Le(u"x"));
        }
        Restart();
        EXPECT_EQ(ClockFormat, c.expected) << c.what;
    }
    platform::ResetRegistry();
    fs::remove_all(config_);
    Restart();  // no Kelvo at all
    EXPECT_EQ(ClockFormat, u"");
    // Opened without asking for creation, so a zero key here means that loading left no trace of
    // it.
    EXPECT_FALSE(platform::OpenRegistryKey(Hive::CurrentUser, KelvoKey, false));  // and it is not created
}

TEST_F(SettingsTest, AFileThatIsNoHiveIsKeptAsideAndTheStartIsAFirstRun) {
    LoadSettings();
    // Differs from the default of 80, so the check below can tell whether anything of the old hive
    // came through.
    SaveNumberSetting(u"MusicVolume", 33);
    // One is binary with a zero byte, which is why its length is given. The other is plain text
    // whose first line is not the header that a hive file starts with.
    for (const std::string& damaged : {std::string("\x00\x01garbage\n", 10), std::string("REGEDIT4\n")}) {
        {
            // The block closes the stream, so that the bytes are in the file before the restart
            // reads it.
            std::ofstream out(UserHive(), std::ios::binary | std::ios::trunc);
            out << damaged;
        }
        // Removes the copies of the pass before, so that the count below covers this pass only.
        // rfind with position 0 matches only at the start of the name.
        for (const auto& entry : fs::directory_iterator(config_))
            if (entry.path().filename().string().rfind("user.reg.bad-", 0) == 0) fs::remove(entry.path());

        EXPECT_EQ(LoggedDuring([this] { Restart(); }).size(), 2u);  // the notices of a first run
        EXPECT_EQ(MusicVolume, 80);
        // A new hive has been written in place of the damaged one, not just defaults set in
        // memory.
        EXPECT_EQ(StoredValue(u"MusicVolume")->data, BytesOf({80, 0, 0, 0}));
        int kept = 0;
        for (const auto& entry : fs::directory_iterator(config_)) {
            if (entry.path().filename().string().rfind("user.reg.bad-", 0) != 0) continue;
            ++kept;
            // The copy is the damaged file byte for byte.
            EXPECT_EQ(qmv::test::ReadWholeFile(entry.path()), damaged);
        }
        EXPECT_EQ(kept, 1);
    }
}

// Hand edits the parser cannot read cost only their own line: the folder, the resume point
// and the volume still load, and the file as it was is kept aside once.
TEST_F(SettingsTest, AnUnreadableLineCostsOnlyThatLine) {
    // Four backslashes in this source are two in the file, which the hive format reads as one.
    const std::string head = "WINE REGISTRY Version 2\n\n[Software\\\\Zelkor\\\\QMV]\n";
    // The numbers are hexadecimal: 7b is 123 and 21 is 33, the values expected below.
    const std::string values =
        "\"LastFolder\"=\"\\\\Music\\\\Mine\"\n"
        "\"LastMusic\"=\"\\\\Music\\\\Mine\\\\a.mp3\"\n"
        "\"LastDuration\"=dword:0000007b\n"
        "\"MusicVolume\"=dword:00000021\n";
    // A last line without its line feed is read whole: nothing to keep aside then.
    struct Case { const char* what; std::string text; uint8_t offLcd; size_t copies; };
    // `offLcd` is 25, the default, where the line is lost or was never there, and 10 where
    // hex(4):0a is read. `copies` is 1 if anything was unreadable. In the last case the unreadable
    // part follows the key's name, and the key still counts.
    for (const auto& c : {Case{"short number", head + "\"OffLCD\"=dword:1\n" + values, 25, 1},
                          Case{"spaces around =", head + values + "\"OffLCD\" = dword:0000000a\n", 25, 1},
                          Case{"no final newline", head + values + "\"OffLCD\"=hex(4):0a", 10, 0},
                          Case{"a stray word", head + "oops\n" + values, 25, 1},
                          Case{"text after the key line",
                               "WINE REGISTRY Version 2\n[Software\\\\Zelkor\\\\QMV] x\n" + values, 25, 1}}) {
        // Same clean start as in the other tables, but the folder is made by hand because the file
        // is written directly and not through the registry.
        platform::ResetRegistry();
        fs::remove_all(config_);
        fs::create_directories(config_);
        {
            std::ofstream out(UserHive(), std::ios::binary);
            out << c.text;
        }
        // An empty log means that the key was found: had it been lost, this would count as a first
        // run and show both notices.
        EXPECT_TRUE(LoggedDuring([this] { Restart(); }).empty()) << c.what << ": no first-run notices";
        EXPECT_EQ(LastFolder, u"\\Music\\Mine") << c.what;
        EXPECT_EQ(LastMusic, u"\\Music\\Mine\\a.mp3") << c.what;
        EXPECT_EQ(LastDuration, 123) << c.what;
        EXPECT_EQ(MusicVolume, 33) << c.what;
        EXPECT_EQ(OffLCD, c.offLcd) << c.what;
        std::vector<std::string> kept;
        for (const auto& entry : fs::directory_iterator(config_))
            if (entry.path().filename().string().rfind("user.reg.bad-", 0) == 0) kept.push_back(qmv::test::ReadWholeFile(entry.path()));
        // Two copies would be as wrong as none, since one start should keep the file aside once.
        ASSERT_EQ(kept.size(), c.copies) << c.what;
        if (!kept.empty()) {
            // The copy holds the text as it was before the start wrote the missing values into the
            // hive.
            EXPECT_EQ(kept[0], c.text) << c.what;
        }
    }
}

TEST(CreditLine, NamesTheProgramAndItsVersion) {
    // Built from the same version macro as the program, so a new version needs no change here.
    EXPECT_EQ(CreditLine(), u"QMV " + platform::FromUtf8(QMV_VERSION) + u" (c) Zelkor");
    // Only a minimum length is asked for, so the wording may change but the text may not go
    // missing.
    EXPECT_GT(std::u16string_view(LicenceNotice).size(), 40u);
    EXPECT_GT(std::u16string_view(DisclaimerNotice).size(), 40u);
}

// A process killed at any moment, even in the middle of a flush, leaves a hive that loads
// and holds every value it had flushed.
TEST_F(SettingsTest, KilledWriterNeverLosesAFlushedValue) {
    LoadSettings();
    // A fixed seed gives the same series of delays in each run, though the scheduler still decides
    // where exactly a kill lands.
    std::mt19937 random(12345);
    // The highest number that a child has reported as saved.
    int32_t lastReported = -1;
    int32_t next = 0;
    constexpr int Kills = 120;
    for (int round = 0; round < Kills; ++round) {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        // Before the fork, so that the child starts from the file and does not inherit the
        // parent's registry content.
        platform::ResetRegistry();
        const int32_t start = next;
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeFds[0]);
            // The bound makes the child end by itself if the parent dies before killing it.
            for (int32_t i = start; i < start + 100000; ++i) {
                SaveNumberSetting(u"LastDuration", i);
                // The order matters: the number is sent only after the save has returned, so a
                // number in the pipe is a promise that the value is on disk. Four bytes go into a
                // pipe in one piece, so the parent never reads half a number.
                if (write(pipeFds[1], &i, sizeof i) != sizeof i) _exit(2);
                // These further saves add more moments at which the kill can land, and change the
                // length of the file.
                SaveStringSetting(u"CurrentTitle", u"Track " + platform::FromUtf8(std::to_string(i)));
                SaveNumberSetting(u"Status", i & 1);
            }
            // _exit and not exit, so that the child does not run the test program's own exit work
            // or write out buffers copied from the parent.
            _exit(0);
        }
        // The parent has to give up its writing end, or the read loop below would wait forever for
        // the end of the data.
        close(pipeFds[1]);

        // Wait for the first report, then let the child run on for a random moment.
        pollfd ready{pipeFds[0], POLLIN, 0};
        // The first report proves that at least `start` has been saved. The limit of 20 seconds
        // keeps a stuck child from hanging the test.
        ASSERT_EQ(poll(&ready, 1, 20000), 1) << "round " << round;
        // Between 0 and 4 milliseconds, in microseconds.
        usleep(std::uniform_int_distribution<useconds_t>(0, 4000)(random));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child that ended by itself, after a failed write or at the end of its loop, was not
        // killed while saving and proves nothing.
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;

        // What was written to the pipe outlives its writer. Reading runs until the end of the
        // data, and the last number read is the newest report.
        int32_t value = 0;
        while (read(pipeFds[0], &value, sizeof value) == sizeof value) lastReported = value;
        close(pipeFds[0]);
        ASSERT_GE(lastReported, start);

        Restart();
        for (const auto& entry : fs::directory_iterator(config_)) {
            std::string name = entry.path().filename().string();
            // A .bad- file would mean that the kill left a hive that could not be read whole. A
            // .tmp- file would be an unfinished write that the restart did not clear away.
            ASSERT_EQ(name.find(".bad-"), std::string::npos) << "round " << round << ": " << name;
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << "round " << round << ": " << name;
        }
        // At least, not equal: the child may be killed between a save and its report. If it
        // reported 41 and had saved 42, the load gives 42.
        ASSERT_GE(LastDuration, lastReported) << "round " << round;
        // Going on above the loaded value keeps the numbers rising, so an old value from an
        // earlier round can never pass for a new one.
        next = LastDuration + 1;
    }
}
