// Layout units, the skin pictures and the values every screen is laid out with: the values
// fixed at start-up, the positions the layout pass recomputes after a turn of the screen,
// and the list screens' bottom bar. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "graphics/screen_size.h"
#include "graphics/surface.h"

namespace qmv::screens {

// The scale and its units are the drawing area's (graphics/screen_size.h).
using graphics::ScaleShift;
using graphics::Units;

inline int TopBarHeight = 0;       // the title bar: 50 units, 60 with AlbumLayout 2
inline int LayoutOrientation = 0;  // the orientation the layout was last computed for

// Whether the OpenGL renderer runs; without it the album-flip view draws in software and
// its covers are sized from the now-playing cover.
inline bool RendererAvailable = false;

// The values fixed at start-up from the screen size.
struct StartupValues {
    int topBarHeight = 0;
    int nowPlayingCoverSize = 0;
    int smallCoverSize = 0;
    int infoFontHeight = 0;
    int titleFontHeight = 0;
    int listFontHeight = 0;
    int rowHeight = 0;
    int coverSize = 0;         // album covers of the album-flip view
    int flipCentreOffset = 0;
    bool fullScreenAlbum = false;  // the setting as it applies to this run
};
StartupValues StartupValuesFor(int width, int height, int shift, uint8_t albumLayout, bool fullScreenAlbum,
                               bool renderer);

inline int NowPlayingCoverSize = 0;
inline int SmallCoverSize = 0;
inline int InfoFontHeight = 0;
inline int TitleFontHeight = 0;
inline int ListFontHeight = 0;
inline int FolderRowHeight = 0;
inline int MusicRowHeight = 0;
inline int CoverSize = 0;
inline int FlipCentreOffset = 0;

// Every skin picture; one that failed to load is 0 x 0 and is not drawn.
struct SkinPictures {
    graphics::Surface topBarSource;  // sttopbar.png, one column
    graphics::Surface topBarStrip;   // scaled to 1 x top-bar height
    graphics::Surface bottomBarStrip;  // scaled to 1 x 80 units
    graphics::Surface creditLine;
    graphics::Surface play, pause, next, previous, pressed;
    graphics::Surface repeat, shuffle;
    graphics::Surface volumeKnob, volumeOn, volumeOff;
    graphics::Surface progressKnob, progressOn, progressOff;
    graphics::Surface cornerButtons;
    graphics::Surface defaultCover;       // pmusic.png in the now-playing cover square
    graphics::Surface smallDefaultCover;  // pmusic.png in the small cover square
    graphics::Surface smallPlay, smallPause;
    graphics::Surface flipPlay, flipPause, flipInfo, flipPressed;
    graphics::Surface trackPanelBackground, listBackground;
    graphics::Surface bottomButton, subfolderMarker;
    graphics::Surface statusSymbols, connectionIcons;
    int cornerHalfWidth = 0;  // a byte, as the corner strip's half width is kept
    int bottomButtonWidth = 0;
    int connectionIconWidth = 0;
    int repeatFrameWidth = 0;
    int shuffleFrameWidth = 0;
};
inline SkinPictures Skin;

// The device paths of the raw cover files beside the program.
inline std::u16string PictureFile, FlipPictureFile, FlipBackgroundFile;

// Made once after the skin is loaded.
inline uint16_t PanelColour = 0;      // black: the dimming bands
inline uint16_t LightGreyColour = 0;  // signal bars
inline uint16_t HighlightColour = 0;  // pressed rows of track lists

// The positions that depend on the orientation.
struct LayoutPositions {
    int bottomBarTop = 0;
    int buttonRowY = 0;
    int leftButtonX = 0, centreButtonX = 0, rightButtonX = 0;
    int firstQuestionX = 0, secondQuestionX = 0;
    int playX = 0, previousX = 0, nextX = 0;
    int volumeX = 0, volumeY = 0, volumeKnobY = 0;
    int progressX = 0;
    int elapsedX = 0, remainingX = 0;
    int counterX = 0;
    int shuffleX = 0;
    int flipPlayX = 0, flipPlayY = 0, flipInfoX = 0;
    int statusCentre = 0, batteryIconX = 0, batteryGaugeX = 0;
    int flipBaseline = 0;
    int creditY = 0;
    int coverX = 0, coverY = 0, reflectionY = 0;
};
inline LayoutPositions Layout;

// The screen size the layout works with (the drawing orientation's).
int LayoutWidth();
int LayoutHeight();

// The start-up values that depend on the screen size: cover sizes, font heights, the
// album-flip cover size and centre offset.
void ComputeStartupValues(int width, int height);
// Every skin file in its order, the derived strips, frame widths and colours; ends with
// the now-playing top panel.
void LoadSkin();
// The cover y of the picture the now-playing screen shows now (and its x and reflection y).
void CoverPosition();
// Recomputes the orientation-dependent positions; exchanges the screen's width and height
// when the orientation turned by a quarter since the last pass.
void LayoutPass();
// Start-up and orientation changes: the cover position and the layout pass.
void ComputeLayouts();

// Whether a turn from one orientation to the other exchanges width and height.
bool ExchangesWidthAndHeight(int from, int to);
// The cover's y by the album layout (never below 0).
int CoverYFor(uint8_t albumLayout, bool noSoftKey, int shift, int infoFontHeight, int topPanelHeight, int height,
              int coverHeight, int topBarHeight);
// The positions for a screen of width x height with the given pictures.
LayoutPositions PositionsFor(const SkinPictures& skin, int width, int height, int shift, int topBarHeight,
                             int topPanelHeight);

// The list screens' bottom bar and the question that replaces its buttons.
inline bool BottomBarWanted = true;
inline int BottomBarOpacity = 0;  // 0..32, 8 per frame towards wanted
inline bool BottomButtonPressed[3] = {false, false, false};
inline bool QuitQuestion = false;
inline bool QuestionButtonPressed[2] = {false, false};
// The captions the bar draws are the language file's (config/language.h).

void DrawBottomBar();
void DrawBottomBar(int x);
// The credit line scrolls off to the left once, at the bottom bar's opacity: it stands at
// x = 0 while its scroll position is positive, and the position falls by one step a frame.
inline int CreditScroll = 0;
void DrawCreditLine();
// The credit's scroll position `frames` drawn frames on, as DrawCreditLine moves it.
void AdvanceCreditScroll(int64_t frames);
// Frames until the credit line, standing still at x = 0, starts to move; 0 when it moves or
// has gone.
int64_t CreditFramesStandingStill();

}  // namespace qmv::screens
