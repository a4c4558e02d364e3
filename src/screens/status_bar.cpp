/*
 * Paints two overlays on the frame, the bar along the top edge and the mark at the right edge that
 * shows a list's position, and advances their animations by one step per call. Each has a short
 * form that passes the main screen's size, scale and scroll state to a full form, which does the
 * work. A full form draws with the current opacity before changing it, so a change shows only on
 * the next call. An extra call within a frame would therefore speed up the animation.
 */
#include "screens/status_bar.h"

#include <algorithm>
#include <string>

#include "device/phone_status.h"
#include "device/power.h"
#include "graphics/blit.h"
#include "graphics/canvas.h"
#include "graphics/display.h"
#include "graphics/image_loading.h"
#include "graphics/screen_size.h"
#include "screens/gestures.h"
#include "screens/layout.h"
#include "screens/scroll_views.h"

namespace qmv::screens {

namespace {

// The colour stays in force for the Fill calls that follow, which name none themselves.
void SetFill(uint16_t pixel) {
    const graphics::ColourValue value{graphics::FillColourKind, pixel};
    graphics::SetFillColour(&value);
}

void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, graphics::Opacity opacity) {
    graphics::FillRectOriented(x0, y0, x1, y1, opacity, graphics::DrawOrientation, false);
}

// Symbol v of system.png, colour-keyed at (x, y).
void DrawStatusSymbol(uint8_t v, int32_t x, int32_t y, int shift, graphics::Opacity opacity) {
    // Zero marks an empty slot, so table entry 0, the battery outline, is never drawn from here;
    // larger unknown values must not index past the table.
    if (v == 0 || v >= std::size(StatusSymbolTable)) return;
    const StatusSymbol& symbol = StatusSymbolTable[v];
    graphics::DrawSurface(Skin.statusSymbols, x, y, symbol.width << shift, 0, symbol.x << shift, 0,
                          graphics::ModeColourKey, opacity);
}

}  // namespace

void DrawStatusBar() {
    DrawStatusBar(graphics::MainScreen.canvas.view.width, ScaleShift);
}

void DrawStatusBar(int32_t width, int shift) {
    // A bar no longer wanted is still drawn until its fade reaches 0. Returning here also holds
    // the charging animation still.
    if (StatusBarWanted == 0 && StatusBarOpacity == 0) return;
    const int32_t k = 1 << shift;
    const int32_t o = StatusBarOpacity;
    const int32_t g = std::min(o, 28);

    // The dark band.
    SetFill(0);
    Fill(0, 0, width, 16 * k, std::min(o, 15));

    // The battery outline; a machine without a battery shows none.
    if (device::BatteryPercent != device::NoBattery)
        graphics::DrawSurface(Skin.statusSymbols, width - 21 * k, 0, 21 * k, 0, 0, 0, graphics::ModeColourKey, g);

    // The operator text, and after a name the kind of data connection and the signal bars.
    const graphics::Surface& operatorText = device::OperatorTextPicture;
    graphics::DrawSurface(operatorText, device::OperatorTextX, k, 0, 0, 0, 0, graphics::ModeColourKey, o);
    const int32_t afterText = device::OperatorTextX + operatorText.width + k;
    // The signal bars occupy x from k to 20k, so they are drawn only when the text does not start
    // at k.
    if (device::OperatorTextX != k) {
        if (device::StatusSlots[4] != 0 || device::CellSystemCode != 0) {
            if (device::CellSystemCode >= 1)
                graphics::DrawSurface(Skin.connectionIcons, afterText, k, Skin.connectionIconWidth, 0,
                                      Skin.connectionIconWidth * (device::CellSystemCode - 1), 0, graphics::ModeColourKey,
                                      g);
            else
                DrawStatusSymbol(device::StatusSlots[4], afterText, 0, shift, g);
        }
        SetFill(LightGreyColour);
        // Five positions: a raw strength above 5 bars would paint over the operator name.
        const int32_t bars = std::min<int32_t>(device::SignalBars, 5);
        int32_t i = 0;
        // The bars share a base at 13k and grow from 3k to 11k tall. The next loop carries on with
        // the same i, so strength 3 gives three bars and two stubs k high.
        for (; i < bars; ++i) Fill((1 + 4 * i) * k, (10 - 2 * i) * k, (4 + 4 * i) * k, 13 * k, g);
        for (; i < 5; ++i) Fill((1 + 4 * i) * k, 12 * k, (4 + 4 * i) * k, 13 * k, g);
    } else if (device::StatusSlots[4] != 0) {
        DrawStatusSymbol(device::StatusSlots[4], afterText, 0, shift, g);
    }

    // The clock in the middle.
    const graphics::Surface& clock = device::ClockPicture;
    graphics::DrawSurface(clock, width / 2 - clock.width / 2, 1, 0, 0, 0, 0, graphics::ModeColourKey, o);

    // The battery gauge.
    if (device::BatteryPercent <= 100) {
        const device::Rgb colour = device::BatteryColour;
        SetFill(graphics::MakeColour(colour.red, colour.green, colour.blue));
        const int32_t x = width - 18 * k;
        // At k = 1 the gauge is 14 pixels wide at 100 percent and 7 at 50. While charging, its
        // opacity climbs from 3 to 32 and holds there until the value passes 45.
        Fill(x, 5 * k, x + (7 * k * (device::BatteryPercent + 2)) / 50, 11 * k,
             std::min({static_cast<int32_t>(device::BatteryGlyphValue), 32, o}));
    }

    // The status symbols from the battery leftwards; empty slots leave no gap.
    int32_t x = width - 21 * k + k;
    for (int slot = 0; slot < 4; ++slot) {
        const uint8_t v = device::StatusSlots[slot];
        if (v == 0 || v >= std::size(StatusSymbolTable)) continue;
        // At shift 0 an 18 wide first symbol starts at width - 39 and ends where the battery
        // outline begins.
        x -= (k + StatusSymbolTable[v].width) << shift;
        DrawStatusSymbol(v, x, 0, shift, g);
    }

    // Fade, and the charging animation: 3 to 45, then round again.
    if (StatusBarWanted) {
        // The opacity must stay a multiple of 4, because both fades stop on an exact match with 32
        // or 0.
        if (StatusBarOpacity != 32) StatusBarOpacity = static_cast<uint8_t>(StatusBarOpacity + 4);
    } else if (StatusBarOpacity != 0) {
        StatusBarOpacity = static_cast<uint8_t>(StatusBarOpacity - 4);
    }
    if (device::PowerSource == 1) {
        device::BatteryGlyphValue = static_cast<uint8_t>(device::BatteryGlyphValue + 1);
        if (device::BatteryGlyphValue > 45) device::BatteryGlyphValue = 3;
    }
}

void DrawScrollIndicator() {
    const graphics::DrawingView& view = graphics::MainScreen.canvas.view;
    DrawScrollIndicator(view.width, view.height, ScaleShift, ListClipY,
                        PointerDown || MotionY.travel != 0);
}

void DrawScrollIndicator(int32_t width, int32_t height, int shift, int32_t listClipY, bool touchActive) {
    if (ScrollIndicatorLevel != 0 && ScrollScale != 0) {
        SetFill(0);
        const int32_t c = ScrollIndicatorHeight;
        // Offset and scale are both negative in a scrolled list: height 320, offset -400 and scale
        // -880 give a centre at y = 145. The 64-bit product cannot overflow.
        const int32_t y = static_cast<int32_t>((static_cast<int64_t>(height) * listClipY) / ScrollScale);
        Fill(width - (6 << shift), y - c / 2, width, y - c / 2 + c, ScrollIndicatorLevel);
    }
    // Lights up within three frames and takes twelve to fade out.
    if (touchActive)
        ScrollIndicatorLevel = static_cast<uint8_t>(std::min(ScrollIndicatorLevel + 4, 12));
    else if (ScrollIndicatorLevel != 0)
        --ScrollIndicatorLevel;
}

}  // namespace qmv::screens
