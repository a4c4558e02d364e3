// The activation file and the desktop entry that "RegServer" writes and "UnregServer" removes,
// in a temporary data folder.
#include "playback/bus_registration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/files.h"
#include "support/process.h"

using namespace qmv;
using namespace qmv::playback;
namespace fs = std::filesystem;

namespace {

// Registration and removal run against a data folder below a temporary one and are judged by what
// is left on disk: file contents, whether paths exist, and a listing of the whole tree.
// WriteRegistration comes first in each round trip, because RemoveRegistration has to work out
// from what it left there which files and folders to take away.
TEST(BusRegistration, WritesBothFilesAndRemovingLeavesTheFolderAsItWas) {
    test::TempFolder temp;
    const std::string data = temp / "data";
    fs::create_directories(data + "/applications");
    std::ofstream(data + "/applications/other.desktop") << "[Desktop Entry]\nName=Other\n";
    // Taken after the other program's entry is in place, so the final comparison also proves that
    // this file and its folder outlive the removal.
    const auto before = test::FolderTree(temp.Path());

    std::string error;
    ASSERT_TRUE(WriteRegistration(data, "/opt/qmv/bin/qmv", &error)) << error;
    const std::string service = test::ReadWholeFile(data + "/dbus-1/services/org.mpris.MediaPlayer2.qmv.service");
    // A search instead of a whole-file comparison: the three lines must stand together in this
    // order, but other text may surround them.
    EXPECT_NE(service.find("[D-BUS Service]\nName=org.mpris.MediaPlayer2.qmv\nExec=/opt/qmv/bin/qmv\n"),
              std::string::npos)
        << service;
    const std::string entry = test::ReadWholeFile(data + "/applications/qmv.desktop");
    EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\nName=QMV\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nExec=/opt/qmv/bin/qmv\n"), std::string::npos);
    EXPECT_EQ(test::ReadWholeFile(data + "/applications/other.desktop"), "[Desktop Entry]\nName=Other\n");

    // A second registration changes nothing and still knows which folders were made.
    ASSERT_TRUE(WriteRegistration(data, "/opt/qmv/bin/qmv", &error)) << error;
    // One removal has to undo both registrations. Had the second one noted dbus-1 as a folder that
    // was already there, it would remain and the listing would differ.
    ASSERT_TRUE(RemoveRegistration(data, &error)) << error;
    EXPECT_EQ(test::FolderTree(temp.Path()), before);
    // Nothing to remove is no failure.
    EXPECT_TRUE(RemoveRegistration(data, &error)) << error;
}

TEST(BusRegistration, AMissingDataFolderIsMadeAndTakenAwayAgain) {
    test::TempFolder temp;
    // None of the three levels exists yet, so registration has to create the data folder itself as
    // well as the folders inside it.
    const std::string data = temp / "home/.local/share";
    std::string error;
    ASSERT_TRUE(WriteRegistration(data, "/usr/bin/qmv", &error)) << error;
    EXPECT_TRUE(fs::exists(data + "/applications/qmv.desktop"));
    // Something of the user's now in a folder registration made: that folder stays.
    std::ofstream(data + "/applications/mine.desktop") << "x";
    ASSERT_TRUE(RemoveRegistration(data, &error)) << error;
    EXPECT_FALSE(fs::exists(data + "/dbus-1"));
    EXPECT_FALSE(fs::exists(data + "/applications/qmv.desktop"));
    EXPECT_EQ(test::ReadWholeFile(data + "/applications/mine.desktop"), "x");
    fs::remove(data + "/applications/mine.desktop");
    // This time applications is already there, kept by the earlier removal because of
    // mine.desktop, so the second round must not count it as its own even though it is now empty.
    ASSERT_TRUE(WriteRegistration(data, "/usr/bin/qmv", &error)) << error;
    ASSERT_TRUE(RemoveRegistration(data, &error)) << error;
    EXPECT_TRUE(fs::exists(data + "/applications")) << "made before this registration, so not its to remove";
}

TEST(BusRegistration, FilesOfSomeoneElseAreLeftAlone) {
    test::TempFolder temp;
    const std::string data = temp / "data";
    fs::create_directories(data + "/applications");
    // Same file name and program name as registration would use, but without its mark; only the
    // content tells the two apart.
    const std::string own = "[Desktop Entry]\nName=QMV\nExec=/home/me/qmv --my-way\n";
    std::ofstream(data + "/applications/qmv.desktop") << own;
    std::string error, note;
    EXPECT_FALSE(WriteRegistration(data, "/usr/bin/qmv", &error));
    EXPECT_NE(error.find("not written by qmv -RegServer"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(data + "/dbus-1")) << "neither file is written unless both can be";
    // Leaving a foreign file in place still counts as success; the caller learns of it through the
    // note, not the error.
    EXPECT_TRUE(RemoveRegistration(data, &error, &note)) << error;
    EXPECT_EQ(test::ReadWholeFile(data + "/applications/qmv.desktop"), own);
    EXPECT_NE(note.find("left as it is"), std::string::npos);
}

TEST(BusRegistration, ExecValuesAreQuotedOrRefused) {
    struct Case { const char* path; const char* exec; };
    // An empty expected value means the path is refused. A space or an ampersand only needs quotes
    // around the whole path, while a quote, dollar, percent, backslash, line break or empty path
    // gives no value at all.
    for (auto [path, exec] : {Case{"/usr/bin/qmv", "/usr/bin/qmv"},
                              {"/home/me/My Programs/qmv", "\"/home/me/My Programs/qmv\""},
                              {"/opt/a&b/qmv", "\"/opt/a&b/qmv\""},
                              {"/opt/\"q\"/qmv", ""},
                              {"/opt/$HOME/qmv", ""},
                              {"/opt/100%/qmv", ""},
                              {"/opt/back\\slash/qmv", ""},
                              {"/opt/new\nline/qmv", ""},
                              {"", ""}})
        EXPECT_EQ(ExecValue(path), exec) << path;
    test::TempFolder temp;
    std::string error;
    // The path is checked before anything is created, so a refused one leaves not even the data
    // folder behind.
    EXPECT_FALSE(WriteRegistration(temp / "data", "/opt/$x/qmv", &error));
    EXPECT_FALSE(fs::exists(temp / "data"));
    EXPECT_FALSE(WriteRegistration("relative/data", "/usr/bin/qmv", &error));
}

}  // namespace
