// The now-playing screen asks for the track panel and the music list's frame through its
// listener; this program links the screens and the rooms below them, no list screen and no
// frame composition.
#include <gtest/gtest.h>

#include "graphics/display.h"
#include "graphics/screen_size.h"
#include "platform/clock.h"
#include "screens/gestures.h"
#include "screens/layout.h"
#include "screens/now_playing.h"
#include "screens/screen_mode.h"

namespace qmv {
namespace {

class RecordingNowPlaying final : public screens::NowPlayingListener {
public:
    void AlbumTrackPanelNeeded() override {
        ++panels;
        modeAtPanel = screens::ScreenMode;
    }
    void MusicListFrameNeeded() override {
        ++frames;
        modeAtFrame = screens::ScreenMode;
    }
    int panels = 0, frames = 0;
    int modeAtPanel = -1, modeAtFrame = -1;
};

class ScreensReports : public testing::Test {
protected:
    void SetUp() override {
        platform::SetTickSource([this] { return now_; });
        ASSERT_TRUE(graphics::AllocateBackBuffer(graphics::MainScreen, 480, 800));
        graphics::SetView(graphics::MainScreen, 0);
        graphics::ScreenWidth = 480;
        graphics::ScreenHeight = 800;
        screens::ResetNowPlaying();
        screens::ComputeStartupValues(480, 800);
        screens::ComputeLayouts();
        screens::ScreenMode = 2;
        screens::NowPlayingEvents = &listener_;
    }
    void TearDown() override {
        screens::NowPlayingEvents = nullptr;
        screens::ResetNowPlaying();
        screens::ScreenMode = 1;
        graphics::CloseDisplay(graphics::MainScreen);
        graphics::ScreenWidth = graphics::ScreenHeight = 0;
        platform::SetTickSource(nullptr);
    }
    // A tap as the input code hands it to the screen: the press point kept, 40 ms held.
    void Tap(int x, int y) {
        screens::StartMotion(x, y);
        screens::TapCandidate = true;
        screens::NowPlayingPenDown(x, y);
        now_ += 40;
        screens::NowPlayingPenUp(x, y);
        screens::TapCandidate = false;
    }
    uint32_t now_ = 1000;
    RecordingNowPlaying listener_;
};

TEST_F(ScreensReports, TurningUpAStaleTrackListAsksForItsPanelOnce) {
    screens::AlbumTrackPanelStale = true;
    // The right corner, below the top-right edge that hides the program.
    Tap(480 - 10, graphics::Units(10) + 20);
    EXPECT_TRUE(screens::TrackListShown);
    EXPECT_EQ(listener_.panels, 1);
    EXPECT_EQ(listener_.modeAtPanel, 2);
    Tap(480 - 10, graphics::Units(10) + 20);  // back to the cover: nothing to draw
    Tap(480 - 10, graphics::Units(10) + 20);  // up again, the panel still fresh
    EXPECT_EQ(listener_.panels, 1);
    EXPECT_EQ(listener_.frames, 0);
}

TEST_F(ScreensReports, TheSlideToTheMusicListAsksForTheListsFrame) {
    Tap(10, graphics::Units(10));
    EXPECT_EQ(listener_.frames, 1);
    EXPECT_EQ(listener_.modeAtFrame, 1) << "the frame is composed as the music list's";
    EXPECT_EQ(screens::ScreenMode, 1);
    EXPECT_EQ(listener_.panels, 0);
}

}  // namespace
}  // namespace qmv
