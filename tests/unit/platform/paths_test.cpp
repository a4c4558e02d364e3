#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/folder_enumeration.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "support/environment.h"

using namespace qmv::platform;
namespace fs = std::filesystem;

using qmv::test::ScopedEnvironment;

namespace {

// A device root and a program folder beside it (so the program folder is mounted).
class PathsTest : public ::testing::Test {
protected:
    qmv::test::ScopedRootAndHome folders_{"qmv-paths"};
    const std::string& base_ = folders_.Base();
    const std::string& root_ = folders_.Root();
    const std::string& home_ = folders_.Home();
};

}  // namespace

TEST_F(PathsTest, HostPathTable) {
    struct Case { std::u16string device; std::string host; };
    const Case cases[] = {
        {u"\\", root_},
        {u"\\Storage Card\\Music\\a.mp3", root_ + "/Storage Card/Music/a.mp3"},
        {u"\\a\\\\b\\", root_ + "/a/b"},
        {u"\\a/b", root_ + "/a/b"},
        {u"\\a\\.\\b", root_ + "/a/b"},
        {u"\\a\\..b\\c..", root_ + "/a/..b/c.."},
        {u"\\M\u00fcsik\\\u4e2d.mp3", root_ + "/M\xc3\xbcsik/\xe4\xb8\xad.mp3"},
        {u"\\a\\..\\b", ""},
        {u"..\\etc\\passwd", ""},
        {u"\\a/../../b", ""},
        {u"\\..", ""},
        {std::u16string(u"\\a\0b", 4), ""},
        {u"", ""},
        {u"\\Program Files\\QMV", home_},
        {u"\\Program Files\\QMV\\gfx\\a.bmp", home_ + "/gfx/a.bmp"},
        {u"\\program files\\qmv\\qmv.log", home_ + "/qmv.log"},
        {u"\\Program Files\\QMVX\\a", root_ + "/Program Files/QMVX/a"},
        {u"\\Program Files\\QMV\\..\\x", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(HostPath(c.device), c.host) << ToUtf8(c.device);
}

TEST_F(PathsTest, DevicePathTable) {
    struct Case { std::string host; std::u16string device; };
    const Case cases[] = {
        {root_, u"\\"},
        {root_ + "/", u"\\"},
        {root_ + "/Storage Card/a.mp3", u"\\Storage Card\\a.mp3"},
        {root_ + "//a/./b/", u"\\a\\b"},
        {root_ + "/M\xc3\xbcsik", u"\\M\u00fcsik"},
        {root_ + "x/a", u""},  // a sibling whose name merely starts like the root
        {root_ + "/a/../../etc", u""},
        {root_ + "/a\\b", u""},
        {home_, u"\\Program Files\\QMV"},
        {home_ + "/gfx/a.bmp", u"\\Program Files\\QMV\\gfx\\a.bmp"},
        {base_, u""},
        {"/elsewhere/a", u""},
        {"relative/a", u""},
        {"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(DevicePath(c.host), c.device) << c.host;
}

TEST_F(PathsTest, DevicePathInvertsHostPath) {
    for (std::u16string device : {u"\\a\\b c\\d.mp3", u"\\Program Files\\QMV\\lang.ini", u"\\\u00e9\u00e8"})
        EXPECT_EQ(DevicePath(HostPath(device)), device);
}

TEST_F(PathsTest, ProgramFolderOutsideTheRootIsMounted) {
    EXPECT_EQ(DeviceRoot(), root_);
    EXPECT_EQ(ProgramFolderHost(), home_);
    EXPECT_EQ(ProgramFolder(), u"\\Program Files\\QMV");
    EXPECT_EQ(ModulePath(), u"\\Program Files\\QMV\\qmv.exe");
}

TEST_F(PathsTest, ProgramFolderInsideTheRootKeepsItsOwnPath) {
    ScopedEnvironment home("QMV_HOME", root_ + "/Apps/QMV/");
    ResetPathsFromEnvironment();
    EXPECT_EQ(ProgramFolderHost(), root_ + "/Apps/QMV");
    EXPECT_EQ(ProgramFolder(), u"\\Apps\\QMV");
    EXPECT_EQ(ModulePath(), u"\\Apps\\QMV\\qmv.exe");
    // Without the mount, the name is an ordinary folder of the root.
    EXPECT_EQ(HostPath(u"\\Program Files\\QMV\\a"), root_ + "/Program Files/QMV/a");
}

TEST_F(PathsTest, ProgramFolderThatIsTheRoot) {
    ScopedEnvironment home("QMV_HOME", root_);
    ResetPathsFromEnvironment();
    EXPECT_EQ(ProgramFolder(), u"");
    EXPECT_EQ(ModulePath(), u"\\qmv.exe");
    EXPECT_EQ(HostPath(ModulePath()), root_ + "/qmv.exe");
}

TEST_F(PathsTest, DefaultsWithoutEnvironment) {
    ScopedEnvironment root("QMV_ROOT", std::nullopt);
    ScopedEnvironment home("QMV_HOME", std::nullopt);
    ResetPathsFromEnvironment();
    EXPECT_EQ(DeviceRoot(), "");
    EXPECT_EQ(HostPath(u"\\"), "/");
    EXPECT_EQ(HostPath(u"\\tmp\\a.mp3"), "/tmp/a.mp3");
    EXPECT_EQ(DevicePath("/tmp/a.mp3"), u"\\tmp\\a.mp3");
    EXPECT_EQ(ProgramFolderHost(), fs::canonical("/proc/self/exe").parent_path().string());
    EXPECT_EQ(HostPath(ModulePath()), ProgramFolderHost() + "/qmv.exe");
}

TEST_F(PathsTest, RootGivenWithTrailingSlashes) {
    ScopedEnvironment root("QMV_ROOT", root_ + "//");
    ResetPathsFromEnvironment();
    EXPECT_EQ(DeviceRoot(), root_);
    EXPECT_EQ(HostPath(u"\\a"), root_ + "/a");
}

TEST_F(PathsTest, BackslashesInHostFolderNames) {
    // A backslash in the root's own name is harmless: only names below it are device names.
    std::string odd = base_ + "/r\\oot";
    fs::create_directories(odd);
    ScopedEnvironment root("QMV_ROOT", odd);
    ScopedEnvironment home("QMV_HOME", odd + "/my\\qmv");  // inside the root, but not a device name
    ResetPathsFromEnvironment();
    EXPECT_EQ(HostPath(u"\\a"), odd + "/a");
    EXPECT_EQ(DevicePath(odd + "/a"), u"\\a");
    EXPECT_EQ(DevicePath(odd + "/a\\b"), u"");
    EXPECT_EQ(ProgramFolder(), u"\\Program Files\\QMV");
    EXPECT_EQ(HostPath(u"\\Program Files\\QMV\\lang.ini"), odd + "/my\\qmv/lang.ini");
    EXPECT_EQ(DevicePath(odd + "/my\\qmv/lang.ini"), u"\\Program Files\\QMV\\lang.ini");
}

TEST_F(PathsTest, NamesAreFoundInAnyLetterCase) {
    const std::string album = root_ + "/Music/Album One";
    fs::create_directories(album + "/GFX");
    fs::create_directories(home_ + "/Gfx");
    for (std::string name : {album + "/Folder.jpg", album + "/QMV2.TAG", album + "/GFX/PPlay.png",
                             album + "/\xC3\x9C" "ber.mp3", album + "/track.mp3", album + "/Twice.txt", album + "/TWICE.txt",
                             home_ + "/LANG.INI", home_ + "/Gfx/pPlay.PNG"})
        std::ofstream(name) << "x";
    struct Case { std::u16string device; std::string host; };
    const Case cases[] = {
        // As written, when that is there: no folder is read.
        {u"\\Music\\Album One\\track.mp3", album + "/track.mp3"},
        {u"\\Music\\Album One\\folder.jpg", album + "/Folder.jpg"},
        {u"\\MUSIC\\album one\\qmv2.tag", album + "/QMV2.TAG"},
        {u"\\music\\album one\\gfx\\pplay.png", album + "/GFX/PPlay.png"},
        // Letters beyond ASCII have their case too.
        {u"\\Music\\Album One\\\u00FCBER.mp3", album + "/\xC3\x9C" "ber.mp3"},
        // Of two spellings the smaller one, whatever order the folder lists them in.
        {u"\\Music\\Album One\\twice.TXT", album + "/TWICE.txt"},
        // A name that is in no case there is a new file: kept as written, below what exists.
        {u"\\Music\\Album One\\qmv1.tag", album + "/qmv1.tag"},
        {u"\\music\\New Folder\\Cover.JPG", root_ + "/Music/New Folder/Cover.JPG"},
        // The mounted program folder: its own name stays, the names below it are looked up.
        {u"\\Program Files\\QMV\\lang.ini", home_ + "/LANG.INI"},
        {u"\\Program Files\\QMV\\gfx\\pplay.png", home_ + "/Gfx/pPlay.PNG"},
        // No name is looked up past the root: ".." stays refused.
        {u"\\MUSIC\\..\\etc", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(HostPath(c.device), c.host) << ToUtf8(c.device);
    EXPECT_TRUE(SameNameInAnyCase(u"Folder.JPG", u"folder.jpg"));
    EXPECT_FALSE(SameNameInAnyCase(u"folder.jpg", u"folder.jpeg"));
    EXPECT_EQ(FindNameInAnyCase(album, "nothing"), "");
    EXPECT_EQ(FindNameInAnyCase(album + "/missing", "folder.jpg"), "");
}

namespace {

// The names an enumeration reports, sorted.
std::vector<std::u16string> Names(FolderEnumeration& folder) {
    std::vector<std::u16string> names;
    FolderEntry entry;
    while (folder.Next(entry)) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
}

// Enumerates `parent` up to the entry `name` and enters that entry from it.
bool EnterNamedChild(FolderWalk& walk, FolderEnumeration& parent, std::u16string_view parentPath,
                     std::u16string_view name, FolderEnumeration& child) {
    FolderEntry entry;
    while (parent.Next(entry))
        if (entry.name == name) {
            std::u16string path(parentPath);
            if (path != u"\\") path += u'\\';
            path += name;
            return walk.EnterChild(parent, path, child);
        }
    return false;
}

}  // namespace

TEST_F(PathsTest, OnlyTheProgramFoldersMountLiesApart) {
    struct Case { std::u16string path; bool apart; };
    const Case cases[] = {
        {u"\\Program Files\\QMV", true},      {u"\\program files\\qmv", true},
        {u"\\Program Files\\QMV\\gfx", false}, {u"\\Program Files", false},
        {u"\\Program Files\\QMVX", false},    {u"\\Music\\QMV", false},
        {u"\\.\\Program Files\\QMV", true},  {u"/Program Files//QMV/", true},
    };
    for (const Case& c : cases) EXPECT_EQ(MountedApart(c.path), c.apart) << ToUtf8(c.path);
    ScopedEnvironment home("QMV_HOME", root_ + "/Apps/QMV/");
    ResetPathsFromEnvironment();
    EXPECT_FALSE(MountedApart(u"\\Program Files\\QMV")) << "no mount when the program lies in the root";
}

// A folder entered from its parent's enumeration is the folder its path names: the same
// entries, links followed, the walk's record of met folders kept, and the program folder's
// mount honoured although the root has a folder of that name of its own.
TEST_F(PathsTest, FolderEnteredFromItsParentIsTheOneItsPathNames) {
    fs::create_directories(root_ + "/Music/A/Disc");
    std::ofstream(root_ + "/Music/A/1.mp3").put('x');
    std::ofstream(root_ + "/Music/A/2.mp3").put('x');
    fs::create_directory_symlink(root_ + "/Music/A", root_ + "/Music/Link");
    fs::create_directories(root_ + "/Program Files/QMV");
    std::ofstream(root_ + "/Program Files/QMV/root-own.txt").put('x');
    std::ofstream(home_ + "/lang.ini").put('x');

    FolderEnumeration byPath(u"\\Music\\A");
    const std::vector<std::u16string> expected = Names(byPath);
    ASSERT_EQ(expected, (std::vector<std::u16string>{u"1.mp3", u"2.mp3", u"Disc"}));

    FolderWalk walk;
    FolderEnumeration music;
    ASSERT_TRUE(walk.Enter(u"\\Music", music));
    FolderEnumeration child;
    ASSERT_TRUE(EnterNamedChild(walk, music, u"\\Music", u"A", child));
    EXPECT_EQ(Names(child), expected);

    // The link reaches the folder met already: the walk does not enter it twice.
    FolderEnumeration again(u"\\Music");
    FolderEnumeration linked;
    EXPECT_FALSE(EnterNamedChild(walk, again, u"\\Music", u"Link", linked));
    FolderWalk fresh;
    FolderEnumeration music2(u"\\Music");
    ASSERT_TRUE(EnterNamedChild(fresh, music2, u"\\Music", u"Link", linked));
    EXPECT_EQ(Names(linked), expected);

    // A folder below one entered from its parent is opened from that one in turn.
    FolderWalk deep;
    FolderEnumeration top(u"\\Music"), album, disc;
    ASSERT_TRUE(EnterNamedChild(deep, top, u"\\Music", u"A", album));
    ASSERT_TRUE(EnterNamedChild(deep, album, u"\\Music\\A", u"Disc", disc));
    EXPECT_TRUE(Names(disc).empty());

    FolderWalk programs;
    FolderEnumeration files(u"\\Program Files");
    FolderEnumeration program;
    ASSERT_TRUE(EnterNamedChild(programs, files, u"\\Program Files", u"QMV", program));
    const std::vector<std::u16string> shown = Names(program);
    EXPECT_NE(std::find(shown.begin(), shown.end(), u"lang.ini"), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), u"root-own.txt"), shown.end());
}

// A folder whose entries take several reads lists every one of them once.
TEST_F(PathsTest, FolderOfManyEntriesListsEachOnce) {
    const std::string folder = root_ + "/Many";
    fs::create_directories(folder);
    std::vector<std::u16string> expected;
    for (int i = 0; i < 1500; ++i) {
        const std::string name = "track with a long name to fill the blocks " + std::to_string(i) + ".mp3";
        std::ofstream(folder + "/" + name).put('x');
        expected.push_back(FromUtf8(name));
    }
    std::sort(expected.begin(), expected.end());
    FolderEnumeration many(u"\\Many");
    EXPECT_EQ(Names(many), expected);
}
