// Where the program folder is found and where the program's own files are written: the
// program folder, or the XDG state folder for an installed or read-only copy.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/paths.h"
#include "support/environment.h"
#include "support/process.h"

using namespace qmv::platform;
namespace fs = std::filesystem;

using qmv::test::ScopedEnvironment;

namespace {

// Re-reads the paths once the variables a test changed are back: made before their
// guards, it ends after them.
struct RereadPathsAtEnd {
    ~RereadPathsAtEnd() { ResetPathsFromEnvironment(); }
};

}  // namespace

TEST(WritableFolderRule, Table) {
    struct Case { bool fromEnvironment, installed, writable, state; };
    const Case cases[] = {
        {true, false, true, false},   // QMV_HOME: always written as it is
        {true, false, false, false},  // ...even when it cannot be written (the writes fail)
        {true, true, true, false},
        {false, false, true, false},  // a build tree or a portable copy
        {false, false, false, true},  // a read-only copy
        {false, true, true, true},    // an installed copy, even one that root could write into
        {false, true, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WritesIntoStateFolder(c.fromEnvironment, c.installed, c.writable), c.state)
            << c.fromEnvironment << c.installed << c.writable;
}

TEST(StateFolder, FromTheEnvironment) {
    struct Case { std::optional<std::string> state, home; std::string folder; };
    const Case cases[] = {
        {"/s", "/h", "/s/qmv"},
        {"relative", "/h", "/h/.local/state/qmv"},  // XDG: a relative path is ignored
        {std::nullopt, "/h", "/h/.local/state/qmv"},
        {"", "/h", "/h/.local/state/qmv"},
        {std::nullopt, std::nullopt, ""},
        {std::nullopt, "h", ""},
    };
    for (const Case& c : cases) {
        RereadPathsAtEnd reread;
        ScopedEnvironment state("XDG_STATE_HOME", c.state);
        ScopedEnvironment home("HOME", c.home);
        EXPECT_EQ(StateFolderHost(), c.folder) << c.state.value_or("-") << " " << c.home.value_or("-");
    }
}

TEST(ProgramFolder, BuildTreePortableAndInstalledCopies) {
    qmv::test::TempFolder t;
    for (const char* folder : {"build/gfx", "prefix/bin", "prefix/share/qmv/gfx", "portable/bin/gfx",
                               "portable/share/qmv/gfx", "other/tools", "other/share/qmv/gfx", "bare/bin"})
        fs::create_directories(t / folder);
    struct Case { std::string exe, folder; bool installed; };
    const Case cases[] = {
        {t / "build", t / "build", false},
        {t / "prefix/bin", t / "prefix/share/qmv", true},
        {t / "prefix/bin/", t / "prefix/share/qmv", true},
        {t / "portable/bin", t / "portable/bin", false},  // a skin beside the executable wins
        {t / "other/tools", t / "other/tools", false},    // only <prefix>/bin looks into share
        {t / "bare/bin", t / "bare/bin", false},
    };
    for (const Case& c : cases) {
        bool installed = !c.installed;
        EXPECT_EQ(FindProgramFolder(c.exe, installed), c.folder) << c.exe;
        EXPECT_EQ(installed, c.installed) << c.exe;
    }
}

TEST(WritableProgramFolder, IsTheProgramFolderGivenByQmvHome) {
    qmv::test::TempFolder t;
    fs::create_directories(t / "root/home");
    fs::create_directories(t / "state");
    RereadPathsAtEnd reread;
    ScopedEnvironment root("QMV_ROOT", t / "root");
    ScopedEnvironment home("QMV_HOME", t / "root/home");
    ScopedEnvironment state("XDG_STATE_HOME", t / "root/state");
    ResetPathsFromEnvironment();
    EXPECT_EQ(WritableProgramFolderHost(), ProgramFolderHost());
    EXPECT_EQ(WritableProgramFolder(), u"\\home");
    EXPECT_FALSE(fs::exists(t / "root/state/qmv"));
}
