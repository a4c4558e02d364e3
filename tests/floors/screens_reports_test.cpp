// The now-playing screen asks for the track panel and the music list's frame through its
// listener; this program links the screens and the rooms below them, no list screen and no
// frame composition.
#include <gtest/gtest.h>

#include "graphics/display.h"
#include "graphics/screen_size.h"
#include "platform/clock.h"
#include "library/album_list.h"
#include "screens/album_flip.h"
#include "screens/gestures.h"
#include "screens/layout.h"
#include "screens/now_playing.h"
#include "screens/screen_mode.h"
#include "screens/scroll_views.h"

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

// The album-flip view asks for the shown album's track panel through what it was handed.
struct PanelRequests {
    static inline int count = 0;
    static inline int32_t lowest = -40;
    static inline graphics::Surface panel;
    static void Draw(library::AlbumEntry& entry) {
        ++count;
        EXPECT_EQ(library::FieldText(entry.folder), u"\\B");
        graphics::CreateBlankSurface(panel, 200, 300, 0x20, false);
    }
};

TEST_F(ScreensReports, TurningTheMiddleCoverOverAsksForTheShownAlbumsTrackPanel) {
    library::AlbumFolderList = {u"\\A", u"\\B", u"\\C"};
    library::AlbumCount = 3;
    library::BuildAlbumTable();
    screens::FlipPanelSource = {PanelRequests::Draw, &PanelRequests::panel, &PanelRequests::lowest};
    screens::EnterAlbumFlip(0);
    screens::AssignSlots(2);
    screens::TurnToPanel();
    EXPECT_EQ(PanelRequests::count, 1);
    EXPECT_TRUE(screens::FlipPanelShown);
    EXPECT_EQ(screens::FlipPanelLowest, -40);
    screens::LeaveAlbumFlip();
    screens::FlipPanelSource = {};
    screens::ResetAlbumFlip();
    library::ReleaseAlbumTable();
    library::AlbumFolderList.clear();
    library::AlbumCount = 0;
}

}  // namespace
}  // namespace qmv
