// The real program off screen: its log says whether the album-flip view draws with OpenGL
// ES (Mesa's llvmpipe here) or in software, and why.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "support/process.h"

using namespace qmv::test;
using namespace std::chrono_literals;

namespace {

class RendererAtStartUp : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(home.Path());
        environment = {{"QMV_DISPLAY", "offscreen"},     {"QMV_ROOT", root.Path()},
                       {"QMV_HOME", home.Path()},        {"QMV_CONFIG", config.Path()},
                       {"XDG_RUNTIME_DIR", runtime.Path()}, {"QMV_OEM", "Test Device"},
                       {"LIBGL_ALWAYS_SOFTWARE", "1"}};
    }

    // Starts the program, waits for the end of its start-up, closes it; its log messages.
    std::vector<std::string> RunOnce() {
        Child program = Spawn(QMV_BINARY, {}, environment);
        std::vector<std::string> messages;
        for (int i = 0; i < 400; ++i) {
            messages.clear();
            for (const auto& line : ReadUtf16Lines(home / "qmv.log")) messages.push_back(LogMessage(line));
            if (!messages.empty() && messages.back().rfind("Init GSensor", 0) == 0) break;
            std::this_thread::sleep_for(50ms);
        }
        RunToEnd(QMVCTL_BINARY, {"close"}, environment);
        EXPECT_EQ(WaitForExit(program, 20s), std::optional<int>(0));
        return messages;
    }

    static size_t IndexOf(const std::vector<std::string>& messages, const std::string& prefix) {
        for (size_t i = 0; i < messages.size(); ++i)
            if (messages[i].rfind(prefix, 0) == 0) return i;
        return SIZE_MAX;
    }

    TempFolder root, home, config, runtime;
    std::map<std::string, std::string> environment;
};

TEST_F(RendererAtStartUp, RunsOnMesaOffScreenIn565) {
    const auto messages = RunOnce();
    const size_t metrics = IndexOf(messages, "WM5.2 sysWidth=");
    const size_t renderer = IndexOf(messages, "OpenGL ES renderer: surfaceless 5-6-5 depth 16");
    ASSERT_NE(renderer, SIZE_MAX) << (IndexOf(messages, "OpenGL ES") != SIZE_MAX
                                          ? messages[IndexOf(messages, "OpenGL ES")]
                                          : std::string("no renderer line"));
    EXPECT_LT(metrics, renderer);
}

// A machine without the libraries: the test load fails, the program says so and goes on.
TEST_F(RendererAtStartUp, WithoutTheLibrariesSaysSoAndDrawsInSoftware) {
    environment["QMV_GLES_LIBRARY"] = "libqmv-missing-gles.so.1";
    const auto messages = RunOnce();
    EXPECT_NE(IndexOf(messages,
                      "OpenGL ES renderer unavailable (cannot load libqmv-missing-gles.so.1): drawing in software"),
              SIZE_MAX);
    EXPECT_NE(IndexOf(messages, "Init GSensor"), SIZE_MAX);  // start-up went on to its end
}

}  // namespace
