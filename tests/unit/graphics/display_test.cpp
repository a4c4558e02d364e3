// The display back-ends on a device double: which back-end a phone gets, the fall-backs,
// the layouts a device may report, the view, and presenting.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "graphics/display.h"
#include "platform/display_device.h"
#include "platform/png_file.h"
#include "platform/window.h"
#include "support/process.h"

using namespace qmv::graphics;
namespace platform = qmv::platform;

namespace {

// A device whose three roles can each work or fail, with memory the test can look at.
class DeviceDouble : public platform::DisplayDevice {
public:
    // What each role does.
    bool frameBufferWorks = true, surfaceWorks = true, bitmapWorks = true;
    // Format 1 opens as 5-6-5 and format 2 as 5-5-5; the tests below also report 0 and 3, which
    // make the opening fall back to the surface.
    int frameBufferFormat = 1;
    // The frame buffer's description relative to `frame` (an offset into memory).
    ptrdiff_t frameOffset = 0;
    // Strides are in bytes. The default is 8 pixels of 2 bytes a row without padding, so 6 rows
    // take 96 bytes.
    int32_t fbXStride = 2, fbYStride = 2 * 8, fbWidth = 8, fbHeight = 6;
    // The primary surface, the same way.
    ptrdiff_t surfaceOffsetInMemory = 0;
    int32_t surfaceXStride = 2, surfacePitch = 2 * 8;
    int32_t surfaceWidth = 8, surfaceHeight = 6;

    // The 0xAB filling marks untouched bytes: a test that finds it beyond the panel or in the row
    // padding knows that presenting wrote nothing there.
    std::vector<uint8_t> memory = std::vector<uint8_t>(4096, 0xAB);  // frame buffer or surface
    std::vector<std::string> calls;
    std::vector<std::unique_ptr<uint16_t[]>> bitmaps;  // kept, so that each is a new address
    int blits = 0;

    // The call is noted before the role may fail, so the list shows the back-ends that were tried
    // and not just the one that worked.
    bool OpenFrameBuffer(platform::FrameBufferDescription& d) override {
        calls.push_back("fb");
        if (!frameBufferWorks) return false;
        // The address handed out is that of the device's pixel (0, 0). With a negative stride this
        // is not the lowest address of the panel, which is why frameOffset exists.
        d = {frameBufferFormat, 16, memory.data() + frameOffset, fbXStride, fbYStride, fbWidth, fbHeight};
        return true;
    }
    void CloseFrameBuffer() override { calls.push_back("close fb"); }
    // Opening tells only the size. The address and the strides arrive with each lock, so a test
    // can describe a turned surface through LockPrimarySurface.
    bool OpenPrimarySurface(platform::WindowHandle, platform::PixelSize& size) override {
        calls.push_back("surface");
        if (!surfaceWorks) return false;
        size = {surfaceWidth, surfaceHeight};
        return true;
    }
    bool LockPrimarySurface(platform::LockedSurface& locked) override {
        locked = {memory.data() + surfaceOffsetInMemory, surfaceXStride, surfacePitch, 16};
        return true;
    }
    void UnlockPrimarySurface() override {}
    void ClosePrimarySurface() override { calls.push_back("close surface"); }
    // Hands out a fresh zeroed 8 x 6 bitmap, whatever size the other roles report. The double owns
    // the memory and DeleteBitmapSection only notes the call, so addresses from earlier calls stay
    // valid and distinct while a test compares them.
    uint16_t* CreateBitmapSection(platform::WindowHandle, platform::PixelSize& size) override {
        calls.push_back("bitmap");
        if (!bitmapWorks) return nullptr;
        size = {8, 6};
        bitmaps.emplace_back(new uint16_t[48]());
        return bitmaps.back().get();
    }
    void DeleteBitmapSection() override { calls.push_back("delete bitmap"); }
    bool BlitBitmapSection() override {
        ++blits;
        return true;
    }
    void CloseWindow() override { calls.push_back("close window"); }

    // The offset counts bytes from the start of memory, not pixels. Copying the two bytes avoids
    // reading a uint16_t through a byte pointer.
    uint16_t MemoryPixel(size_t byteOffset) const {
        uint16_t p;
        std::memcpy(&p, memory.data() + byteOffset, 2);
        return p;
    }
};

class Display : public ::testing::Test {
protected:
    // Takes the display variables out of the environment, so that the settings of the calling
    // shell cannot change a result. Each value is copied before unsetenv, since the pointer from
    // getenv may not outlive it, and an empty optional keeps "not set" apart from "set to
    // nothing".
    void SetUp() override {
        for (const char* name : {"QMV_OEM", "QMV_DISPLAY", "QMV_TEST_PATTERN", "QMV_SCREEN"}) {
            const char* value = std::getenv(name);
            saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
            unsetenv(name);
        }
        SetDisplayDevice(&device);
    }
    // The display is closed while the double is still installed, because closing calls into the
    // device. Only then is the pointer withdrawn, as the double dies with the fixture. MainScreen
    // outlives the test, so the fields a test may have altered are put back for the next one.
    void TearDown() override {
        CloseDisplay(MainScreen);
        SetDisplayDevice(nullptr);
        MainScreen.suspended = false;
        MainScreen.backEnd = BackEndDirectDraw;
        MainScreen.format = Rgb565;
        MainScreen.lastError = 0;
        for (const auto& [name, value] : saved) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    // Opens MainScreen as the named phone would. The caller's backEnd is overwritten with the
    // default first, so what it held before does not matter; after a successful opening it holds
    // the back-end chosen.
    bool Open(const char* oem, int& backEnd) {
        setenv("QMV_OEM", oem, 1);
        backEnd = BackEndDirectDraw;
        return OpenDisplay(MainScreen, 0, backEnd);
    }
    // Fills the back buffer with distinct values.
    static void Paint() {
        // The default 8 x 6 buffer gets 0x1000 to 0x102F. No two pixels are equal and none matches
        // the 0xABAB of untouched memory, so a misplaced or skipped pixel shows.
        Canvas& c = MainScreen.canvas;
        for (uint32_t i = 0; i < c.pixelCount; ++i) c.backBuffer[i] = static_cast<uint16_t>(0x1000 + i);
    }

    DeviceDouble device;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST(DetectBackEnd, PrefixTable) {
    struct Case { const char16_t* oem; int backEnd; };
    // Names match by prefix and by case: "Palm Treo 800w Sprint" still gives 3, while "HT" is too
    // short and "htc touch" is in the wrong case, so both keep the default of 2.
    for (auto [oem, backEnd] : {Case{u"HTC Touch Diamond", 1}, {u"HTC", 1}, {u"MDA Vario", 1}, {u"Xda Orbit", 1},
                                {u"TITA100", 1}, {u"VOGU100", 1}, {u"NIKI200", 1}, {u"Kaiser", 1},
                                {u"Polaris", 1}, {u"P3050", 1}, {u"DIAM100", 1}, {u"RAPH800", 1}, {u"X1i", 1},
                                {u"Palm Treo 800w", 3}, {u"Palm Treo 800w Sprint", 3}, {u"Palm Treo 750", 2},
                                {u"HT", 2}, {u"htc touch", 2}, {u"Standard PC (Q35 + ICH9, 2009)", 2}, {u"", 2}})
        EXPECT_EQ(DetectBackEnd(oem, 2), backEnd) << std::u16string(oem).size();
    EXPECT_EQ(DetectBackEnd(u"Samsung", 7), 7);  // no match keeps the caller's default
}

TEST_F(Display, EachDeviceFallsBackInTheTablesOrder) {
    struct Case {
        const char* oem;
        bool fb, surface, bitmap;
        int backEnd;  // 0: the display cannot be opened
        std::vector<std::string> tried;
    };
    // The bitmap is tried for the Treo 800w alone. An HTC whose frame buffer and surface both fail
    // therefore ends without a display although the bitmap would have worked, and so does an
    // unknown phone.
    const std::vector<Case> cases = {
        {"HTC Touch", true, true, true, 1, {"fb"}},
        {"HTC Touch", false, true, true, 2, {"fb", "surface"}},
        {"HTC Touch", false, false, true, 0, {"fb", "surface"}},
        {"Palm Treo 800w", true, true, true, 3, {"bitmap"}},
        {"Palm Treo 800w", true, true, false, 1, {"bitmap", "fb"}},
        {"Palm Treo 800w", false, true, false, 2, {"bitmap", "fb", "surface"}},
        {"Palm Treo 800w", false, false, false, 0, {"bitmap", "fb", "surface"}},
        {"Some Phone", true, true, true, 2, {"surface"}},
        {"Some Phone", true, false, true, 1, {"surface", "fb"}},
        {"Some Phone", false, false, true, 0, {"surface", "fb"}},
    };
    for (const Case& c : cases) {
        // One double serves all the cases, so its record is emptied and its roles are set anew
        // each time.
        device.calls.clear();
        device.frameBufferWorks = c.fb;
        device.surfaceWorks = c.surface;
        device.bitmapWorks = c.bitmap;
        int backEnd = 0;
        // Cleared so that ENODEV below must come from this opening and not from an earlier failed
        // case.
        errno = 0;
        const bool opened = Open(c.oem, backEnd);
        std::vector<std::string> tried;
        // (the view of the opening makes the bitmap once more: that is not another try)
        for (const auto& call : device.calls)
            if ((call == "fb" || call == "surface" || call == "bitmap") && (tried.empty() || tried.back() != call))
                tried.push_back(call);
        EXPECT_EQ(tried, c.tried) << c.oem << " " << c.backEnd;
        if (c.backEnd == 0) {
            EXPECT_FALSE(opened) << c.oem;
            EXPECT_EQ(MainScreen.lastError, ErrorNoBackEnd);
            EXPECT_EQ(errno, ENODEV);
            EXPECT_EQ(MainScreen.canvas.backBuffer, nullptr);
        } else {
            ASSERT_TRUE(opened) << c.oem << " " << c.backEnd;
            EXPECT_EQ(backEnd, c.backEnd) << c.oem;
            EXPECT_EQ(MainScreen.backEnd, c.backEnd);
            // The bitmap back-end draws in 5-5-5 (code 64). The others end in 5-6-5 (code 128)
            // here, as the double's frame buffer format stays at 1.
            EXPECT_EQ(MainScreen.format.formatCode, c.backEnd == 3 ? 64u : 128u) << c.oem;
        }
        CloseDisplay(MainScreen);
    }
}

TEST_F(Display, EnvironmentNamesTheFirstBackEnd) {
    // The variable outranks the phone's name: an HTC would otherwise begin with the frame buffer,
    // and the unknown phone further down with the surface.
    setenv("QMV_DISPLAY", "bitmap", 1);
    int backEnd = 0;
    ASSERT_TRUE(Open("HTC Touch", backEnd));
    EXPECT_EQ(backEnd, BackEndGdiBitmap);
    CloseDisplay(MainScreen);
    setenv("QMV_DISPLAY", "fb", 1);
    ASSERT_TRUE(Open("Some Phone", backEnd));
    EXPECT_EQ(backEnd, BackEndRawFrameBuffer);
}

TEST_F(Display, FrameBufferFormatsOtherThan565And555AreRejected) {
    struct Case { int format; int backEnd; uint32_t formatCode; };
    // Formats 3 and 0 do not fail the opening. They move it on to the surface, back-end 2, whose
    // format is 5-6-5.
    for (auto [format, backEnd, code] : {Case{1, 1, 128}, {2, 1, 64}, {3, 2, 128}, {0, 2, 128}}) {
        device.calls.clear();
        device.frameBufferFormat = format;
        int chosen = 0;
        ASSERT_TRUE(Open("HTC Touch", chosen)) << format;
        EXPECT_EQ(chosen, backEnd) << format;
        EXPECT_EQ(MainScreen.format.formatCode, code) << format;
        if (backEnd == 2) {
            // The rejected frame buffer was given back before the surface was tried.
            EXPECT_EQ(device.calls, (std::vector<std::string>{"fb", "close fb", "surface"})) << format;
        }
        CloseDisplay(MainScreen);
    }
}

// Both the positions and the depth must fit, not just the channel lengths. The 5-6-5 row with its
// outer offsets 11 and 0 exchanged gives 0, and so does the 5-5-5 layout when the depth is given
// as 15 and not 16.
TEST(FrameBufferFormat, FromTheDevicesBitfields) {
    struct Case { int bpp, ro, rl, go, gl, bo, bl, format; };
    for (auto c : {Case{16, 11, 5, 5, 6, 0, 5, 1}, {16, 10, 5, 5, 5, 0, 5, 2}, {16, 0, 5, 5, 6, 11, 5, 0},
                   {32, 16, 8, 8, 8, 0, 8, 0}, {24, 16, 8, 8, 8, 0, 8, 0}, {16, 12, 4, 8, 4, 4, 4, 0},
                   {15, 10, 5, 5, 5, 0, 5, 0}})
        EXPECT_EQ(platform::FrameBufferFormat(c.bpp, c.ro, c.rl, c.go, c.gl, c.bo, c.bl), c.format) << c.bpp << c.ro;
}

// The panel's memory: 3 pixels a row, 4 rows, packed. The device describes it turned by a
// quarter: 4 wide and 3 high, with an x step that goes back a row, or a y step that goes
// back a pixel. Both describe the same memory from its lowest address once normalised.
TEST_F(Display, NegativeStridesAreDescribedFromTheLowestAddress) {
    // Traced for "x negative": pixel (0, 0) is at byte 18, and each x step goes back 6, so (3, 0)
    // is at byte 0 and (0, 2) at byte 22. For "y negative", (0, 0) is at byte 4, (0, 2) at byte 0
    // and (3, 0) at byte 18. Both cover bytes 0 to 23.
    struct Case { const char* name; ptrdiff_t frame; int32_t xs, ys; };
    for (auto c : {Case{"x negative", 3 * 6, -6, 2}, Case{"y negative", 2 * (3 - 1), 6, -2}}) {
        device.frameOffset = c.frame;
        device.fbXStride = c.xs;
        device.fbYStride = c.ys;
        device.fbWidth = 4;
        device.fbHeight = 3;
        // The case before has written its picture here, so the marker is laid down again;
        // otherwise the check past the panel would rest on old contents.
        std::fill(device.memory.begin(), device.memory.end(), uint8_t{0xAB});
        int backEnd = 0;
        ASSERT_TRUE(Open("HTC Touch", backEnd)) << c.name;
        EXPECT_EQ(MainScreen.width, 3) << c.name;
        EXPECT_EQ(MainScreen.height, 4) << c.name;
        EXPECT_EQ(MainScreen.deviceXStride, 2) << c.name;
        EXPECT_EQ(MainScreen.deviceYStride, 6) << c.name;
        EXPECT_EQ(MainScreen.frameBuffer, device.memory.data()) << c.name;
        Paint();
        ASSERT_TRUE(Present(MainScreen));
        // The normalised rows are 6 bytes long without padding, the same as in the back buffer, so
        // all 3 x 4 x 2 = 24 bytes can be compared in one go.
        EXPECT_EQ(std::memcmp(device.memory.data(), MainScreen.canvas.backBuffer, 24), 0) << c.name;
        EXPECT_EQ(device.memory[24], 0xAB) << c.name;  // nothing written past the panel
        CloseDisplay(MainScreen);
    }
}

// The same turned layout from a primary surface, whose address is taken at every lock.
TEST_F(Display, PrimarySurfaceWithANegativePitchIsWrittenWhereItsRowsAre) {
    // This is the "y negative" layout of the test above, told through the surface: 6 bytes per x
    // step, 2 bytes back per y step, and (0, 0) at byte 4. The canvas must again come out 3 wide
    // and 4 high.
    device.surfaceWidth = 4;
    device.surfaceHeight = 3;
    device.surfaceXStride = 6;
    device.surfacePitch = -2;
    device.surfaceOffsetInMemory = 2 * (3 - 1);
    int backEnd = 0;
    ASSERT_TRUE(Open("Some Phone", backEnd));
    // Pins the path under test, since the double's frame buffer and surface share the same memory.
    ASSERT_EQ(backEnd, 2);
    EXPECT_EQ(MainScreen.width, 3);
    EXPECT_EQ(MainScreen.height, 4);
    Paint();
    ASSERT_TRUE(Present(MainScreen));
    EXPECT_EQ(std::memcmp(device.memory.data(), MainScreen.canvas.backBuffer, 24), 0);
    EXPECT_EQ(device.memory[24], 0xAB);
}

TEST_F(Display, PaddedFrameBufferRowsAreCopiedRowByRow) {
    device.fbWidth = 5;
    device.fbHeight = 3;
    device.fbYStride = 16;  // 10 bytes of pixels, 6 of padding
    int backEnd = 0;
    ASSERT_TRUE(Open("HTC Touch", backEnd));
    // The back buffer stays packed whatever the device's stride: 5 x 3 pixels of 2 bytes make 30,
    // while the device's rows span 48.
    EXPECT_EQ(MainScreen.canvas.byteSize, 30u);
    Paint();
    ASSERT_TRUE(Present(MainScreen));
    for (int y = 0; y < 3; ++y) {
        // The device row advances by 16 bytes but the painted value by 5 pixels. Pixel (2, 1) is
        // thus at byte 20 and holds 0x1007.
        for (int x = 0; x < 5; ++x) EXPECT_EQ(device.MemoryPixel(16 * y + 2 * x), 0x1000 + 5 * y + x) << x << "," << y;
        for (int pad = 10; pad < 16; ++pad) EXPECT_EQ(device.memory[16 * y + pad], 0xAB) << y;
    }
    EXPECT_EQ(device.memory[48], 0xAB);
}

TEST_F(Display, ViewOrientationOneStartsAtTheLastRow) {
    ASSERT_TRUE(AllocateBackBuffer(MainScreen, 240, 320));
    auto* base = reinterpret_cast<uint8_t*>(MainScreen.canvas.backBuffer);
    // Taken from the canvas in bytes, so the expected origins below are byte offsets too: row 319
    // starts at 319 x 480.
    const int32_t row = MainScreen.canvas.yStride;
    EXPECT_EQ(SetView(MainScreen, 1), 320);
    const DrawingView& v = MainScreen.canvas.view;
    EXPECT_EQ(v.origin, base + static_cast<ptrdiff_t>(row) * 319);         // logical (0, 0)
    EXPECT_EQ(v.origin + v.xStep, base + static_cast<ptrdiff_t>(row) * 318);  // (1, 0): one row up
    EXPECT_EQ(v.origin + v.yStep, base + static_cast<ptrdiff_t>(row) * 319 + 2);  // (0, 1): next pixel
    EXPECT_EQ(v.height, 240);
    EXPECT_EQ(MainScreen.viewOrigin1, v.origin);

    EXPECT_EQ(SetView(MainScreen, 4), 320);
    EXPECT_EQ(MainScreen.canvas.view.origin, base + 2 * 239);  // last pixel of the first row
    EXPECT_EQ(MainScreen.canvas.view.origin + MainScreen.canvas.view.xStep, base + 2 * 239 + row);
    // The return value is the logical width: 240 columns when upright, but the 320 rows for
    // orientations 1 and 4.
    EXPECT_EQ(SetView(MainScreen, 2), 240);  // anything else is orientation 0
    EXPECT_EQ(MainScreen.viewOrientation, 0);
    EXPECT_EQ(MainScreen.canvas.view.origin, base);
}

TEST_F(Display, BitmapViewMakesTheBitmapAnew) {
    int backEnd = 0;
    ASSERT_TRUE(Open("Palm Treo 800w", backEnd));
    ASSERT_EQ(backEnd, 3);
    // Made at the set-up, and again by the view the opening sets.
    ASSERT_EQ(device.bitmaps.size(), 2u);
    EXPECT_EQ(MainScreen.canvas.backBuffer, device.bitmaps[1].get());
    // A turned view of the 8 x 6 bitmap is 6 wide. Setting it replaces the back buffer, so a
    // pointer to the old pixels must not be used after SetView with this back-end.
    EXPECT_EQ(SetView(MainScreen, 1), 6);
    ASSERT_EQ(device.bitmaps.size(), 3u);
    EXPECT_EQ(MainScreen.canvas.backBuffer, device.bitmaps[2].get());
    EXPECT_EQ(MainScreen.canvas.yStride, 16);
    // Orientation 1 begins at the last row: 5 rows of 16 bytes, 80 bytes into the new bitmap and
    // not the old one.
    EXPECT_EQ(MainScreen.canvas.view.origin, reinterpret_cast<uint8_t*>(device.bitmaps[2].get()) + 16 * 5);
    ASSERT_TRUE(Present(MainScreen));
    // One blit in total shows that neither the opening nor the change of view puts anything on the
    // screen; only Present does.
    EXPECT_EQ(device.blits, 1);
}

TEST_F(Display, PresentWhileSuspendedLeavesTheScreenAsItWas) {
    int backEnd = 0;
    ASSERT_TRUE(Open("HTC Touch", backEnd));
    Paint();
    ASSERT_TRUE(Present(MainScreen));
    // A copy of the whole device memory, so a write anywhere during the suspension is noticed.
    const std::vector<uint8_t> shown = device.memory;
    SuspendDisplay(MainScreen);
    // Changes the back buffer while suspended. Without a difference, a Present that wrongly went
    // through would leave the same memory and pass unseen. The pixel is kept and appears with the
    // first Present after the resume.
    MainScreen.canvas.backBuffer[0] = 0xFFFF;
    EXPECT_FALSE(BeginFrame(MainScreen));
    EXPECT_FALSE(Present(MainScreen));
    EXPECT_EQ(MainScreen.lastError, ErrorSuspended);
    EXPECT_EQ(device.memory, shown);
    ResumeDisplay(MainScreen);
    ASSERT_TRUE(Present(MainScreen));
    EXPECT_EQ(device.MemoryPixel(0), 0xFFFF);
}

TEST_F(Display, CloseGivesEverythingBack) {
    int backEnd = 0;
    ASSERT_TRUE(Open("Some Phone", backEnd));
    // Drops the calls of the opening, so the list compared below holds just those of the closing:
    // the surface first, then the window.
    device.calls.clear();
    CloseDisplay(MainScreen);
    EXPECT_EQ(device.calls, (std::vector<std::string>{"close surface", "close window"}));
    EXPECT_EQ(MainScreen.canvas.backBuffer, nullptr);
    EXPECT_EQ(MainScreen.viewOrigin1, nullptr);
    // Presenting a closed display must fail quietly, as there is no back buffer left to copy.
    EXPECT_FALSE(Present(MainScreen));
}

TEST_F(Display, TestPatternFillsTheBackBufferBeforePresent) {
    setenv("QMV_TEST_PATTERN", "1", 1);
    int backEnd = 0;
    ASSERT_TRUE(Open("HTC Touch", backEnd));
    ASSERT_TRUE(Present(MainScreen));
    // The test never paints, so the expected pixels can only come from the pattern.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(device.MemoryPixel(16 * y + 2 * x), TestPatternPixel(x, y, false));
}

// The snapshot verb on a window of this process: an answer only after a frame was
// presented, as the PNG of the back buffer.
TEST_F(Display, SnapshotWritesTheNextPresentedFrame) {
    qmv::test::TempFolder folder;
    // Keeps the test out of the user's own runtime directory.
    setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
    platform::ResetWindowRuntime();
    ASSERT_TRUE(platform::RegisterWindowClass(u"SnapshotTest", platform::DefaultWindowProcedure));
    platform::WindowHandle window = platform::CreateWindow(u"SnapshotTest", u"", {});
    ASSERT_NE(window, 0u);
    int backEnd = 0;
    ASSERT_TRUE(Open("Some Phone", backEnd));
    Paint();
    std::string reply;
    // The request itself succeeds even though the path is refused: true here means that a reply
    // came, and the reply carries the error.
    ASSERT_TRUE(platform::RequestWindow(window, "SNAPSHOT relative.png", &reply));
    EXPECT_EQ(reply.rfind("ERR", 0), 0u) << reply;

    const std::string path = folder / "frame.png";
    // The request is answered only once a frame has been presented, so it has to wait on a second
    // thread while this one goes on presenting. Asking and presenting on one thread would block.
    std::thread asker([&] { platform::RequestWindow(window, "SNAPSHOT " + path, &reply, 20000); });
    // The loop is bounded, so a snapshot that never appears ends in a failed check and not in an
    // endless run.
    for (int i = 0; i < 2000 && !std::filesystem::exists(path); ++i) {
        Present(MainScreen);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The other thread writes to reply, and the file can exist before the answer is in, so both
    // are read only after the join.
    asker.join();
    EXPECT_EQ(reply, "OK");
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(platform::ReadPngFile(path, rgb, w, h));
    ASSERT_EQ(w, 8);
    ASSERT_EQ(h, 6);
    for (int i = 0; i < 48; ++i) {
        const uint16_t p = MainScreen.canvas.backBuffer[i];
        // Widens each channel to 8 bits by repeating its top bits below, so that full stays full:
        // 31 gives 248 | 7 = 255, and a green of 63 gives 252 | 3 = 255. The first painted pixel,
        // 0x1000, has a red of 2 and yields 16.
        EXPECT_EQ(rgb[3 * i], ((p >> 11) << 3) | ((p >> 11) >> 2)) << i;
        EXPECT_EQ(rgb[3 * i + 1], (((p >> 5) & 63) << 2) | (((p >> 5) & 63) >> 4)) << i;
        EXPECT_EQ(rgb[3 * i + 2], ((p & 31) << 3) | ((p & 31) >> 2)) << i;
    }
    // TearDown closes the display once more, so CloseDisplay has to accept a screen that is
    // already closed.
    CloseDisplay(MainScreen);
    platform::ResetWindowRuntime();
    unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
