/*
 * Turns pen presses and releases on the folder browser (ScreenMode 0) and the music list
 * (ScreenMode 1) into row highlights, folder changes, library scans, playback and sliding
 * transitions. ListPenDown records what was pressed, and ListPenUp decides what the release means:
 * minimise corner, open question, bottom bar, then a tap on a row. Both screens scroll through the
 * one ListClipY, so switching lists has to replace it together with the scroll limits. A
 * transition captures the outgoing list before the data behind it is rebuilt, then slides the two
 * pictures across the screen.
 */
#include "library/list_screens.h"

#include <algorithm>
#include <cstdlib>

#include "config/log.h"
#include "config/settings.h"
#include "device/power.h"
#include "graphics/blit.h"
#include "graphics/canvas.h"
#include "graphics/display.h"
#include "library/album_list.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "playback/play_queue.h"
#include "playback/transport.h"
#include "screens/gestures.h"
#include "screens/layout.h"
#include "screens/now_playing.h"
#include "screens/screen_mode.h"
#include "screens/scroll_views.h"
#include "screens/status_bar.h"

namespace qmv::library {

namespace {

using screens::Units;

constexpr uint32_t CloseMessage = 16;
// A release sooner than this after the press is not taken as a tap.
constexpr uint32_t ShortestTapMs = 26;
// Wait before each slide step; the eight steps of SlideLists therefore take at least 120 ms.
constexpr uint32_t SlidePauseMs = 15;

// The folder browser as it looked before the tap that leaves it; SelectBrowseFolderAsRoot
// slides from it. Released after every tap.
graphics::Surface FolderSnapshot;
// Also false when the capture failed, so callers test it before sliding from FolderSnapshot.
bool FolderSnapshotTaken = false;

void ReleaseCaptures() {
    graphics::ReleaseSurface(FolderSnapshot, true);
    FolderSnapshotTaken = false;
}

void TakeFolderSnapshot() { FolderSnapshotTaken = CaptureFolderWindow(FolderSnapshot, ListClipY); }

void StopFrameTimer() { platform::KillTimer(platform::MainWindow, device::timer::Animation); }

// Called once another list has taken the screen, so that leftover scrolling motion or a bounce
// from the old list does not move the new one.
void ResetFling() {
    screens::StopKineticScrolling();
    screens::Bouncing[static_cast<size_t>(screens::ScrollViewId::MusicList)] = false;
}

// The music list as a full-screen picture: on white, at the current scroll offset.
bool CaptureMusicList(graphics::Surface& picture) {
    // This overwrites the shared canvas; each caller stops the frame timer first.
    graphics::ClearCanvas(0xFF);
    DrawMusicList(ListClipY);
    return graphics::CaptureCanvas(picture);
}

// One list slides out while the other slides in, W / 8 per step; towardsLeft: the
// incoming list comes from the right. The frame timer runs again afterwards.
void SlideLists(const graphics::Surface& outgoing, const graphics::Surface& incoming, bool towardsLeft) {
    const int W = screens::LayoutWidth();
    const int step = std::max(W / 8, 1);
    for (int s = 1; s <= 8; ++s) {
        platform::SleepMs(SlidePauseMs);
        // With W = 240 the step is 30: moving left, the first step puts the outgoing list at -30
        // and the incoming one at 210, and the eighth puts them at -240 and 0. The clamp to W
        // matters for widths below 8, where the step is held at 1 and the lists meet before the
        // eighth step.
        const int travelled = std::min(s * step, W);
        const int outX = towardsLeft ? -travelled : travelled;
        const int inX = towardsLeft ? W - travelled : travelled - W;
        graphics::ClearCanvas(0xFF);
        graphics::DrawSurface(outgoing, outX, 0, 0, 0, 0, 0, graphics::ModeCopy, 32);
        graphics::DrawSurface(incoming, inX, 0, 0, 0, 0, 0, graphics::ModeCopy, 32);
        graphics::Present(graphics::MainScreen);
        if (inX == 0) break;
    }
    platform::SetTimer(platform::MainWindow, device::timer::Animation, device::timer::AnimationMs);
}

// The incoming list is captured at offset 0, not at ListClipY, which may still belong to the
// outgoing list. Callers set ListClipY to 0 afterwards so that the live list matches the picture.
void SlideToFolderList(const graphics::Surface& outgoing, bool towardsLeft) {
    graphics::Surface incoming;
    if (!CaptureFolderWindow(incoming, 0)) return;
    SlideLists(outgoing, incoming, towardsLeft);
}

// The bottom bar and the question place their buttons in the same row with the same size, so a
// button is identified by its left edge alone.
bool InButton(int x, int y, int buttonX) {
    const int B = screens::Skin.bottomButtonWidth, Bh = screens::Skin.bottomButton.height;
    const int R = screens::Layout.buttonRowY;
    return RowRect{buttonX, R, buttonX + B, R + Bh}.Contains(x, y);
}

// The middle button reacts only once a track has been started; without its flag the release cannot
// open the now-playing screen.
void PressBottomBar(int x, int y) {
    const int W = screens::LayoutWidth(), B = screens::Skin.bottomButtonWidth;
    bool* pressed = screens::BottomButtonPressed;
    if (InButton(x, y, Units(10))) pressed[0] = true;
    else if (InButton(x, y, W - B - Units(10))) pressed[2] = true;
    else if (playback::TrackStarted && InButton(x, y, (W - B) / 2)) pressed[1] = true;
}

void BackFromMusicList() {
    screens::ScreenMode = 0;
    // TapFolderBrowser saved this folder before moving to the tapped one, so the browser returns
    // to the list the user came from.
    BrowseFolder = SavedBrowseFolder;
    StopFrameTimer();
    graphics::Surface outgoing;
    // Must come before ListClipY is reset below, since the picture is drawn at the music list's
    // own offset.
    const bool captured = CaptureMusicList(outgoing);
    BuildFolderList();
    if (captured) SlideToFolderList(outgoing, false);
    else platform::SetTimer(platform::MainWindow, device::timer::Animation, device::timer::AnimationMs);
    config::DebugLog(u"save ClipY %d", ListClipY);
    config::DebugLog(u"reset ClipY 1");
    ListClipY = 0;
}

void UpToParentFolder() {
    BrowseFolder = FolderPartOf(BrowseFolder);
    // BrowseFolder has already changed, but the rows have not been rebuilt yet, so this still
    // captures the folder being left.
    TakeFolderSnapshot();
    BuildFolderList();
    if (FolderSnapshotTaken) SlideToFolderList(FolderSnapshot, false);
    config::DebugLog(u"reset ClipY 2");
    ListClipY = 0;
}

// The outgoing list is captured first because it needs the current ListClipY, which is then
// replaced by the music list's saved offset. Coming from the folder browser, the old value would
// be an offset into a different list.
void GoToNowPlaying() {
    graphics::Surface outgoing, blank;
    bool captured = false;
    if (screens::ScreenMode == 1) {
        StopFrameTimer();
        captured = CaptureMusicList(outgoing);
    } else {
        captured = CaptureFolderWindow(outgoing, ListClipY);
    }
    if (captured) screens::SlideScreens(outgoing, blank, true, false, SlidePauseMs, true);
    screens::ScreenMode = 2;
    // The now-playing screen goes back to the music list, which scrolls within its own limits.
    ListClipY = SavedMusicClipY;
    ListClipLowest = MusicListLowest;
    HandScrollLimitsToIndicator(MusicListLowest, screens::LayoutHeight());
}

// A release on the bottom bar; true when it was one (the list below it is left alone).
bool ReleaseOnBottomBar(int x, int y) {
    if (!screens::BottomBarWanted || y < screens::Layout.bottomBarTop) return false;
    const int W = screens::LayoutWidth(), B = screens::Skin.bottomButtonWidth;
    bool pressed[3];
    // The flags are copied and cleared before anything acts on them. A button acts only if its
    // flag was set and the release is inside it too, so sliding off a button and lifting elsewhere
    // on the bar does nothing.
    std::copy(std::begin(screens::BottomButtonPressed), std::end(screens::BottomButtonPressed), pressed);
    std::fill(std::begin(screens::BottomButtonPressed), std::end(screens::BottomButtonPressed), false);
    if (pressed[0] && InButton(x, y, Units(10))) {
        if (screens::ScreenMode == 1) BackFromMusicList();
        else UpToParentFolder();
        ReleaseCaptures();
    } else if (pressed[1] && InButton(x, y, (W - B) / 2)) {
        GoToNowPlaying();
    } else if (pressed[2] && InButton(x, y, W - B - Units(10))) {
        screens::QuitQuestion = true;
    }
    return true;
}

// While the question is open it takes every release.
void ReleaseOnQuestion(int x, int y) {
    // Both flags are cleared whatever the outcome, so a release outside the buttons leaves the
    // question open with nothing pressed.
    const bool first = screens::QuestionButtonPressed[0], second = screens::QuestionButtonPressed[1];
    screens::QuestionButtonPressed[0] = screens::QuestionButtonPressed[1] = false;
    if (first && InButton(x, y, screens::Layout.firstQuestionX)) {
        platform::PostMessage(platform::MainWindow, CloseMessage);
    } else if (second && InButton(x, y, screens::Layout.secondQuestionX)) {
        screens::QuitQuestion = false;
    }
}

bool IsTap(int x, int y) {
    // The release may lie up to 10 units from the press in each direction, edges included.
    const int square = Units(10);
    return screens::TapCandidate && std::abs(x - screens::PressX) <= square && std::abs(y - screens::PressY) <= square &&
           platform::GetTickCount() - screens::PressTick >= ShortestTapMs;
}

void TapMusicList(int y) {
    if (y < MusicListTopFor(screens::ScaleShift) + ListClipY) return;
    const int32_t row = MusicRowAtTap(y, ListClipY, screens::ScaleShift);
    config::DebugLog(u"pressed music");
    if (row < 0 || row >= LibraryTrackCount) return;
    // The folder is stored only once a valid row is tapped; choosing a root in the browser does
    // not store it by itself.
    SaveLastFolder();
    TappedMusicRect = MusicRowRect(row, ListClipY, screens::ScaleShift, 0, screens::LayoutWidth());
    // The slide to the now-playing screen starts from the list as it is now.
    screens::TrackListShown = false;
    StopFrameTimer();
    graphics::ClearCanvas(0xFF);
    DrawMusicList(ListClipY);
    playback::StartQueueAt(row);
}

void TapFolderBrowser(int x, int y) {
    const int W = screens::LayoutWidth();
    if (y < ListClipY + Units(25)) return;
    // Must precede any change of BrowseFolder, as BackFromMusicList restores this value.
    SavedBrowseFolder = BrowseFolder;
    const int32_t row = FolderRowAtTap(y, ListClipY, screens::ScaleShift);
    if (row < 0 || row >= FolderRowCount) return;
    TakeFolderSnapshot();
    // Row 0 stands for the browsed folder itself, so BrowseFolder is used unchanged.
    if (row == 0) {
        SelectBrowseFolderAsRoot();
        return;
    }
    // The path is read from the current rows, which BuildFolderList then replaces. From there on
    // FolderRowCount describes the tapped folder, and a count above 1 means it has rows besides
    // its own row 0.
    BrowseFolder = FolderRowPath(row);
    BuildFolderList();
    if (x > W - Units(40) && FolderRowCount > 1) {
        // The arrow strip of a folder with subfolders: the browser goes into it.
        if (FolderSnapshotTaken) SlideToFolderList(FolderSnapshot, true);
        config::DebugLog(u"reset ClipY 3");
        ListClipY = 0;
        ResetFling();
    } else {
        SelectBrowseFolderAsRoot();
    }
}

}  // namespace

int32_t MusicListTopFor(int shift) { return Units(50, shift); }

// Gives -1 above the first row. The explicit test is needed because integer division rounds
// towards zero and would turn a small negative distance into row 0. Taking a unit as one pixel, y
// = 120 with clipY = -28 gives d = 98 and row 3. The result has no upper bound, so callers compare
// it with the track count.
int32_t MusicRowAtTap(int32_t y, int32_t clipY, int shift) {
    const int32_t d = y - MusicListTopFor(shift) - clipY;
    return d < 0 ? -1 : d / Units(28, shift);
}

int32_t FolderRowAtTap(int32_t y, int32_t clipY, int shift) {
    const int32_t d = y - Units(25, shift) - clipY;
    return d < 0 ? -1 : d / Units(28, shift);
}

// Snaps y down to the top of its row. Taking a unit as one pixel, y = 100 with clipY = 0 gives 80
// / 28 = 2, so the rectangle runs from 76 to 104. It expects y at or below the base line;
// ListPenDown ensures that by calling it only for a row of 0 or more.
RowRect PressedRowRect(int32_t y, int32_t clipY, int shift, int32_t x0, int32_t x1) {
    const int32_t h = Units(28, shift), base = Units(20, shift);
    const int32_t top = clipY + base + h * ((y - base - clipY) / h);
    return {x0, top, x1, top + h};
}

// Row 0 starts at 48 units, while MusicRowAtTap counts from 50, so the rectangle begins slightly
// above the band that selects the row.
RowRect MusicRowRect(int32_t row, int32_t clipY, int shift, int32_t x0, int32_t x1) {
    const int32_t h = Units(28, shift);
    const int32_t top = clipY + Units(48, shift) + h * row;
    return {x0, top, x1, top + h};
}

int32_t ListLowestFor(int32_t rows, int32_t rowHeight, int32_t height) {
    return screens::LowestScrollPosition(rows, rowHeight, height, 0);
}

// Expects lowest to be zero or negative, which keeps the scale below zero and the division
// defined. For height 320 and lowest -560 the scale is -640 and the indicator height is 102400 /
// 640 = 160. A longer list gives a shorter indicator.
void HandScrollLimitsToIndicator(int32_t lowest, int32_t height) {
    if (lowest == 0) {  // the list fits: no indicator, the scale keeps its last value
        screens::ScrollIndicatorHeight = 0;
        return;
    }
    screens::ScrollScale = lowest - (height >> 2);
    screens::ScrollIndicatorHeight = -(height * height / screens::ScrollScale);
}

int RescanLibrary() {
    LibraryTrackList.clear();
    platform::ShowWaitCursor(true);
    const int32_t count = ScanLibrary(MusicRoot);
    platform::ShowWaitCursor(false);
    MusicListLowest = ListLowestFor(count, screens::MusicRowHeight, screens::LayoutHeight());
    ListClipLowest = MusicListLowest;
    HandScrollLimitsToIndicator(MusicListLowest, screens::LayoutHeight());
    RenderMusicTitle();
    config::DebugLog(u"mY=%d bY=%d", MusicListLowest, screens::Layout.bottomBarTop);
    config::DebugLog(u"nBM=%d mc=%d", count, MusicListLowest);
    config::DebugLog(u"reset LastClipY");
    // Offsets from the previous library mean nothing for the new one, so both the live and the
    // saved offset return to the top.
    ListClipY = 0;
    SavedMusicClipY = 0;
    return count;
}

void SelectBrowseFolderAsRoot() {
    MusicRoot = BrowseFolder;
    screens::ScreenMode = 1;
    if (RescanLibrary() > 0) BuildDisplayList();
    else ClearDisplayList();
    StopFrameTimer();
    // TapFolderBrowser normally took the snapshot before changing the rows. One taken here shows
    // the browser at the top, because RescanLibrary has just reset ListClipY.
    if (!FolderSnapshotTaken) TakeFolderSnapshot();
    graphics::Surface incoming;
    const bool captured = CaptureMusicList(incoming);
    if (captured && FolderSnapshotTaken) SlideLists(FolderSnapshot, incoming, true);
    else platform::SetTimer(platform::MainWindow, device::timer::Animation, device::timer::AnimationMs);
    ResetFling();
    ReleaseCaptures();
}

void SaveLastFolder() {
    config::LastFolder = MusicRoot;
    config::SaveStringSetting(u"LastFolder", MusicRoot);
}

void DrawMusicList() { DrawMusicList(ListClipY); }
void DrawFolderList() { DrawFolderWindow(ListClipY); }

void DrawPressedRows() {
    // A press that has left its tap square no longer shows its row.
    if (!screens::TapCandidate) return;
    graphics::ColourValue black{graphics::FillColourKind, screens::PanelColour};
    auto fill = [&](const RowRect& r) {
        graphics::SetFillColour(&black);
        graphics::FillRectOriented(r.x0, r.y0, r.x1, r.y1, 15, graphics::MainScreen.viewOrientation, false);
    };
    // The mode is checked as well as the flag, so a rectangle recorded on one list is not painted
    // over the other.
    if (MusicRowPressed && screens::ScreenMode == 1) fill(PressedMusicRect);
    if (FolderRowPressed && screens::ScreenMode == 0) fill(PressedFolderRect);
}

void ListPenDown(int x, int y) {
    const int k = Units(1), W = screens::LayoutWidth(), H = screens::LayoutHeight();
    const int B = screens::Skin.bottomButtonWidth, R = screens::Layout.buttonRowY;
    MusicRowPressed = FolderRowPressed = false;
    if (screens::QuitQuestion) {
        bool* pressed = screens::QuestionButtonPressed;
        pressed[0] = pressed[1] = false;
        if (InButton(x, y, 30 * k)) pressed[0] = true;
        else if (InButton(x, y, W - 30 * k - B)) pressed[1] = true;
        return;
    }
    // From the button row down, a press belongs to the bar and starts no touch gesture.
    if (y >= R) {
        PressBottomBar(x, y);
        return;
    }
    if (screens::ScreenMode == 0) {
        if (!RowRect{0, 16 * k, W, H - 50 * k}.Contains(x, y)) return;
        screens::BeginTouchGesture(x, y);
        const int32_t row = FolderRowAtTap(y, ListClipY, screens::ScaleShift);
        // A press in the right-hand 40 units still starts a gesture but highlights no row;
        // TapFolderBrowser treats that strip as the way into subfolders.
        if (row >= 0 && row < FolderRowCount && x < W - 40 * k) {
            FolderRowPressed = true;
            PressedFolderRect = PressedRowRect(y, ListClipY, screens::ScaleShift, 5 * k,
                                               W - 8 * k - screens::Skin.subfolderMarker.width);
        }
        return;
    }
    if (!RowRect{0, 56 * k, W, H - 50 * k}.Contains(x, y)) return;
    screens::BeginTouchGesture(x, y);
    const int32_t row = MusicRowAtTap(y, ListClipY, screens::ScaleShift);
    if (row >= 0 && row < LibraryTrackCount) {
        MusicRowPressed = true;
        PressedMusicRect = MusicRowRect(row, ListClipY, screens::ScaleShift, 0, W);
    }
}

void ListPenUp(int x, int y) {
    const int W = screens::LayoutWidth();
    MusicRowPressed = FolderRowPressed = false;
    // The minimise corner is tested first, so it works even while the question is open.
    if (y < Units(15) && x > W - Units(25)) {
        platform::MinimiseWindow(platform::MainWindow);
        return;
    }
    if (screens::QuitQuestion) {
        ReleaseOnQuestion(x, y);
        return;
    }
    if (ReleaseOnBottomBar(x, y)) return;
    if (!IsTap(x, y)) return;
    if (screens::ScreenMode == 1) TapMusicList(y);
    else if (screens::ScreenMode == 0) TapFolderBrowser(x, y);
    ReleaseCaptures();
}

// Clears view state and drawn surfaces but leaves the folder paths, the track list and ScreenMode
// as they are.
void ResetListScreens() {
    ListClipY = ListClipLowest = 0;
    SavedMusicClipY = MusicListLowest = FolderListLowest = 0;
    FolderRowCount = 0;
    MusicRowPressed = FolderRowPressed = false;
    PressedMusicRect = PressedFolderRect = TappedMusicRect = {};
    graphics::ReleaseSurface(FolderListSurface, true);
    graphics::ReleaseSurface(MusicTitleSurface, true);
    for (graphics::Surface& slot : RowCacheSlots) graphics::ReleaseSurface(slot, true);
    RowCacheFirstSlot = 0;
    // The slots were just released, so the cache must no longer count as filled.
    RowCache.filled = false;
    screens::QuitQuestion = false;
    std::fill(std::begin(screens::BottomButtonPressed), std::end(screens::BottomButtonPressed), false);
    screens::QuestionButtonPressed[0] = screens::QuestionButtonPressed[1] = false;
    ReleaseCaptures();
}

}  // namespace qmv::library
