/*
 * Runs the landscape row of album covers: opening and closing it, dragging and stepping between
 * albums, turning the middle cover over to a track panel, and acting on taps. AssignSlots derives
 * seven slots around the shown record, and the drawing code reads them through SlotRecord, so a
 * step is an animation followed by a fresh AssignSlots. EnterAlbumFlip readies the middle cover
 * and leaves the neighbours to two ticks of OnNeighbourTimer, before which steps are refused.
 * StepAlbumFlip turns the drag offset into steps through DecideOffset. The software paths present
 * their own frames in blocking loops, and also stand in when a renderer animation returns false.
 */
#include "screens/album_flip.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "config/log.h"
#include "device/power.h"
#include "graphics/blit.h"
#include "graphics/canvas.h"
#include "graphics/display.h"
#include "graphics/fade.h"
#include "graphics/rotate.h"
#include "graphics/scale.h"
#include "graphics/screen_size.h"
#include "library/album_art.h"
#include "library/album_list.h"
#include "library/album_loading.h"
#include "library/cover_worker.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "playback/play_queue.h"
#include "playback/transport.h"
#include "screens/album_flip_parts.h"
#include "screens/frame_key.h"
#include "screens/gestures.h"
#include "screens/layout.h"
#include "screens/now_playing.h"
#include "screens/screen_mode.h"
#include "screens/scroll_views.h"
#include "screens/status_bar.h"

namespace qmv::screens {

using flip::Record;
using flip::FlipPanel;

namespace {

constexpr uint32_t NeighbourTimerMs = 51;
constexpr uint32_t StepFrameMs = 33;
constexpr uint32_t TurnFrameMs = 10;
constexpr uint32_t DoubleTapMs = 500;

bool OpenGl() { return RendererAvailable; }
int Width() { return LayoutWidth(); }
int Height() { return LayoutHeight(); }

// Step, FinishStep and the two changes of view call this before they present frames of their own,
// so that no timer tick composes the row in the middle of them.
void StopFrameTimer() { platform::KillTimer(platform::MainWindow, device::timer::Animation); }
// Every animation ends by restarting the timer; the frames it presented itself make the
// next tick compose the row again.
void StartFrameTimer() {
    platform::SetTimer(platform::MainWindow, device::timer::Animation, device::timer::AnimationMs);
}

// Records count from 1 while CurrentAlbumIndex counts from 0: index 4 is record 5, and index -1
// gives 0, the number of an empty slot.
int32_t PlayingRecord() { return library::CurrentAlbumIndex + 1; }

// Frames of a step or a settle are at least 33 ms apart.
struct PacedPresent {
    uint32_t last = 0;
    bool first = true;
    void operator()() {
        // The first frame goes out without a wait. After it, a frame drawn in 20 ms sleeps 13
        // more, and one that took 33 ms or longer is presented at once. The unsigned difference
        // stays right when the tick count wraps.
        if (!first) {
            const uint32_t spent = platform::GetTickCount() - last;
            if (spent < StepFrameMs) platform::SleepMs(StepFrameMs - spent);
        }
        first = false;
        graphics::Present(graphics::MainScreen);
        last = platform::GetTickCount();
    }
};

// What every frame of the view carries over the row.
void DrawOverRow() {
    DrawStatusBar();
    DrawAlbumFlipButtons();
}

// The library's hooks for records it readies for the view.
bool BuildViewForRecord(library::AlbumEntry& entry) {
    if (OpenGl()) return true;  // the renderer draws the cover itself
    if (!library::AlbumTable) return false;
    // The record number is the entry's distance from the start of the table, so the entry must be
    // an element of AlbumTable and not a copy.
    const int32_t record = static_cast<int32_t>(&entry - &library::AlbumTable[0]);
    // A record in a side slot gets the fully turned view, warp step 4, facing by its side of the
    // middle. The middle record, and one outside the seven slots, falls through to the plain view
    // below.
    for (int p = -3; p <= 3; ++p) {
        if (SlotRecord(p) != record || p == 0) continue;
        return BuildSideView(record, 4, p < 0);
    }
    return flip::BuildPlainView(record, flip::SideFill, flip::ShapeKind::Plain);
}
int32_t Baseline() { return Height() - TopPanelHeight; }

void InstallLibraryHooks() {
    library::AlbumFlipCallbacks.renderShownLabel = RenderAlbumFlipLabels;
    library::AlbumFlipCallbacks.buildView = BuildViewForRecord;
    library::AlbumFlipCallbacks.baseline = Baseline;
    AlbumFlipFrameKey = flip::AddFrameKey;
}

// Readies record `record` at position p of the row: loaded, its view built, at its place.
void PrepareAt(int position) {
    const int32_t record = SlotRecord(position);
    // Slots beyond either end of the library hold 0, so there is nothing to ready there.
    if (record <= 0) return;
    library::PrepareAlbumEntry(record);
    if (OpenGl()) return;
    library::AlbumEntry* entry = Record(record);
    if (!entry) return;
    entry->x = RowPlaceX(record, position);
    entry->y = RowY(record);
}

// Drops the press, the kinetic motion and the drag offset together, so that a gesture begun before
// a change of view does not go on moving the row after it.
void ClearTouch() {
    PointerDown = false;
    TouchGesture = false;
    TapCandidate = false;
    StopKineticScrolling();
    FlipDragOffset = 0.0f;
}

// --- The quarter turns between the now-playing screen and the landscape view ---

// Six frames of the picture turning by a quarter and changing from one size to the other,
// centred on black, with the status bar and the now-playing overlay.
void SoftwareQuarterTurn(const graphics::Surface& picture, int fromSize, int toSize, bool turnA) {
    if (!graphics::HasPixels(picture) || fromSize <= 0 || toSize <= 0) return;
    graphics::Surface sized, turned;
    const double start = std::max(picture.width, picture.height);
    // One frame's change is a fifth of the whole difference, and both branches come to the same
    // formula. A 200 pixel picture going from size 200 to 300 grows by 0.5 * 200 * 0.2 = 20 a
    // frame; a 300 pixel one going from 300 to 200 loses 20.
    const double change = toSize >= fromSize ? (static_cast<double>(toSize) / fromSize - 1.0) * start * 0.2
                                             : (1.0 - static_cast<double>(toSize) / fromSize) * -start * 0.2;
    double width = picture.width, height = picture.height;
    for (int i = 1; i <= 6; ++i) {
        width += change;
        height += change;
        // Both sides change by an amount taken from the longer one, so the shorter side of a
        // narrow picture could shrink to zero or below; the limit keeps the scaling valid.
        const int w = std::max(1, static_cast<int>(width)), h = std::max(1, static_cast<int>(height));
        // One way the angles run 15, 30 up to 90; the other way 345, 330 down to 270.
        const double angle = turnA ? 15.0 * i : 360.0 - 15.0 * i;
        graphics::ClearCanvas(0);
        // If scaling or rotating fails, the frame keeps its black ground, and the bar and overlay
        // are still drawn.
        if (graphics::ScaleSurface(sized, picture, w, h, false) && graphics::RotateSurface(turned, sized, angle, 0))
            graphics::DrawSurface(turned, (Width() - turned.width) / 2, (Height() - turned.height) / 2, 0, 0, 0, 0,
                                  graphics::ModeCopy, graphics::OpaqueLevel);
        DrawStatusBar();
        DrawPlayerOverlay(0);
        graphics::Present(graphics::MainScreen);
        platform::SleepMs(TurnFrameMs);
    }
}

void QuarterTurn(const graphics::Surface& picture, int fromSize, int toSize, float widthRatio, float heightRatio,
                 bool turnA) {
    if (OpenGl()) flip::QuarterTurnWithRenderer(picture, fromSize, toSize, widthRatio, heightRatio, turnA);
    else SoftwareQuarterTurn(picture, fromSize, toSize, turnA);
}

// --- Steps of the software row ---

// Moves x a fifth of the way from where it started to where it ends, per frame.
int Towards(int from, int to, int frame) { return from + (to - from) * (frame + 1) / 5; }

// Plays five frames in which the shown cover warps from flat (0) to side (4) while the incoming
// one, in a slow step, unwarps from 4 to 0. The slots still describe the row before the step
// throughout; Step assigns the new ones afterwards.
void SoftwareStep(int direction, bool fast) {
    const int sign = direction;  // +1: the row moves left (next album)
    const int32_t shown = SlotRecord(0), incoming = SlotRecord(sign);
    const int32_t farIn = SlotRecord(3 * sign);
    library::AlbumEntry* middle = Record(shown);
    library::AlbumEntry* next = Record(incoming);
    // Without both records there is no animation, yet Step still moves the slots on.
    if (!middle || !next) return;
    // The album that comes in from the far end waits one F beyond the outer place.
    if (library::AlbumEntry* far = Record(farIn); far && farIn > 0) {
        flip::EnsureSideView(farIn, 4, sign < 0);
        far->x = RowPlaceX(farIn, 3 * sign);
        far->y = RowY(farIn);
    }
    // The last argument says whether the cover is warped for the left side. Going to the next
    // album, the shown cover leaves to the left and the incoming one arrives from the right, so
    // the two calls use opposite tests.
    BuildSideView(shown, 0, sign > 0);
    const int F = FlipCentreOffset;
    const int middleFrom = middle->x, nextFrom = next->x;
    // Where the two moving records end: the shown one on the side it leaves by, the
    // neighbour in the middle.
    const int coverWidth = flip::CoverOf(shown).width;
    // The division comes first, so a width of 325 gives 325 - 32 * 5 = 165. The side cover is then
    // centred in a band F wide at the left or right edge: with F 240, side width 160 and a screen
    // 800 wide, middleTo is 40 or 600.
    const int sideWidth = coverWidth - (coverWidth / 10) * 5;
    const int middleTo = sign > 0 ? (F - sideWidth) / 2 : (F - sideWidth) / 2 + Width() - F;
    const int nextTo = (Width() - flip::CoverOf(incoming).width) / 2;
    int others[4] = {SlotRecord(-2 * sign), SlotRecord(-sign), SlotRecord(2 * sign), SlotRecord(3 * sign)};
    int othersFrom[4] = {};
    // The starting places are kept because each frame computes its position from them; moving from
    // the previous frame's place would add up rounding.
    for (int i = 0; i < 4; ++i)
        if (library::AlbumEntry* e = Record(others[i]); e && others[i] > 0) othersFrom[i] = e->x;

    PacedPresent present;
    for (int i = 0; i <= 4; ++i) {
        // Frame 0 shows the shown cover flat, as built above, and the incoming one in the side
        // view it already has, so rebuilding starts with frame 1.
        if (i >= 1) {
            BuildSideView(shown, i, sign > 0);
            if (!fast) BuildSideView(incoming, 4 - i, sign < 0);
        }
        if (i <= 3) {
            middle->x = Towards(middleFrom, middleTo, i);
            next->x = Towards(nextFrom, nextTo, i);
            // The other covers slide F / 8 a frame over the four moving frames, half an F in all:
            // with F 240, that is 30 a frame and 120 at the end.
            for (int j = 0; j < 4; ++j)
                if (library::AlbumEntry* e = Record(others[j]); e && others[j] > 0)
                    e->x = othersFrom[j] - sign * (F / 8) * (i + 1);
        } else {
            middle->x = middleTo;
        }
        // A fast step presents two of the five frames, but the places and warps of the skipped
        // ones are still worked out, so the covers end where a slow step leaves them.
        if (fast && i != 2 && i != 3) continue;
        graphics::ClearCanvas(0);
        // Later entries are drawn over earlier ones: the outer covers come first and the incoming
        // cover last, so it passes in front of the one that leaves.
        const int order[6] = {-2 * sign, 3 * sign, 2 * sign, -sign, 0, sign};
        for (int p : order) {
            const int32_t r = SlotRecord(p);
            if (library::AlbumEntry* e = Record(r); e && r > 0) flip::DrawView(r, e->x, true);
        }
        DrawOverRow();
        present();
    }
    // A fast step leaves the incoming cover without its finished flat view. TurnToCurrentAlbum,
    // which chains fast steps, calls FinishStep at the end to build it.
    if (!fast) FinishMiddleView(incoming);
}

// The software settle: the middle cover turns flat through warp steps 3, 2, 1, 0.
void SoftwareSettle(int direction) {
    const int32_t shown = SlotRecord(0);
    library::AlbumEntry* middle = Record(shown);
    if (!middle || shown <= 0) return;
    flip::ArrangeRow();
    PacedPresent present;
    for (int step = 3; step >= 0; --step) {
        BuildSideView(shown, step, direction == SteppedNext);
        // The view's width changes with the warp step, so the cover is centred again for each one.
        middle->x = (Width() - middle->view.width) / 2;
        graphics::ClearCanvas(0);
        for (int p : {-2, 2, -1, 1}) {
            const int32_t r = SlotRecord(p);
            if (library::AlbumEntry* e = Record(r); e && r > 0) flip::DrawView(r, e->x, true);
        }
        flip::DrawView(shown, middle->x, true);
        DrawOverRow();
        present();
    }
    FinishMiddleView(shown);
}

bool CanStep(int direction) {
    // Until OnNeighbourTimer has readied both pairs of neighbours, steps are refused in either
    // direction, since the covers a step moves may not have views or places yet.
    if (AlbumFlip.neighbourSteps < 2) return false;
    if (direction > 0) return AlbumFlip.shown < library::AlbumCount;
    return AlbumFlip.shown > 1;
}

void Step(int direction, bool fast) {
    // A refused step still tidies up: a direction left pending is settled, and otherwise the
    // software row rebuilds the middle cover flat if its viewFlag is set.
    if (!CanStep(direction)) {
        if (AlbumFlip.stepDirection != NoStep) {
            FinishStep();
        } else if (!OpenGl()) {
            const int32_t shown = SlotRecord(0);
            if (library::AlbumEntry* e = Record(shown); e && e->viewFlag != 0) BuildSideView(shown, 0, true);
        }
        return;
    }
    StopFrameTimer();
    FlipPanelShown = false;
    AlbumFlip.stepping = true;
    // When the renderer declines the step, the software animation plays instead, so the slots move
    // on either way.
    if (!OpenGl() || !flip::StepWithRenderer(direction, fast)) SoftwareStep(direction, fast);
    AlbumFlip.stepping = false;
    // The slots change after the animation, which reads the old ones, and before the labels, which
    // belong to the new middle album.
    AssignSlots(AlbumFlip.shown + direction);
    RenderAlbumFlipLabels();
    StartFrameTimer();
}

// The record whose queue entry is `path`: its index, or -1.
int32_t QueueIndexOf(std::u16string_view path) {
    int32_t i = 0;
    for (const library::PlayQueueEntry& entry : library::PlayQueue) {
        // The sizes are compared first because std::equal is given no end for `path` and would
        // read past a shorter one. Case is ignored for A to Z alone: "A.mp3" matches "a.mp3", but
        // accented capitals differ from their small letters. The first of several equal entries
        // wins.
        if (entry.path.size() == path.size() &&
            std::equal(entry.path.begin(), entry.path.end(), path.begin(), [](char16_t a, char16_t b) {
                auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
                return lower(a) == lower(b);
            }))
            return i;
        ++i;
    }
    return -1;
}

// A tap on a row of the panel: that track plays.
void PlayPanelRow(int row) {
    // For the playing album the row number is enough. For another album, the row is looked up in
    // FlipTrackList and its path then sought in the play queue; a path not found there is logged
    // and playback stays as it is.
    if (AlbumFlip.shown == PlayingRecord()) {
        playback::JumpToAlbumTrack(row);
        return;
    }
    if (row < 0 || static_cast<size_t>(row) >= library::FlipTrackList.size()) return;
    const std::u16string& path = *std::next(library::FlipTrackList.begin(), row);
    const int32_t index = QueueIndexOf(path);
    if (index < 0) {
        config::DebugLog(u"AF track not queued: %s", path);
        return;
    }
    playback::PlayQueueEntryAt(index);
}

int PanelLeft() { return (Width() - FlipPanel().width) / 2; }
int PanelTrackCount() {
    const int row = MusicRowHeight;
    if (row <= 0) return 0;
    // The first two row heights of the panel hold no tracks: a panel 600 high with rows of 50 has
    // room for 12 - 2 = 10. A panel shorter than that gives 0.
    return std::max(0, FlipPanel().height / row - 2);
}
Rect PanelRowRect(int row) {
    const int k = Units(1), h = MusicRowHeight;
    // Rows lie 6 units higher than the panel's own offset suggests, and the touch code adds the
    // same 6 units before dividing. With a unit of 1, rows of 40 and FlipPanelY 0, row 0 starts at
    // 90 and row 1 at 130. The figures here and in the pen handlers have to change together.
    const int top = FlipPanelY + 16 * k - 6 * k + h * (row + 2);
    return {PanelLeft(), top, PanelLeft() + FlipPanel().width, top + h};
}

Rect MiddleCoverRect() {
    const library::AlbumEntry* middle = Record(AlbumFlip.shown);
    const int x = middle ? middle->x : Width() / 2;
    const int y = middle ? middle->y : 0;
    // The right edge mirrors the left, which fits a centred cover, and the area runs down to the
    // bottom of the screen. Without an entry both edges meet at the centre.
    return {x, y, Width() - x, Height()};
}

// The information button's touch area uses this height as well, so both areas follow the play or
// pause picture now in use.
int ButtonY() { return Height() - 6 * Units(1) - (playback::PlaybackPaused ? Skin.flipPlay : Skin.flipPause).height; }
int InfoX() { return Width() - 6 * Units(1) - Skin.flipInfo.width; }

void HideProgram() {
    graphics::FadeOut(Units(3));
    graphics::SuspendDisplay(graphics::MainScreen);
    platform::MinimiseWindow(platform::MainWindow);
}

}  // namespace

// --- Operations ---

void AssignSlots(int32_t record) {
    const int32_t count = library::AlbumCount;
    // An empty library is handled before std::clamp, which needs its upper limit not below its
    // lower one. With 10 albums and record 2 the slots become 0, 0, 1, 2, 3, 4, 5, where 0 marks
    // an empty place.
    const int32_t shown = count < 1 ? 0 : std::clamp(record, 1, count);
    AlbumFlip.shown = shown;
    AlbumFlip.slots[3] = shown;
    for (int p = 1; p <= 3; ++p) {
        AlbumFlip.slots[3 - p] = shown > p ? shown - p : 0;
        AlbumFlip.slots[3 + p] = shown > 0 && shown + p <= count ? shown + p : 0;
    }
    library::ShownAlbumRecord = shown;
    FlipShownAlbum = shown;
}

void EnterAlbumFlip(int orientation) {
    // Orientations 1 and 4 are the two landscape ones; for other values the view opens unturned
    // and without the quarter turn.
    if (orientation != 1 && orientation != 4) orientation = 0;
    InstallLibraryHooks();
    // 1. The transition's frames are drawn here, not by the timer.
    StopFrameTimer();
    StatusBarWanted = 0;
    OverlayShown = false;
    ClearTouch();
    FlipPanelShown = false;
    AlbumFlip.playPressed = AlbumFlip.infoPressed = false;
    AlbumFlip.pressedRow = -1;
    flip::ForgetShapes();

    // 2. The playing album in the middle.
    library::FindCurrentAlbumIndex();
    // With no current album the record would be 0, and AssignSlots raises it to 1, so the first
    // album is shown.
    AssignSlots(library::CurrentAlbumIndex + 1);
    library::AlbumEntry* middle = Record(AlbumFlip.shown);
    // The middle album is loaded here and now, without waiting for the worker, because its flat
    // view is built in the next step.
    if (middle && AlbumFlip.shown > 0 && middle->state.load() == library::AlbumNotLoaded) library::LoadAlbumEntry(*middle);

    // 3. Its flat view.
    if (!OpenGl() && middle) flip::BuildPlainView(AlbumFlip.shown, flip::SideFill, flip::ShapeKind::Plain);

    // 4. The quarter turn from the now-playing cover.
    AlbumFlip.sceneAngle = orientation == 4 ? 90 : orientation == 1 ? 270 : 0;
    if (orientation != 0) {
        const graphics::Surface& cover = library::CoverFound ? library::NowPlayingCover : Skin.defaultCover;
        QuarterTurn(cover, NowPlayingCoverSize, CoverSize, 1.0f, 1.0f, orientation == 4);
    }

    // 5. The drawing view turned.
    AlbumFlip.viewOrientation = orientation;
    graphics::DrawOrientation = orientation;
    graphics::SetView(graphics::MainScreen, orientation);
    // Width and Height come from the layout, so this pass must follow the change of orientation
    // and precede the row's places below, which are computed from them.
    LayoutPass();

    // 6. The row's places.
    if (OpenGl()) {
        flip::ForgetTextures();
    } else if (middle) {
        middle->x = (Width() - middle->view.width) / 2;
        middle->y = RowY(AlbumFlip.shown);
    }

    // 7. Running.
    FlipPanelY = 0;
    AlbumFlip.neighbourSteps = 0;
    AlbumFlip.stepDirection = NoStep;
    AlbumFlip.outerMoved[0] = AlbumFlip.outerMoved[1] = false;
    AlbumFlip.overlayOpacity = 0;
    // OnNeighbourTimer stops its own timer unless both this flag and ScreenMode say that the view
    // is open, so both must be set before its first tick is handled.
    AlbumFlip.active = true;
    flip::DrawnOffset = 0.0f;
    RenderAlbumFlipLabels();
    LeaveAlbumFlipAction = LeaveAlbumFlip;
    StartFrameTimer();
    platform::SetTimer(platform::MainWindow, NeighbourTimer, NeighbourTimerMs);
    ScreenMode = AlbumFlipScreen;
    StatusBarWanted = 1;
    config::DebugLog(u"AF enter %d %d", orientation, AlbumFlip.shown);
}

void LeaveAlbumFlip() {
    if (ScreenMode != AlbumFlipScreen) return;
    StopFrameTimer();
    platform::KillTimer(platform::MainWindow, NeighbourTimer);
    library::CoverWorkerAbort = true;
    StatusBarWanted = 0;
    // The turn and its direction need the orientation, which is reset further down, so a copy is
    // taken first.
    const int orientation = AlbumFlip.viewOrientation;
    if (orientation == 1 || orientation == 4) {
        const library::AlbumEntry* middle = Record(AlbumFlip.shown);
        const graphics::Surface& cover = middle && AlbumFlip.shown > 0 ? flip::CoverOf(AlbumFlip.shown) : Skin.defaultCover;
        // The test is the reverse of the one in EnterAlbumFlip: a view opened with orientation 4
        // turned one way and now turns back the other.
        QuarterTurn(cover, CoverSize, NowPlayingCoverSize, middle ? middle->widthRatio : 1.0f,
                    middle ? middle->heightRatio : 1.0f, orientation == 1);
    }
    AlbumFlip.viewOrientation = 0;
    graphics::DrawOrientation = 0;
    graphics::SetView(graphics::MainScreen, 0);
    LayoutPass();
    ClearTouch();
    FlipPanelShown = false;
    AlbumFlip.active = false;
    AlbumFlip.stepDirection = NoStep;
    OverlayShown = true;
    ForgetNowPlayingStillLayer();
    ScreenMode = 2;
    // If the row was left on another album, the cover just turned is not the playing one, and a
    // fade hides the change of picture.
    if (AlbumFlip.shown != PlayingRecord()) graphics::FadeOut(Units(3));
    StartFrameTimer();
    StatusBarWanted = 1;
    config::DebugLog(u"AF leave %d", AlbumFlip.shown);
}

void OnNeighbourTimer() {
    if (ScreenMode != AlbumFlipScreen || !AlbumFlip.active) {
        platform::KillTimer(platform::MainWindow, NeighbourTimer);
        return;
    }
    // The first tick readies the nearest pair and leaves the timer running; the second readies the
    // outer pair and stops it. The work is split so that input can be handled in between, and the
    // cover worker is woken last.
    if (AlbumFlip.neighbourSteps == 0) {
        PrepareAt(-1);
        PrepareAt(1);
        AlbumFlip.neighbourSteps = 1;
        return;
    }
    platform::KillTimer(platform::MainWindow, NeighbourTimer);
    PrepareAt(-2);
    PrepareAt(2);
    AlbumFlip.outerMoved[0] = AlbumFlip.outerMoved[1] = true;
    AlbumFlip.neighbourSteps = 2;
    library::WakeCoverWorker();
}

void OnAlbumLoadedByWorker() {
    if (ScreenMode != AlbumFlipScreen || !AlbumFlip.active) return;
    // Reading and clearing the mark in one atomic step means that a mark set by another thread at
    // the same moment is not lost.
    if (library::ShownAlbumLabelStale.exchange(false)) RenderAlbumFlipLabels();
}

// Turns a drag offset into a step without touching shared state. In software with flipCentreOffset
// 240, an offset above 60 steps to the previous album and above 120 does so fast; negative offsets
// step to the next. With a finger down, 130 steps fast and keeps 130 - 120 = 10 for the continuing
// drag. With the renderer the offset is scaled by 0.1 first, so 85 counts as 8.5, steps fast and
// keeps 5.
OffsetDecision DecideOffset(float offset, bool touching, bool openGl, int flipCentreOffset) {
    OffsetDecision d;
    d.offset = offset;
    const float a = openGl ? offset * 0.1f : offset;
    const float stepAt = openGl ? 3.0f : static_cast<float>(flipCentreOffset / 4);
    const float fastAt = openGl ? 8.0f : static_cast<float>(flipCentreOffset / 2);
    const float carried = openGl ? 80.0f : static_cast<float>(flipCentreOffset / 2);
    d.drawn = a;
    if (a > stepAt) {
        d.step = -1;
        d.fast = a > fastAt;
        if (d.fast && touching) d.offset = offset - carried;
        else d.offset = 0.0f;
    } else if (a < -stepAt) {
        d.step = 1;
        d.fast = a < -fastAt;
        if (d.fast && touching) d.offset = offset + carried;
        else d.offset = 0.0f;
    }
    // After a step the row is arranged around a new middle album, so the old displacement no
    // longer applies to it.
    if (d.step != 0) d.drawn = 0.0f;
    return d;
}

// Shrinks the offset by a fifth per call and cuts it to exactly zero once it is small: 1.0, 0.8,
// 0.64, 0.512, 0. StepAlbumFlip compares with zero to tell that a settle has ended.
float DecayOffset(float offset) { return std::fabs(offset) > 0.6f ? offset * 0.8f : 0.0f; }

void StepAlbumFlip() {
    const bool touching = PointerDown;
    if (touching || FlipDragOffset == 0.0f) AlbumFlip.settling = false;
    OffsetDecision d = DecideOffset(FlipDragOffset, touching, OpenGl(), FlipCentreOffset);
    // FinishStep starts a renderer settle at an offset of 40 or -40, which scales to 4 and would
    // pass the step limit of 3. While settling, the offset is therefore drawn without being
    // allowed to cause a step.
    if (AlbumFlip.settling) d = OffsetDecision{0, false, FlipDragOffset, FlipDragOffset * 0.1f};
    if (d.step != 0) {
        FlipDragOffset = d.offset;
        // Step returns no result, so a refusal is recognised by the shown album being unchanged.
        const int32_t before = AlbumFlip.shown;
        if (d.step > 0) StepNext(d.fast);
        else StepPrevious(d.fast);
        if (!touching && AlbumFlip.shown != before) AlbumFlip.stepDirection = d.step > 0 ? SteppedNext : SteppedPrevious;
        // A refused step leaves the row where the finger holds it.
        if (AlbumFlip.shown == before && touching) FlipDragOffset = d.offset;
        else if (AlbumFlip.shown == before) FlipDragOffset = 0.0f;
    }
    if (FlipDragOffset == 0.0f && !AlbumFlip.stepping) AlbumFlip.stepDirection = NoStep;
    flip::DrawnOffset = d.step != 0 ? 0.0f : d.drawn;
    if (library::ShownAlbumLabelStale.exchange(false)) RenderAlbumFlipLabels();
}

void StepNext(bool fast) { Step(1, fast); }
void StepPrevious(bool fast) { Step(-1, fast); }

void FinishStep() {
    const int direction = AlbumFlip.stepDirection;
    if (direction != NoStep) {
        if (OpenGl()) {
            // With the renderer, the settle is just a starting offset that later frames of
            // StepAlbumFlip draw; the software settle below runs to its end before returning.
            FlipDragOffset = direction == SteppedNext ? 40.0f : -40.0f;
            AlbumFlip.settling = true;
        }
        else if (!FlipPanelShown) {
            StopFrameTimer();
            SoftwareSettle(direction);
            StartFrameTimer();
        }
    }
    // The renderer keeps its offset, since the settle begun above is played from it.
    if (!OpenGl()) FlipDragOffset = 0.0f;
    MotionX = {};
    AlbumFlip.stepDirection = NoStep;
    RenderAlbumFlipLabels();
}

void FinishMiddleView(int32_t record) {
    library::AlbumEntry* entry = Record(record);
    if (!entry || record <= 0) return;
    // A record reached before the worker got to it is loaded on the spot, and its labels are
    // rendered again because its texts may have just arrived.
    if (entry->state.load() == library::AlbumNotLoaded) {
        library::LoadAlbumEntry(*entry);
        RenderAlbumFlipLabels();
    }
    flip::BuildPlainView(record, 0, flip::ShapeKind::Finished);
    entry->x = (Width() - entry->view.width) / 2;
    entry->y = RowY(record);
}

namespace {

// The row without its middle cover (and without the panel) is the background a flip in
// software turns on.
void CaptureRowWithoutMiddle(graphics::Surface& background) {
    FlipPanelShown = false;
    graphics::ClearCanvas(0);
    for (int p : {-2, 2, -1, 1}) {
        const int32_t r = SlotRecord(p);
        if (library::AlbumEntry* e = Record(r); e && r > 0) flip::DrawView(r, e->x, true);
    }
    DrawAlbumFlipButtons();
    graphics::CaptureCanvas(background);
}

}  // namespace

void TurnToPanel() {
    library::AlbumEntry* middle = Record(AlbumFlip.shown);
    if (!middle || AlbumFlip.shown <= 0) return;
    // The early returns here leave the cover side showing: without a panel drawer, or if it
    // produced no pixels, there is nothing to turn to.
    if (!FlipPanelSource.draw) return;
    FlipPanelSource.draw(*middle);
    if (FlipPanelSource.lowest) FlipPanelLowest = *FlipPanelSource.lowest;
    if (!graphics::HasPixels(FlipPanel())) return;
    AlbumFlip.pressedRow = -1;
    if (!OpenGl() || !flip::TurnPanelWithRenderer(true)) {
        graphics::Surface background;
        CaptureRowWithoutMiddle(background);
        const FlipPicture cover{&middle->view, nullptr, middle->y};
        const FlipPicture panel{&FlipPanel(), nullptr, FlipPanelY + 16 * Units(1)};
        FlipCoverAndList(cover, panel, true, &background);
    }
    // Set after the animation, because capturing the background clears it.
    FlipPanelShown = true;
    AlbumFlip.overlayOpacity = 0;
    config::DebugLog(u"AF panel 1 %d", AlbumFlip.shown);
}

void TurnFromPanel() {
    library::AlbumEntry* middle = Record(AlbumFlip.shown);
    AlbumFlip.pressedRow = -1;
    if (!middle || AlbumFlip.shown <= 0) {
        FlipPanelShown = false;
        return;
    }
    if (!OpenGl() || !flip::TurnPanelWithRenderer(false)) {
        // The flat view is rebuilt before the turn because the animation ends on it and takes its
        // height on the screen from middle->y.
        FinishMiddleView(AlbumFlip.shown);
        graphics::Surface background;
        CaptureRowWithoutMiddle(background);
        const FlipPicture panel{&FlipPanel(), nullptr, FlipPanelY + 16 * Units(1)};
        const FlipPicture cover{&middle->view, nullptr, middle->y};
        FlipCoverAndList(panel, cover, false, &background);
    }
    FlipPanelShown = false;
    AlbumFlip.overlayOpacity = 0;
    config::DebugLog(u"AF panel 0 %d", AlbumFlip.shown);
}

void TurnToCurrentAlbum() {
    if (ScreenMode != AlbumFlipScreen || !AlbumFlip.active) return;
    // With no current album the target would be 0, so it is raised to 1; the inner std::max keeps
    // the range valid for an empty library.
    const int32_t target = std::clamp(PlayingRecord(), 1, std::max(library::AlbumCount, 1));
    if (target == AlbumFlip.shown) return;
    // Each album between is a fast step; a long way is one jump, which a person follows
    // better than dozens of frames.
    constexpr int32_t LongestFollow = 3;
    const int direction = target > AlbumFlip.shown ? 1 : -1;
    // From album 5 to 7 the row makes two fast steps; from 5 to 20 it jumps. A walk that stops
    // early, for instance because the neighbours are not ready, is completed by the jump below.
    if (std::abs(target - AlbumFlip.shown) <= LongestFollow) {
        while (AlbumFlip.shown != target) {
            const int32_t before = AlbumFlip.shown;
            AlbumFlip.stepDirection = direction > 0 ? SteppedPrevious : SteppedNext;
            if (!CanStep(direction)) break;
            Step(direction, true);
            // Ends the loop if a step changed nothing, which would otherwise repeat for ever.
            if (AlbumFlip.shown == before) break;
        }
    }
    if (AlbumFlip.shown != target) {
        AssignSlots(target);
        if (!OpenGl()) flip::ArrangeRow();
    }
    // The directions look swapped, but the software settle then warps the cover for the side it
    // came from: a higher record arrives from the right, and SteppedPrevious selects the
    // right-hand warp.
    AlbumFlip.stepDirection = direction > 0 ? SteppedPrevious : SteppedNext;
    FinishStep();
}

void OnDisplayTurned(int fromOrientation, int toOrientation) {
    // Orientations 0 and 2 are upright. Turning from one landscape side to the other matches
    // neither branch below, so the view stays open as it is.
    const bool wasUpright = fromOrientation == 0 || fromOrientation == 2;
    const bool isUpright = toOrientation == 0 || toOrientation == 2;
    if (ScreenMode == 2 && wasUpright) {
        // A half turn is not landscape; the view opens unturned then.
        EnterAlbumFlip(toOrientation == 2 ? 0 : toOrientation);
    } else if (ScreenMode == AlbumFlipScreen && !wasUpright && isUpright) {
        LeaveAlbumFlip();
    }
}

// --- Touches ---

void AlbumFlipPenDown(int x, int y) {
    const int k = Units(1), W = Width(), H = Height();
    const int buttonY = ButtonY();
    const graphics::Surface& play = playback::PlaybackPaused ? Skin.flipPlay : Skin.flipPause;
    AlbumFlip.pressedRow = -1;
    // 1, 2. The two buttons.
    if (Rect{0, buttonY, 6 * k + play.width, H}.Contains(x, y)) {
        // The buttons are tested before the panel and the row and begin no touch gesture, so a
        // press on one cannot drag the row. The action waits for a release inside the same area.
        AlbumFlip.playPressed = true;
        return;
    }
    if (Rect{InfoX(), buttonY, W, H}.Contains(x, y)) {
        AlbumFlip.infoPressed = true;
        return;
    }
    // 3. The panel: a drag of it, and the row under the finger.
    const int panelLeft = PanelLeft(), h = MusicRowHeight;
    if (FlipPanelShown && Rect{panelLeft, 0, W - panelLeft, H}.Contains(x, y)) {
        BeginTouchGesture(x, y);
        const int firstRow = FlipPanelY + 2 * h + 16 * k;
        // The rows' 6 unit upward shift starts above this limit, so a touch there selects nothing.
        // It also keeps the quotient below from being negative or divided by zero. With a unit of
        // 1, rows of 40 and FlipPanelY 0, y 129 is row 0 and y 130 is row 1.
        if (y < firstRow || h <= 0) return;
        const int t = (y + 6 * k - firstRow) / h;
        if (t < PanelTrackCount()) {
            AlbumFlip.pressedRow = t;
            AlbumFlip.pressedRowRect = PanelRowRect(t);
        }
        return;
    }
    // 4. The row: a settle still under way stops where it is; the drag begins.
    if (AlbumFlip.stepDirection != NoStep || AlbumFlip.settling) {
        FlipDragOffset = 0.0f;
        AlbumFlip.stepDirection = NoStep;
        AlbumFlip.settling = false;
    }
    BeginTouchGesture(x, y);
}

void AlbumFlipPenUp(int x, int y) {
    const int k = Units(1), W = Width(), H = Height();
    // 1. The top-right edge hides the program.
    if (y < 15 * k && x > W - 25 * k) {
        AlbumFlip.playPressed = AlbumFlip.infoPressed = false;
        AlbumFlip.pressedRow = -1;
        HideProgram();
        return;
    }
    const int buttonY = ButtonY();
    // 2. Play or pause.
    if (AlbumFlip.playPressed) {
        AlbumFlip.playPressed = false;
        const graphics::Surface& play = playback::PlaybackPaused ? Skin.flipPlay : Skin.flipPause;
        if (Rect{0, buttonY, play.width + 6 * k, H}.Contains(x, y)) playback::TogglePause();
        return;
    }
    // 3. The information button turns the middle cover over, or back.
    if (AlbumFlip.infoPressed) {
        AlbumFlip.infoPressed = false;
        if (Rect{InfoX(), buttonY, W, H}.Contains(x, y)) {
            if (FlipPanelShown) TurnFromPanel();
            else TurnToPanel();
        }
        // Forgets the touch state after the turn, which may have blocked for its whole animation.
        ClearTouch();
        return;
    }
    const int pressedRow = AlbumFlip.pressedRow;
    AlbumFlip.pressedRow = -1;
    const int pressX = PressX, pressY = PressY;
    const bool held = PressHeldForTap();
    // 4. The bottom band: a double tap leaves the view.
    if (y > H - 50 * k && !FlipPanelShown) {
        if (!held) return;
        const uint32_t now = platform::MessageTime();
        const int reach = Units(40);
        // A second tap within 500 ms and 40 units of the first leaves the view. One that is too
        // late or too far away becomes the first tap of a new pair.
        if (LastTapValid && now - LastTapTick <= DoubleTapMs && std::abs(x - LastTapX) <= reach &&
            std::abs(y - LastTapY) <= reach) {
            LastTapValid = false;
            LeaveAlbumFlip();
            return;
        }
        LastTapValid = true;
        LastTapTick = now;
        LastTapX = x;
        LastTapY = y;
        return;
    }
    // 5. A tap.
    const bool tap = std::abs(x - pressX) < 5 * k && std::abs(y - pressY) < 5 * k;
    if (!tap || !held) {
        // A held press that slid between 5 and 20 units is neither a tap nor a real drag, so the
        // row is settled; longer drags are left to StepAlbumFlip.
        if (!FlipPanelShown && std::abs(x - pressX) < 20 * k && std::abs(y - pressY) < 20 * k && held) FinishStep();
        return;
    }
    if (FlipPanelShown) {
        const int panelLeft = PanelLeft(), h = MusicRowHeight;
        // This area starts below the two heading rows, so a tap on the heading counts as outside
        // and turns the cover back, while one in the area below the last track does nothing.
        const Rect panel{panelLeft, FlipPanelY + 16 * k + 2 * h, panelLeft + FlipPanel().width,
                         FlipPanelY + 16 * k + FlipPanel().height};
        if (pressedRow >= 0 && h > 0) {
            // The row is worked out again from the release point, so a tap that slips over a
            // border plays the row where the finger lifted.
            const int row = (y + 6 * k - 2 * h - 16 * k - FlipPanelY) / h;
            if (row >= 0 && row < PanelTrackCount()) {
                AlbumFlip.pressedRowRect = PanelRowRect(row);
                PlayPanelRow(row);
            }
            return;
        }
        if (!panel.Contains(x, y) && !panel.Contains(pressX, pressY)) TurnFromPanel();
        return;
    }
    const library::AlbumEntry* middle = Record(AlbumFlip.shown);
    const int mx = middle ? middle->x : W / 2;
    // Press and release must fall in the same area: the middle cover, the strip left of it or the
    // strip right of it. A tap that crosses from one to another settles the row instead.
    if (MiddleCoverRect().Contains(x, y) && MiddleCoverRect().Contains(pressX, pressY)) {
        TurnToPanel();
    } else if (Rect{0, 0, mx, H}.Contains(x, y) && Rect{0, 0, mx, H}.Contains(pressX, pressY)) {
        StepPrevious(false);
    } else if (Rect{W - mx, 0, W, H}.Contains(x, y) && Rect{W - mx, 0, W, H}.Contains(pressX, pressY)) {
        StepNext(false);
    } else {
        FinishStep();
    }
}

void ResetAlbumFlip() {
    AlbumFlip = AlbumFlipState{};
    graphics::ReleaseSurface(FlipLabels.album, true);
    graphics::ReleaseSurface(FlipLabels.artist, true);
    // No record has the number -1, so the labels count as rendered for none.
    FlipLabels.renderedFor = -1;
    flip::ForgetShapes();
    flip::ForgetTextures();
    flip::DrawnOffset = 0.0f;
    flip::FailedUploads = 0;
}

}  // namespace qmv::screens
