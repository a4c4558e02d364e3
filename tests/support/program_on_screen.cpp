/*
 * Taps on the program's window by running xdotool.
 */
#include "support/program_on_screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qmv::test {

int ProgramOnScreen::Xdo(const std::vector<std::string>& args) const {
    return RunToEnd(server_.xdotool, args, environment);
}

void ProgramOnScreen::TapOnScreen(int x, int y, const std::string& hold) const {
    // One xdotool run does all the steps, so starting another process cannot lengthen the hold.
    ASSERT_EQ(Xdo({"mousemove", X(x), Y(y), "mousedown", "1", "sleep", hold, "mouseup", "1"}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

}  // namespace qmv::test
