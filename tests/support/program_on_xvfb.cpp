/*
 * Sends taps to the program's window through xdotool.
 */
#include "support/program_on_xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qmv::test {

int ProgramOnXvfb::Xdo(const std::vector<std::string>& args) const {
    return RunToEnd(server_.xdotool, args, environment);
}

void ProgramOnXvfb::TapOnScreen(int x, int y, const std::string& hold) const {
    // The hold is slept inside the single xdotool run, so process start-up does not add to it.
    ASSERT_EQ(Xdo({"mousemove", X(x), Y(y), "mousedown", "1", "sleep", hold, "mouseup", "1"}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

}  // namespace qmv::test
