// `cmake --install` of this build tree into a temporary prefix, and the installed program
// started from there: it finds its skin in share/qmv and writes its log into the XDG state
// folder, not beside itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/paths.h"
#include "support/process.h"
#include "support/program.h"

using namespace qmv::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// One install serves the whole suite, since running it for each test would be slow; the tests
// therefore share one prefix and should leave its files as they found them.
class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = new TempFolder();
        std::string out;
        installed_ = RunToEnd(QMV_CMAKE_COMMAND, {"--install", QMV_BUILD_DIR, "--prefix", prefix_->Path()}, {}, &out,
                              120s);
        // The install's output is kept only on failure, for SetUp to print as the reason.
        if (installed_ != 0) output_ = out;
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so after a failed install each
    // test reports the install output instead of a string of missing files.
    void SetUp() override { ASSERT_EQ(installed_, 0) << output_; }

    static std::string P(const std::string& name) { return prefix_->Path() + "/" + name; }

    // Static because GoogleTest builds a new fixture object for each test.
    static inline TempFolder* prefix_ = nullptr;
    // Starts nonzero, so an install that never ran counts as failed.
    static inline int installed_ = -1;
    static inline std::string output_;
};

}  // namespace

TEST_F(Installed, ProgramsSkinAndDesktopEntry) {
    for (const char* program : {"bin/qmv", "bin/qmvctl", "bin/qmv-probe", "bin/qmv-setting"}) {
        EXPECT_TRUE(fs::is_regular_file(P(program))) << program;
        EXPECT_NE(fs::status(P(program)).permissions() & fs::perms::owner_exec, fs::perms::none) << program;
    }
    for (const char* set : {"gfx", "gfx1"})
        for (const char* picture : {"pmusic.png", "pplay.png", "sttopbar.png"})
            EXPECT_TRUE(fs::is_regular_file(P(std::string("share/qmv/") + set + "/" + picture))) << set << picture;
    // The skin belongs under share/qmv only; a copy beside the programs is an error.
    EXPECT_FALSE(fs::exists(P("bin/gfx")));

    std::string entry = ReadWholeFile(P("share/applications/qmv.desktop"));
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u) << entry;
    // The newlines on both sides make each key match as a whole line: "Exec=qmv %f" would not pass
    // for "Exec=qmv".
    for (const char* line : {"\nType=Application\n", "\nName=QMV\n", "\nExec=qmv\n", "\nIcon=qmv\n",
                             "\nCategories=AudioVideo;Audio;Player;\n"})
        EXPECT_NE(entry.find(line), std::string::npos) << line;
    std::string icon = ReadWholeFile(P("share/icons/hicolor/256x256/apps/qmv.png"));
    // Signature (8), chunk length (4), chunk type (4), width (4) and height (4) make 24 bytes, so
    // the reads below stay inside the string.
    ASSERT_GT(icon.size(), 24u);
    EXPECT_EQ(icon.substr(1, 3), "PNG");
    // Big-endian read; bytes 00 00 01 00 give 256. The uint8_t cast keeps bytes from 0x80 up from
    // sign-extending where char is signed.
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(icon[at])) << 24 | uint32_t(uint8_t(icon[at + 1])) << 16 |
               uint32_t(uint8_t(icon[at + 2])) << 8 | uint32_t(uint8_t(icon[at + 3]));
    };
    EXPECT_EQ(be32(16), 256u);  // the IHDR's width and height
    EXPECT_EQ(be32(20), 256u);

    bool installed = false;
    EXPECT_EQ(qmv::platform::FindProgramFolder(P("bin"), installed), P("share/qmv"));
    EXPECT_TRUE(installed);
}

TEST_F(Installed, RunsAndLogsIntoTheStateFolder) {
    TempFolder home, config, state, runtime;
    std::map<std::string, std::string> environment = {
        {"QMV_HOME", ""},           {"QMV_ROOT", ""},           {"HOME", home.Path()},
        {"QMV_CONFIG", config.Path()}, {"XDG_STATE_HOME", state.Path()}, {"XDG_RUNTIME_DIR", runtime.Path()},
        {"XDG_CONFIG_HOME", home / "config"}, {"QMV_DISPLAY", "offscreen"}, {"QMV_AUDIO_SINK", "fakesink sync=false"},
    };
    Child program = Spawn(P("bin/qmv"), {}, environment);
    // Start-up takes an unknown time, so qmvctl is run again until it exits with 0 or 20 seconds
    // pass.
    ASSERT_TRUE(WaitUntil([&] { return RunToEnd(P("bin/qmvctl"), {"find"}, environment) == 0; }, 20s))
        << "the installed program opened no window";
    EXPECT_EQ(RunToEnd(P("bin/qmvctl"), {"close"}, environment), 0);
    // Waiting for the exit comes before reading the log, whose last line must be "quit".
    ASSERT_EQ(WaitForExit(program, 30s), std::optional<int>(0));

    auto lines = ReadUtf16Lines(state / "qmv/qmv.log");
    ASSERT_FALSE(lines.empty()) << "no log in the state folder";
    EXPECT_EQ(LogMessage(lines.front()).rfind("QMV ", 0), 0u);
    EXPECT_EQ(LogMessage(lines.back()), "quit");
    for (const char* beside : {"bin/qmv.log", "share/qmv/qmv.log", "qmv.log"})
        EXPECT_FALSE(fs::exists(P(beside))) << beside;
    EXPECT_TRUE(fs::exists(config / "user.reg"));
}

TEST_F(Installed, TheInstalledTagReaderModuleIsTheOneLoaded) {
    ASSERT_TRUE(fs::is_regular_file(P("lib/qmv/qmv-taglib.so")));
    TempFolder files;
    // STREAMINFO only: enough for the probe to load the TagLib reader for it.
    std::string flac = std::string("fLaC\x80\0\0\x22\x10\0\x10\0", 12) + std::string(6, '\0') +
                       std::string("\x0A\xC4\x42\xF0", 4) + std::string(20, '\0');
    // The declared block length 0x22 is 34, the 4 + 6 + 4 + 20 bytes after the 8-byte start. The
    // temporary stream closes at the end of this statement, so the file is complete before the
    // probe opens it.
    std::ofstream(files / "song.flac", std::ios::binary) << flac;
    std::string output;
    // The redirections work left to right: stderr, where the loader writes its trace, takes over
    // the captured stdout, then the probe's own stdout is dropped. Passing the paths as $0 and $1
    // spares them shell quoting.
    RunToEnd("/bin/sh", {"-c", "exec \"$0\" \"$1\" 2>&1 >/dev/null", P("bin/qmv-probe"), files / "song.flac"},
             {{"LD_DEBUG", "files"}}, &output);
    // The match is textual, so the path must keep its "bin/.." part; the same module traced under
    // a normalized path would fail here.
    EXPECT_NE(output.find(P("bin/../lib/qmv/qmv-taglib.so")), std::string::npos) << output;
}
