/*
 * Turns the screen size, the density shift and the skin's picture sizes into the positions the
 * screens draw with, and draws the bottom bar and the credit line from them. ComputeStartupValues
 * has to run before LoadSkin, which fits the covers and the bar strip to the sizes it sets. The
 * picture widths LoadSkin obtains then feed PositionsFor, through LayoutPass, which also follows a
 * change of orientation. Results stay in shared variables such as Layout, Texts and Skin, so a
 * changed cover, text or orientation needs a new pass before it is drawn in the right place.
 */
#include "screens/layout.h"

#include <algorithm>
#include <string>

#include "config/language.h"
#include "config/log.h"
#include "config/settings.h"
#include "device/phone_status.h"
#include "graphics/blit.h"
#include "graphics/display.h"
#include "graphics/image_loading.h"
#include "graphics/scale.h"
#include "graphics/text.h"
#include "library/album_art.h"
#include "library/album_list.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "playback/transport.h"
#include "screens/now_playing.h"

namespace qmv::screens {

namespace {

constexpr uint32_t TarnixAnnounceMessage = 32818;

// The skin of this density: "gfx" holds the pictures drawn for k = 2, "gfx1" those for k = 1.
std::u16string SkinFolder() {
    return platform::ProgramFolder() + (ScaleShift == 0 ? u"\\gfx1" : u"\\gfx");
}

void LoadSkinPicture(graphics::Surface& surface, std::u16string_view name) {
    std::u16string path = SkinFolder() + u"\\" + std::u16string(name);
    graphics::LoadPicture(surface, graphics::MainScreen, path, graphics::FitNaturalSize, 0, 0);
}

// Fits the picture inside a square of box pixels instead of keeping its natural size, for pictures
// whose size follows the screen.
void LoadFitted(graphics::Surface& surface, std::u16string_view name, int box) {
    std::u16string path = SkinFolder() + u"\\" + std::u16string(name);
    graphics::LoadPicture(surface, graphics::MainScreen, path, graphics::FitInsideBox, box, box);
}

// Every picture file of the skin into its surface. Only the surfaces are written, so it may
// run on a thread of its own while nothing else touches them.
void LoadSkinPictures() {
    LoadSkinPicture(Skin.topBarSource, u"sttopbar.png");
    LoadSkinPicture(Skin.play, u"pplay.png");
    LoadSkinPicture(Skin.pause, u"ppause.png");
    LoadSkinPicture(Skin.next, u"pforward.png");
    LoadSkinPicture(Skin.previous, u"pbackward.png");
    LoadSkinPicture(Skin.pressed, u"ppressed.png");
    LoadSkinPicture(Skin.repeat, u"prepeat.png");
    LoadSkinPicture(Skin.shuffle, u"pshuffle.png");
    LoadSkinPicture(Skin.volumeKnob, u"pbarbutton.png");
    LoadSkinPicture(Skin.progressKnob, u"psbarbutton.png");
    LoadSkinPicture(Skin.cornerButtons, u"pubuttons.png");
    // The same file is loaded at two sizes, both of which must already have been computed.
    LoadFitted(Skin.defaultCover, u"pmusic.png", NowPlayingCoverSize);
    LoadFitted(Skin.smallDefaultCover, u"pmusic.png", SmallCoverSize);
    LoadSkinPicture(Skin.smallPlay, u"pplays.png");
    LoadSkinPicture(Skin.smallPause, u"ppauses.png");
    LoadSkinPicture(Skin.volumeOn, u"pbaron.png");
    LoadSkinPicture(Skin.volumeOff, u"pbaroff.png");
    LoadSkinPicture(Skin.progressOn, u"pbarson.png");
    LoadSkinPicture(Skin.progressOff, u"pbarsoff.png");
    LoadSkinPicture(Skin.flipPlay, u"pplayaf.png");
    LoadSkinPicture(Skin.flipPause, u"ppauseaf.png");
    LoadSkinPicture(Skin.flipInfo, u"pinfoaf.png");
    LoadSkinPicture(Skin.flipPressed, u"ppressedaf.png");
    LoadSkinPicture(Skin.trackPanelBackground, u"pabg.png");
    LoadSkinPicture(Skin.listBackground, u"pbg.png");
    LoadSkinPicture(Skin.bottomButton, u"stbutton.png");
    LoadSkinPicture(Skin.subfolderMarker, u"subbutton.png");
    LoadSkinPicture(Skin.statusSymbols, u"system.png");
    LoadSkinPicture(Skin.connectionIcons, u"conicon.png");
}

// Gives 0 when the key cannot be opened or the value is missing or empty. Otherwise only the first
// element of the data counts, and the division drops the remainder: 100 / 17 gives 5.
int ReadSignalStrength() {
    platform::RegistryKey key =
        platform::OpenRegistryKey(platform::Hive::LocalMachine, u"System\\State\\Phone", false);
    if (!key) return 0;
    int level = 0;
    if (auto value = platform::QueryRegistryValue(key, u"Signal Strength Raw"); value && !value->data.empty())
        level = value->data[0] / 17;
    platform::CloseRegistryKey(key);
    return level;
}

// The label centred in a bottom-bar button frame.
void DrawLabel(const graphics::Surface& label, int buttonX, int rowY, int opacity) {
    if (label.width == 0) return;
    const int B = Skin.bottomButtonWidth, Bh = Skin.bottomButton.height;
    graphics::DrawSurface(label, buttonX + (B - label.width) / 2, rowY + (Bh - label.height) / 2, 0, 0, 0, 0,
                          graphics::ModeColourKey, opacity);
}

// The button picture holds three frames side by side, so the frame number picks the source column:
// frame 2 with B = 80 starts at 160. Without a usable picture B is 0 and nothing is drawn.
void DrawButtonFrame(int frame, int buttonX, int rowY, int opacity) {
    const int B = Skin.bottomButtonWidth;
    if (B == 0) return;
    graphics::DrawSurface(Skin.bottomButton, buttonX, rowY, B, 0, frame * B, 0, graphics::ModeColourKey, opacity);
}

}  // namespace

int LayoutWidth() { return graphics::ScreenWidth; }
int LayoutHeight() { return graphics::ScreenHeight; }

// Works from its arguments alone and changes no shared state; ComputeStartupValues publishes the
// result.
StartupValues StartupValuesFor(int width, int height, int shift, uint8_t albumLayout, bool fullScreenAlbum,
                               bool renderer) {
    StartupValues v;
    // Sizing by the longer and shorter side makes the cover the same in both orientations: 320x480
    // and 480x320 give equal values.
    const int longer = std::max(width, height), shorter = std::min(width, height);
    // A square screen has no longer side to spare, so the full-screen album is refused there.
    v.fullScreenAlbum = fullScreenAlbum && width != height;
    v.topBarHeight = Units(albumLayout == 2 ? 60 : 50, shift);
    // Outside the full-screen and square cases the cover leaves 110 units along the longer side
    // but never exceeds the shorter one. At shift 0, 320x480 gives min(370, 320) = 320, and
    // 320x400 gives 290.
    if (v.fullScreenAlbum) v.nowPlayingCoverSize = shorter;
    else if (width == height) v.nowPlayingCoverSize = shorter - Units(30, shift);
    else v.nowPlayingCoverSize = std::min(longer - Units(110, shift), shorter);
    v.smallCoverSize = Units(33, shift);
    v.infoFontHeight = Units(13, shift);
    v.titleFontHeight = Units(15, shift);
    v.listFontHeight = Units(14, shift);
    v.rowHeight = Units(28, shift);
    // At shift 0 with a now-playing cover of 320, the software view gets 320 - 78 = 242 and a
    // centre offset of 20 + 121 = 141; with the renderer it is 128 and 84, whatever the screen
    // size.
    v.coverSize = renderer ? Units(128, shift) : v.nowPlayingCoverSize - Units(78, shift);
    v.flipCentreOffset = Units(20, shift) + v.coverSize / 2;
    return v;
}

void ComputeStartupValues(int width, int height) {
    StartupValues v = StartupValuesFor(width, height, ScaleShift, config::AlbumLayout, config::FullScreenAlbum != 0,
                                       RendererAvailable);
    if (!v.fullScreenAlbum) config::FullScreenAlbum = 0;  // for this run only; the stored setting stays
    TopBarHeight = v.topBarHeight;
    NowPlayingCoverSize = v.nowPlayingCoverSize;
    SmallCoverSize = v.smallCoverSize;
    InfoFontHeight = v.infoFontHeight;
    TitleFontHeight = v.titleFontHeight;
    ListFontHeight = v.listFontHeight;
    FolderRowHeight = v.rowHeight;
    MusicRowHeight = v.rowHeight;
    CoverSize = v.coverSize;
    FlipCentreOffset = v.flipCentreOffset;
    // The size just given is the drawing orientation's: the first layout pass keeps it.
    LayoutOrientation = graphics::DrawOrientation;
}

void LoadSkin() {
    using namespace graphics;
    config::DebugLog(u"Start loading gfx");
    const std::u16string folder = platform::ProgramFolder();
    PictureFile = folder + u"\\qmv.bmp";
    FlipPictureFile = folder + u"\\qmvaf.bmp";
    FlipBackgroundFile = folder + u"\\qmvafbg.bmp";

    // The pictures are decoded on a helper thread while this one draws the credit line: the
    // first line of text starts fontconfig, which takes longer than all of them together.
    platform::Thread decoder;
    if (!decoder.Start(LoadSkinPictures)) LoadSkinPictures();
    RenderText(Skin.creditLine, MainScreen, InfoFontHeight, WeightNormal, TextLightGrey, config::CreditLine(),
               TextSingleLine, 0, 0, 0, TextBlack);
    // Everything below reads picture sizes or pixels, so the decoder must have finished. Until
    // here this thread may touch only surfaces the decoder does not write, such as the credit
    // line.
    decoder.Join();

    if (!ScaleSurface(Skin.topBarStrip, Skin.topBarSource, 1, TopBarHeight, false)) Skin.topBarStrip.width = 0;
    Skin.cornerHalfWidth = static_cast<uint8_t>(Skin.cornerButtons.width / 2);
    // Frames lie side by side in one picture, so a frame's width is the picture's width divided by
    // the number of frames, remainder dropped: a 240 pixel button picture gives 80.
    Skin.bottomButtonWidth = Skin.bottomButton.width / 3;
    config::CaptionButtonFrame = {Skin.bottomButtonWidth, Skin.bottomButton.height};
    Skin.connectionIconWidth = Skin.connectionIcons.width / 7;

    PanelColour = 0;
    LightGreyColour = MakeColour(230, 230, 230);
    HighlightColour = MakeColour(31, 153, 255);

    device::SignalBars = static_cast<uint8_t>(ReadSignalStrength());
    if (platform::WindowHandle tarnix = platform::FindWindow({}, u"Tarnix"))
        platform::SendMessage(tarnix, TarnixAnnounceMessage, platform::MainWindow);

    // A single column, 80 units high, taken from the top bar's picture; DrawBottomBar stretches it
    // across the screen. Width 0 marks the strip as empty when the scaling failed.
    if (!ScaleSurface(Skin.bottomBarStrip, Skin.topBarSource, 1, Units(80), false)) Skin.bottomBarStrip.width = 0;
    Skin.repeatFrameWidth = Skin.repeat.width / 4;
    Skin.shuffleFrameWidth = Skin.shuffle.width >> 1;

    CreditScroll = LayoutWidth();
    LayoutTrackTexts();
    // The library is given the address of the default cover, not its pixels, so that surface must
    // stay in place while the library uses it.
    library::NowPlayingCoverSizes = {NowPlayingCoverSize, SmallCoverSize, &Skin.defaultCover};
    library::AlbumTableCover.picture = &Skin.defaultCover;
    library::AlbumTableCover.coverSize = CoverSize;
    library::AlbumTableCover.openGl = RendererAvailable;
    // With no cover found, the reflection comes from the default cover; if that fails, the surface
    // is released so that no stale reflection remains.
    if (!library::CoverFound && !graphics::ReflectSurface(library::NowPlayingReflection, Skin.defaultCover, 0))
        graphics::ReleaseSurface(library::NowPlayingReflection, false);
    PublishNowPlayingCover();
}

// Orientations 1 and 4 are the quarter turns. Width and height change places only when exactly one
// of the two is such a turn: 0 to 1 does, 1 to 4 does not.
bool ExchangesWidthAndHeight(int from, int to) {
    if (from == to) return false;
    const bool fromQuarter = from == 1 || from == 4, toQuarter = to == 1 || to == 4;
    return fromQuarter != toQuarter;
}

// Layout 0 puts the cover below three info lines: 3 * 13 + 20 = 59 at shift 0. The last case rests
// it on the bottom bar: 480 - 320 - 50 = 110. A cover too tall for that would start above the
// screen, so the result is held at 0.
int CoverYFor(uint8_t albumLayout, bool noSoftKey, int shift, int infoFontHeight, int topPanelHeight, int height,
              int coverHeight, int topBarHeight) {
    int y;
    if (albumLayout == 0) y = 3 * infoFontHeight + Units(20, shift);
    else if (noSoftKey) y = topPanelHeight + Units(16, shift);
    else y = height - coverHeight - topBarHeight;
    return std::max(y, 0);
}

// Uses the size of the picture actually shown, which may differ from NowPlayingCoverSize, so it
// has to run again whenever the cover changes.
void CoverPosition() {
    const graphics::Surface& cover = library::CoverFound ? library::NowPlayingCover : Skin.defaultCover;
    Layout.coverY = CoverYFor(config::AlbumLayout, config::NoSoftKey != 0, ScaleShift, InfoFontHeight,
                              TopPanelHeight, LayoutHeight(), cover.height, TopBarHeight);
    Layout.coverX = (LayoutWidth() - cover.width) / 2;
    Layout.reflectionY = Layout.coverY + cover.height;
}

// T is the bar height and P the top panel height, both in pixels; k is the pixels per unit. With W
// = 320, k = 1 and B = 80 the centre button lands at 120, the right one at 230 and the question
// buttons at 30 and 210.
LayoutPositions PositionsFor(const SkinPictures& skin, int W, int H, int shift, int T, int P) {
    LayoutPositions p;
    const int k = 1 << shift;
    const int B = skin.bottomButtonWidth;
    p.bottomBarTop = H - T;
    p.buttonRowY = H - T + 6 * k;
    p.leftButtonX = 10 * k;
    p.centreButtonX = (W - B) / 2;
    p.rightButtonX = W - B - 10 * k;
    p.firstQuestionX = 30 * k;
    p.secondQuestionX = W - 30 * k - B;
    p.playX = (W - skin.play.width) / 2;
    // Previous and next mirror each other, each one and a half picture widths from its edge: with
    // W = 320 and 40 pixel pictures they start at 60 and 220, leaving 60 free on both sides.
    p.previousX = skin.previous.width * 3 / 2;
    p.nextX = W - skin.next.width * 5 / 2;
    p.volumeX = (W - skin.volumeOff.width) / 2;
    p.volumeY = H - T + 36 * k;
    // A knob taller than its bar gets a negative offset and so stays centred on it: bar 10, knob
    // 30 starts 10 pixels above the bar.
    p.volumeKnobY = p.volumeY + (skin.volumeOff.height - skin.volumeKnob.height) / 2;
    p.progressX = (W - skin.progressOff.width) / 2;
    p.shuffleX = W + k - skin.shuffleFrameWidth;
    p.flipPlayX = 6 * k;
    p.flipPlayY = H - 6 * k - skin.flipPlay.height;
    p.flipInfoX = W - 6 * k - skin.flipInfo.width;
    p.statusCentre = W / 2;
    p.batteryIconX = W - 21 * k;
    p.batteryGaugeX = W - 18 * k;
    p.flipBaseline = H - P;
    p.creditY = H - 13 * k;
    return p;
}

void LayoutPass() {
    const int orientation = graphics::DrawOrientation;
    if (orientation != LayoutOrientation) {
        // The new orientation is recorded right after the swap, so a repeated pass does not
        // exchange the sides back. The swap has to precede the reads of W and H below.
        if (ExchangesWidthAndHeight(LayoutOrientation, orientation)) std::swap(graphics::ScreenWidth, graphics::ScreenHeight);
        LayoutOrientation = orientation;
    }
    const int W = LayoutWidth(), H = LayoutHeight();
    const LayoutPositions cover = Layout;
    // PositionsFor starts from a fresh LayoutPositions, so the places that depend on rendered text
    // have to be filled in again afterwards.
    Layout = PositionsFor(Skin, W, H, ScaleShift, TopBarHeight, TopPanelHeight);
    Layout.coverX = cover.coverX;
    Layout.coverY = cover.coverY;
    Layout.reflectionY = cover.reflectionY;
    // The time texts sit 6 units off the bar until the next track places them again.
    Layout.elapsedX = Layout.progressX - Units(6) - Texts.elapsed.width;
    Layout.remainingX = Layout.progressX + Skin.progressOff.width + Units(6);
    Texts.elapsedX = Layout.elapsedX;
    Texts.remainingX = Layout.remainingX;
    Layout.counterX = (W - Texts.counter.width) / 2;
    Texts.counterX = Layout.counterX;
    // A text wider than the screen gets a negative x and is cut equally at both ends: 400 on 320
    // starts at -40.
    Texts.artistX = (W - Texts.artist.width) / 2;
    Texts.titleX = (W - Texts.title.width) / 2;
    Texts.albumX = (W - Texts.album.width) / 2;
    CoverPosition();
}

void ComputeLayouts() {
    CoverPosition();
    LayoutPass();
}

void DrawBottomBar() { DrawBottomBar(0); }

void DrawBottomBar(int x) {
    // The fade advances here, 8 per call up to 32 or down to 0, so this must be called once per
    // frame: a full fade takes four calls. It comes before the early return because a hidden bar
    // could otherwise never begin to appear.
    BottomBarOpacity = BottomBarWanted ? std::min(BottomBarOpacity + 8, 32) : std::max(BottomBarOpacity - 8, 0);
    const int W = LayoutWidth(), H = LayoutHeight(), T = TopBarHeight;
    const int c = BottomBarOpacity;
    if ((c == 0 && !BottomBarWanted) || x <= -W) return;
    const int rowY = Layout.buttonRowY;
    // The quit question replaces the three buttons and is drawn at full opacity, whatever the fade
    // has reached. Its strip starts 20 units higher to make room for the text above the buttons.
    if (QuitQuestion) {
        graphics::StretchColumn(Skin.bottomBarStrip, x, H - T - Units(20), W, 0, graphics::ModeBlend, 32);
        const int textWidth = config::QuitCaptionWhite.width + config::QuestionMarkCaption.width;
        const int textX = x + (W - textWidth) / 2, textY = H - T - Units(15);
        graphics::DrawSurface(config::QuitCaptionWhite, textX, textY, 0, 0, 0, 0, graphics::ModeColourKey, 32);
        graphics::DrawSurface(config::QuestionMarkCaption, textX + config::QuitCaptionWhite.width, textY, 0, 0, 0, 0,
                              graphics::ModeColourKey, 32);
        const int firstX = x + Layout.firstQuestionX, secondX = x + Layout.secondQuestionX;
        DrawButtonFrame(QuestionButtonPressed[0] ? 1 : 0, firstX, rowY, 32);
        DrawButtonFrame(QuestionButtonPressed[1] ? 1 : 0, secondX, rowY, 32);
        // Frame 1 is the pressed look, and a pressed button is drawn without its label.
        if (!QuestionButtonPressed[0]) DrawLabel(config::OkCaption, firstX, rowY, 32);
        if (!QuestionButtonPressed[1]) DrawLabel(config::CancelCaption, secondX, rowY, 32);
        return;
    }
    graphics::StretchColumn(Skin.bottomBarStrip, x, H - T, W, 0, graphics::ModeBlend, c);
    // The left button has a frame of its own, 2, and gets no label.
    DrawButtonFrame(BottomButtonPressed[0] ? 1 : 2, x + Layout.leftButtonX, rowY, c);
    if (playback::TrackStarted) {
        const int centreX = x + Layout.centreButtonX;
        DrawButtonFrame(BottomButtonPressed[1] ? 1 : 0, centreX, rowY, c);
        if (!BottomButtonPressed[1]) DrawLabel(config::NowPlayingCaption, centreX, rowY, c);
    }
    const int rightX = x + Layout.rightButtonX;
    DrawButtonFrame(BottomButtonPressed[2] ? 1 : 0, rightX, rowY, c);
    if (!BottomButtonPressed[2]) DrawLabel(config::QuitCaptionDark, rightX, rowY, c);
}

// While CreditScroll is positive it only counts down and the line stands at x = 0; from 0 on it is
// the line's x and moves it out to the left. The count advances even while the bar is invisible.
void DrawCreditLine() {
    if (BottomBarOpacity > 0 && Skin.creditLine.width > 0)
        graphics::DrawSurface(Skin.creditLine, CreditScroll > 0 ? 0 : CreditScroll, Layout.creditY, 0, 0, 0, 0,
                              graphics::ModeColourKey, BottomBarOpacity);
    AdvanceCreditScroll(1);
}

namespace {
// Half a unit per frame; at least a pixel, so that the line also leaves a k = 1 screen.
int CreditStep() { return std::max(Units(1) / 2, 1); }
}  // namespace

void AdvanceCreditScroll(int64_t frames) {
    // As many steps as frames, each taken while the position is still right of -W.
    const int W = LayoutWidth(), step = CreditStep();
    if (frames <= 0 || CreditScroll <= -W) return;
    // Rounded up, so the last step may pass -W: from 5 with W = 320 and step 2, 163 steps end at
    // -321. Limiting the frames before multiplying keeps the product small after a long pause.
    const int64_t stepsLeft = (static_cast<int64_t>(CreditScroll) + W + step - 1) / step;
    CreditScroll -= static_cast<int>(std::min(frames, stepsLeft) * step);
}

// The number of frames before the line's drawn place can change, rounded up: from 5 with step 2
// the values 5, 3 and 1 all draw at 0, which makes 3.
int64_t CreditFramesStandingStill() {
    if (CreditScroll <= 0) return 0;
    return (CreditScroll + CreditStep() - 1) / CreditStep();
}

}  // namespace qmv::screens
