// The now-playing screen's pictures and positions: the texts the transport hands over,
// the cover the album-art lookup publishes, and the top panel they decide the height of.
#include "screens/now_playing.h"

#include <algorithm>

#include "config/settings.h"
#include "graphics/display.h"
#include "graphics/scale.h"
#include "graphics/text.h"
#include "library/album_art.h"
#include "playback/play_queue.h"
#include "playback/transport.h"
#include "screens/layout.h"
#include "screens/scroll_views.h"

namespace qmv::screens {

namespace {

// The time texts and the counter are placed anew once per track, from the sizes they
// have when the track starts.
bool TimePositionsDue = true;

// A size of 0 x 0 makes the picture draw nothing, while its pixel buffer stays as it is.
// LayoutTrackTexts reads the same sizes, so a cleared text takes up no height there.
void ClearPicture(graphics::Surface& surface) {
    surface.width = 0;
    surface.height = 0;
}

void RenderWrapped(graphics::Surface& surface, std::u16string_view text, uint32_t colour) {
    if (text.empty()) return ClearPicture(surface);
    // The 10-unit floor keeps the wrapping box at a positive width when the screen is narrower
    // than the 70 units left free beside it.
    const int boxWidth = std::max(LayoutWidth() - Units(70), Units(10));
    if (!graphics::RenderText(surface, graphics::MainScreen, InfoFontHeight, graphics::WeightNormal, colour, text,
                              graphics::TextCentred | graphics::TextWordBreak, boxWidth, LayoutHeight(), 0,
                              graphics::TextBlack))
        ClearPicture(surface);
}

void RenderLine(graphics::Surface& surface, std::u16string_view text) {
    if (text.empty()) return ClearPicture(surface);
    if (!graphics::RenderText(surface, graphics::MainScreen, InfoFontHeight, graphics::WeightNormal,
                              graphics::TextWhite, text, graphics::TextSingleLine, 0, 0, 0, graphics::TextBlack))
        ClearPicture(surface);
}

}  // namespace

// The product is made in 64 bits so that a long position cannot overflow it. A bar of 200 at 90 of
// 240 seconds gives 200 * 90 / 240 = 75; a position below 0 or past the end is held to the bar's
// ends.
int ProgressFillWidth(int barWidth, int32_t position, int32_t duration) {
    if (duration <= 0 || barWidth <= 0) return 0;
    int64_t width = static_cast<int64_t>(barWidth) * position / duration;
    return static_cast<int>(std::clamp<int64_t>(width, 0, barWidth));
}

// The volume counts in hundredths of the bar: 45 on a bar of 120 fills 54.
int VolumeFillWidth(int barWidth, int32_t volume) {
    if (barWidth <= 0) return 0;
    int64_t width = static_cast<int64_t>(barWidth) * volume / 100;
    return static_cast<int>(std::clamp<int64_t>(width, 0, barWidth));
}

void LayoutTrackTexts() {
    const int k = Units(1), W = LayoutWidth();
    const int sum = Texts.artist.height + Texts.title.height + Texts.album.height;
    const int P = std::max(43 * k, sum);
    // Scaling is skipped while the strip already has the height P. A width of 0 marks a strip not
    // made yet or one whose scaling failed, and that is tried again.
    if (P != TopPanel.height || TopPanel.width == 0) {
        if (!graphics::ScaleSurface(TopPanel, Skin.topBarSource, 1, P, false)) ClearPicture(TopPanel);
    }
    TopPanelHeight = P;
    Texts.artistX = (W - Texts.artist.width) / 2;
    Texts.titleX = (W - Texts.title.width) / 2;
    Texts.albumX = (W - Texts.album.width) / 2;
    // The three texts stand as one block, centred in the band of height P that starts 16 units
    // down. With units of 1 pixel, P = 43 and a sum of 30, the artist starts at 16 + 6 = 22.
    Texts.artistY = 16 * k + std::max(0, (P - sum) / 2);
    Texts.titleY = Texts.artistY + Texts.artist.height;
    Texts.albumY = Texts.titleY + Texts.title.height;
    // The information panel's band is as high as the top panel and follows it directly, so its
    // contents are centred from 16 units + P.
    Panel.progressY = 16 * k + P + (P - Skin.progressOff.height) / 2;
    Panel.progressKnobY = Panel.progressY + (Skin.progressOff.height - Skin.progressKnob.height) / 2;
    Panel.repeatY = 16 * k + P + (P - Skin.repeat.height) / 2;
    Layout.flipBaseline = LayoutHeight() - P;
    // Comes last because the cover's place depends on the panel height stored above.
    CoverPosition();
}

int TrackListTop() { return TopPanelHeight + Units(32) + TrackListScroll; }

int TrackListRowAt(int y) {
    const int top = TrackListTop(), row = MusicRowHeight;
    if (y <= top || row <= 0) return -1;
    // With the panel's top at 100, units of 1 pixel and rows of 40, y = 150 gives 42 / 40 = row 1.
    // A y in the margin gives a negative distance, which is held to 0.
    const int under = std::max(0, y - top - Units(8)) / row;
    return under < playback::AlbumTrackCount ? under : -1;
}

void RenderTrackTexts(std::u16string_view title, std::u16string_view artist, std::u16string_view album) {
    RenderWrapped(Texts.title, title, graphics::TextWhite);
    RenderWrapped(Texts.artist, artist, graphics::TextGrey);
    RenderWrapped(Texts.album, album, graphics::TextGrey);
    RenderLine(Texts.titleLine, title);
    LayoutTrackTexts();
    TimePositionsDue = true;
}

void RenderTimeTexts(std::u16string_view elapsed, std::u16string_view remaining) {
    RenderLine(Texts.elapsed, elapsed);
    RenderLine(Texts.remaining, remaining);
    // Later calls keep the places worked out from the track's first pair of texts, so the times do
    // not shift as their digits change width.
    if (!TimePositionsDue) return;
    TimePositionsDue = false;
    const int k = Units(1), P = TopPanelHeight;
    Texts.elapsedX = Layout.progressX - 5 * k - Texts.elapsed.width;
    Texts.remainingX = Layout.progressX + Skin.progressOff.width + 4 * k;
    Texts.timeY = (P - Texts.elapsed.height) / 2 + 16 * k + P;
}

void RenderAlbumCounterText(std::u16string_view text) {
    RenderLine(Texts.counter, text);
    Texts.counterX = (LayoutWidth() - Texts.counter.width) / 2;
    Texts.counterY = 15 * Units(1) + 2 * TopPanelHeight - Texts.counter.height;
}

void MoveProgressKnob(int32_t seconds) {
    const int barWidth = Skin.progressOff.width;
    // With no duration known the knob waits at the bar's start.
    const int width = ProgressFillWidth(barWidth, seconds, playback::TrackDurationSeconds);
    // Kept without the slide offset x. During a seek DrawInformationPanel works the filled width
    // back out of this value.
    Panel.progressKnobX = Layout.progressX + width - Skin.progressKnob.width / 2;
}

void ResetTrackListScroll(int32_t trackCount) {
    TrackListScroll = 0;
    AlbumTrackPanelStale = true;
    TrackListLowest = LowestScrollPosition(trackCount, MusicRowHeight, LayoutHeight(), 5);
}

void ResetNowPlaying() {
    InfoPanelShown = false;
    TrackListShown = false;
    OverlayShown = true;
    library::CoverFound = false;
    InfoFade = 0;
    OverlayFade = 32;
    TopPanelHeight = 0;
    Pressed = PressedState{};
    TrackListScroll = 0;
    TrackListLowest = 0;
    AlbumTrackPanelStale = true;
    TimePositionsDue = true;
    Panel = PanelPositions{};
    ForgetNowPlayingStillLayer();
}

}  // namespace qmv::screens
