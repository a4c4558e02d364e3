/*
 * Paints the track list of an album folder into two off-screen pictures, one row per track with
 * number, title and time. Both drawing functions fetch their rows first, from the folder's cache
 * file or by opening the tracks, then lay down a stretched background and write the rows over it.
 * The album panel is rebuilt on each call and relies on AlbumTrackList being filled beforehand.
 * The flip panel lists the folder itself, adds a header with cover, artist and album, and is
 * skipped while index and folder match the last build. The text helpers share one scratch surface,
 * so a result must be used before the next text is rendered.
 */
#include "library/track_panels.h"

#include <algorithm>

#include "config/log.h"
#include "graphics/blit.h"
#include "graphics/display.h"
#include "graphics/image_loading.h"
#include "graphics/scale.h"
#include "graphics/screen_size.h"
#include "graphics/text.h"
#include "library/album_art.h"
#include "library/album_loading.h"
#include "library/media_info.h"
#include "library/storage.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "playback/transport.h"
#include "screens/layout.h"

namespace qmv::library {

namespace {

// Layout numbers are given for scale shift 0 and doubled per step: with a shift of 1, a row of 28
// becomes 56 pixels.
int32_t Units(int32_t n) { return n << screens::ScaleShift; }
int32_t RowHeight() { return Units(28); }
int32_t ListFontHeight() { return Units(14); }

// The album index and folder the FlipTrackPanel was last built for.
int32_t FlipPanelAlbum = -1;
std::u16string FlipPanelFolder;

// Filled by Background() on first need and kept for later panels; while it has no pixels the load
// is tried again on the next call.
graphics::Surface LoadedBackground;
graphics::Surface TextScratch;

// The skin's picture is looked at first on each call, so one that is set later takes over from the
// copy loaded here.
const graphics::Surface* Background() {
    if (TrackPanelBackground && graphics::HasPixels(*TrackPanelBackground)) return TrackPanelBackground;
    if (!graphics::HasPixels(LoadedBackground)) {
        std::u16string path = platform::ProgramFolder() + std::u16string(TrackPanelBackgroundFile);
        graphics::LoadPicture(LoadedBackground, graphics::MainScreen, std::u16string_view(path),
                              graphics::FitNaturalSize, 0, 0);
    }
    return graphics::HasPixels(LoadedBackground) ? &LoadedBackground : nullptr;
}

// A new panel of the size, filled from pabg.png stretched over it (black without it).
bool NewPanel(graphics::Surface& panel, int32_t width, int32_t height) {
    graphics::ReleaseSurface(panel, false);
    // An empty track list gives DrawAlbumTrackPanel a height of 0 and ends here.
    if (width <= 0 || height <= 0) return false;
    if (const graphics::Surface* background = Background())
        if (graphics::ScaleSurface(panel, *background, width, height, false)) return true;
    // Reached when there is no background and also when scaling it failed, so a missing picture
    // costs the decoration and not the list.
    return graphics::CreateBlankSurface(panel, width, height, 0, false);
}

// White text on black, the black keyed out, at (x, y) of the panel; within maxWidth x
// maxHeight when those are given. Returns the text's height (0 when nothing was drawn).
int32_t DrawText(graphics::Surface& panel, std::u16string_view text, int32_t x, int32_t y, int32_t fontHeight,
                 int32_t maxWidth = 0, int32_t maxHeight = 0) {
    if (text.empty()) return 0;
    if (!graphics::RenderText(TextScratch, graphics::MainScreen, fontHeight, graphics::WeightMedium,
                              graphics::TextWhite, text, graphics::TextSingleLine, maxWidth, maxHeight, 0,
                              graphics::TextBlack))
        return 0;
    // The rendered surface may be larger than the limits, so the blit is cut to them; the height
    // returned below is still the uncut one.
    int32_t width = maxWidth > 0 ? std::min(TextScratch.width, maxWidth) : TextScratch.width;
    int32_t height = maxHeight > 0 ? std::min(TextScratch.height, maxHeight) : TextScratch.height;
    graphics::BlitSurface(panel, TextScratch, x, y, width, height, 0, 0, graphics::ModeColourKey, graphics::OpaqueLevel);
    return TextScratch.height;
}

// The height a text of the list font takes in a row: measured once per panel.
int32_t RowTextHeight() {
    // One digit stands for the whole list: with a shared height the texts of a row get the same y
    // whatever their letters. If rendering fails, the nominal font height serves instead.
    if (!graphics::RenderText(TextScratch, graphics::MainScreen, ListFontHeight(), graphics::WeightMedium,
                              graphics::TextWhite, u"0", graphics::TextSingleLine, 0, 0, 0, graphics::TextBlack))
        return ListFontHeight();
    return TextScratch.height;
}

// One track row: number, title and time, each centred in the row the same way. `timeX` is
// where the time column starts.
void DrawTrackRow(graphics::Surface& panel, const TrackListRecord& row, int32_t top, int32_t textHeight, int32_t timeX) {
    const int32_t h = RowHeight();
    // The text is centred on the upper half of the row: with h = 56 and a text height of 20, y is
    // top + (28 - 20) / 2 = top + 4.
    const int32_t y = top + (h / 2 - textHeight) / 2;
    DrawText(panel, platform::FormatText(u"%d", {int32_t{row.number}}), Units(3), y, ListFontHeight());
    // The title starts at 35 units and leaves the last 33 to the time: a panel 320 wide at shift 0
    // gives it 320 - 33 - 35 = 252 pixels.
    DrawText(panel, row.title, Units(35), y, ListFontHeight(), panel.width - Units(33) - Units(35), Units(30));
    // 0 means unknown, so the time column stays empty instead of showing a zero length.
    if (row.seconds != 0)
        DrawText(panel, playback::FormatMinutesSeconds(static_cast<int32_t>(row.seconds)), timeX, y, ListFontHeight());
}

}  // namespace

bool LoadTrackListRows(std::u16string_view folder, const TrackList& tracks, std::vector<TrackListRecord>& rows) {
    std::u16string cache = JoinPath(folder, TrackListCacheName);
    // The File is a temporary that is gone after this statement, before the cache is read or
    // replaced below.
    bool exists = platform::File::Open(cache, platform::File::Mode::Read).IsOpen();
    config::DebugLog(u"%s %d", cache, exists ? 1 : 0);
    if (exists && ReadTrackListCache(cache, rows)) {
        // Lengths the player measured since the file was written replace its estimates.
        if (ApplyMeasuredTrackSeconds(tracks, rows)) WriteTrackListCache(cache, rows);
        return true;
    }

    // A read that failed may have left rows behind.
    rows.clear();
    uint32_t k = 0;
    for (const std::u16string& track : tracks) {
        TrackListRecord row;
        // Wraps like the cache's number byte: track 256 gets 0 and track 257 gets 1.
        row.number = static_cast<uint8_t>(++k & 0xFF);
        if (MediaInfoService* service = MediaInfo) {
            // One hold of the lock spans open, title, duration and close, so another holder of it
            // cannot open a different track in between.
            platform::LockGuard lock(service->ObjectLock());
            service->OpenTrack(track);
            GetTrackTitle(service, track);
            row.title = TrackTitle;
            // Part seconds are dropped: 215900 ms becomes 215.
            row.seconds = service->GetDurationMs() / 1000;
            service->CloseTrack();
        }
        rows.push_back(std::move(row));
    }
    ApplyMeasuredTrackSeconds(tracks, rows);
    // The result is not needed: when the write fails the rows are still returned for drawing.
    WriteTrackListCache(cache, rows);
    return false;
}

void DrawAlbumTrackPanel() {
    if (!CurrentQueueEntry) return;
    std::u16string folder = FolderOfPath(CurrentQueueEntry->path);
    std::vector<TrackListRecord> rows;
    LoadTrackListRows(folder, AlbumTrackList, rows);

    bool turned = graphics::DrawOrientation == 1 || graphics::DrawOrientation == 4;
    int32_t width = turned ? graphics::ScreenHeight : graphics::ScreenWidth;
    // The height follows the folder's tracks, not the cached rows. Ten tracks at shift 0 give 280;
    // the last row starts at 8 + 9 * 28 = 260, and its text fits because it sits in the row's
    // upper half.
    int32_t height = static_cast<int32_t>(AlbumTrackList.size()) * RowHeight();
    if (!NewPanel(AlbumTrackPanel, width, height)) return;
    int32_t textHeight = RowTextHeight();
    int32_t timeX = width - Units(33) + Units(2);
    for (size_t r = 0; r < rows.size(); ++r) {
        int32_t top = Units(8) + static_cast<int32_t>(r) * RowHeight();
        if (top >= height) break;  // a cache that lists more rows than the folder holds
        DrawTrackRow(AlbumTrackPanel, rows[r], top, textHeight, timeX);
    }
}

void ResetFlipTrackPanel() {
    FlipPanelAlbum = -1;
    FlipPanelFolder.clear();
}

void DrawFlipTrackPanel(AlbumEntry& entry) {
    std::u16string folder(entry.folder, std::find(std::begin(entry.folder), std::end(entry.folder), u'\0'));
    // The index alone could name another album after a rescan; the folder makes sure.
    if (FlipPanelAlbum == CurrentAlbumIndex && FlipPanelFolder == folder) return;
    config::DebugLog(u"start load af af");
    // Noted before the build, so a panel that cannot be made is not tried again until the album
    // changes or ResetFlipTrackPanel is called.
    FlipPanelAlbum = CurrentAlbumIndex;
    FlipPanelFolder = folder;
    FlipTrackList.clear();
    ListFolderTracks(folder, FlipTrackList);
    SortPaths(FlipTrackList);

    const int32_t n = static_cast<int32_t>(FlipTrackList.size());
    const int32_t h = RowHeight();
    const int32_t screenHeight = graphics::ScreenHeight;
    // With a screen height of 480 and rows of 28, lists from 17 - 3 = 14 tracks on can scroll: 20
    // tracks give 240 - 560 - 5 = -325, 10 tracks give 0.
    FlipPanelLowest = n >= screenHeight / h - 3 ? screenHeight / 2 - n * h - 5 : 0;
    FlipPanelElasticLow = FlipPanelLowest - screenHeight / 4;
    FlipPanelElasticHigh = screenHeight / 4;

    int32_t width = NowPlayingCoverSizes.coverSize - Units(20);
    // Two rows more than there are tracks, for the header; an empty folder still gets a panel with
    // cover and names.
    if (!NewPanel(FlipTrackPanel, width, (n + 2) * h)) {
        config::DebugLog(u"end load af af");
        return;
    }

    // The cover at the top right, one and a half rows high.
    int32_t side = h * 3 / 2;
    int32_t coverWidth = side, coverHeight = side;
    if (AlbumTableCover.openGl) {
        // The ratios shrink or stretch the square: side 42 and a width ratio of 0.75 give 31, the
        // fraction being cut off.
        coverWidth = static_cast<int32_t>(static_cast<float>(side) * entry.widthRatio);
        coverHeight = static_cast<int32_t>(static_cast<float>(side) * entry.heightRatio);
    }
    graphics::Surface cover;
    if (AlbumEntryLoaded(entry) && coverWidth > 0 && coverHeight > 0 &&
        graphics::ScaleSurface(cover, entry.cover, coverWidth, coverHeight, false))
        graphics::BlitSurface(FlipTrackPanel, cover, width - cover.width - 1, 1, 0, 0, 0, 0, graphics::ModeCopy,
                              graphics::OpaqueLevel);
    graphics::DestroySurface(cover);

    std::u16string_view artist(entry.artist, std::find(std::begin(entry.artist), std::end(entry.artist), u'\0') - entry.artist);
    std::u16string_view album(entry.album, std::find(std::begin(entry.album), std::end(entry.album), u'\0') - entry.album);
    int32_t artistHeight = DrawText(FlipTrackPanel, artist, Units(3), Units(5), ListFontHeight());
    // An empty artist returns height 0, which moves the album title up into its place.
    DrawText(FlipTrackPanel, album, Units(3), artistHeight + Units(2) + Units(5), Units(22));

    std::vector<TrackListRecord> rows;
    bool hit = LoadTrackListRows(folder, FlipTrackList, rows);
    config::DebugLog(hit ? u"has af cache" : u"no af cache");
    int32_t textHeight = RowTextHeight();
    int32_t timeX = width - Units(33) + 2;  // 2 pixels at every scale
    for (size_t r = 0; r < rows.size(); ++r) {
        int32_t top = 2 * h + static_cast<int32_t>(r) * h;
        // The cache may hold more rows than the folder has tracks; those would fall below the
        // panel.
        if (top >= FlipTrackPanel.height) break;
        if (hit) config::DebugLog(u"draw %d", static_cast<int32_t>(r));
        DrawTrackRow(FlipTrackPanel, rows[r], top, textHeight, timeX);
    }
    config::DebugLog(u"end load af af");
}

}  // namespace qmv::library
