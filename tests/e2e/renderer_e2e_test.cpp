// The real program off screen: its log says whether the album-flip view draws with OpenGL
// ES (Mesa's llvmpipe here) or in software, and why.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "support/process.h"
#include "support/program.h"

using namespace qmv::test;
using namespace std::chrono_literals;

namespace {

class RendererAtStartUp : public ::testing::Test, protected ProgramFolders {
protected:
    void SetUp() override {
        environment = ProgramEnvironment({{"QMV_DISPLAY", "offscreen"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}});
    }

    // Starts the program, waits for the end of its start-up, closes it; its log messages.
    std::vector<std::string> RunOnce() {
        Child program = Spawn(QMV_BINARY, {}, environment);
        std::vector<std::string> messages;
        WaitUntil(
            [&] {
                messages = LogMessages();
                return !messages.empty() && messages.back().rfind("Init GSensor", 0) == 0;
            },
            20s);
        Ctl({"close"});
        EXPECT_EQ(WaitForExit(program, 20s), std::optional<int>(0));
        return messages;
    }
};

TEST_F(RendererAtStartUp, RunsOnMesaOffScreenIn565) {
    const auto messages = RunOnce();
    const size_t metrics = FindMessage(messages, "WM5.2 sysWidth=");
    const size_t renderer = FindMessage(messages, "OpenGL ES renderer: surfaceless 5-6-5 depth 16");
    ASSERT_NE(renderer, SIZE_MAX) << (FindMessage(messages, "OpenGL ES") != SIZE_MAX
                                          ? messages[FindMessage(messages, "OpenGL ES")]
                                          : std::string("no renderer line"));
    EXPECT_LT(metrics, renderer);
}

// A machine without the libraries: the test load fails, the program says so and goes on.
TEST_F(RendererAtStartUp, WithoutTheLibrariesSaysSoAndDrawsInSoftware) {
    environment["QMV_GLES_LIBRARY"] = "libqmv-missing-gles.so.1";
    const auto messages = RunOnce();
    EXPECT_NE(FindMessage(messages,
                      "OpenGL ES renderer unavailable (cannot load libqmv-missing-gles.so.1): drawing in software"),
              SIZE_MAX);
    EXPECT_NE(FindMessage(messages, "Init GSensor"), SIZE_MAX);  // start-up went on to its end
}

}  // namespace
