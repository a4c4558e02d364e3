// The album-flip view on the off-screen 480 x 800 back buffer with the build's skin: a
// library of albums whose folders hold a solid-colour folder.jpg each, the first album
// playing through the recording player, and the view entered as the double tap enters it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/main_window.h"
#include "screens/scroll_views.h"
#include "graphics/blit.h"
#include "graphics/canvas.h"
#include "graphics/warp.h"
#include "library/album_list.h"
#include "library/album_loading.h"
#include "library/cover_worker.h"
#include "library/track_panels.h"
#include "playback/play_queue.h"
#include "screens/album_flip.h"
#include "screens/layout.h"
#include "screens/now_playing.h"
#include "screens/status_bar.h"
#include "unit/library/album_fixture.h"
#include "unit/screens/screens_fixture.h"

namespace qmv::test {

// Solid colours of the albums' covers, one per album.
struct CoverColour {
    uint8_t r, g, b;
};
inline const CoverColour AlbumColours[] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {200, 200, 40},
                                           {200, 40, 200}, {40, 200, 200}, {120, 120, 120}, {250, 140, 20}};

class AlbumFlipTest : public NowPlayingTest {
protected:
    void SetUp() override {
        NowPlayingTest::SetUp();
        screens::ResetAlbumFlip();
        library::ResetFlipTrackPanel();  // an earlier test's panel had the same folder names
        screens::FlipPanelSource = {library::DrawFlipTrackPanel, &library::FlipTrackPanel, &library::FlipPanelLowest};
        library::CoverWorkerAbort = false;
    }
    void TearDown() override {
        screens::RendererAvailable = false;
        screens::ResetAlbumFlip();
        app::DrawOrientation = 0;
        library::AlbumFlipCallbacks = {};
        NowPlayingTest::TearDown();
    }

    static std::string AlbumName(int i) { return "Album " + std::string(1, char('A' + i)); }

    // `albums` albums of `tracks` tracks each under \Music, each with its folder.jpg; the
    // queue built and the first track playing.
    void MakeAlbums(int albums, int tracks = 3) {
        for (int a = 0; a < albums; ++a) {
            const CoverColour c = AlbumColours[a % std::size(AlbumColours)];
            const Bytes jpeg = EncodeJpeg(160, 160, c.r, c.g, c.b);
            const std::string folder = Host("Music/" + AlbumName(a));
            std::filesystem::create_directories(folder);
            std::ofstream(folder + "/folder.jpg", std::ios::binary)
                .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
            for (int t = 1; t <= tracks; ++t) MakeFile("Music/" + AlbumName(a) + "/0" + std::to_string(t) + " Song.mp3");
        }
        ScanMusic();
        playback::StartQueueAt(0);
        app::ScreenMode = 2;
    }

    // The double tap's entry, the two neighbour ticks run.
    void Enter(int orientation = 0) {
        screens::EnterAlbumFlip(orientation);
        ASSERT_EQ(app::ScreenMode, screens::AlbumFlipScreen);
        screens::OnNeighbourTimer();
        screens::OnNeighbourTimer();
    }

    // What a tick of the animation does before its kinetic step: the row's rules, then the frame.
    static void Frame() {
        screens::StepAlbumFlip();
        app::ComposeFrame(false);
    }

    static const library::AlbumEntry& Entry(int32_t record) { return library::AlbumTable[record]; }
    static std::u16string PlayingPath() {
        return library::CurrentQueueEntry ? library::CurrentQueueEntry->path : std::u16string();
    }
};

}  // namespace qmv::test
