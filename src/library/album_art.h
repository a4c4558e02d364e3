// Album covers: which picture file of an album folder is its cover, the picture embedded in
// a track's tags and where it is kept, the now-playing screen's cover pictures and the tags
// of the now-playing track, and the "CurrentAlbum" value that tells other programs which
// cover is shown.
//
// The now-playing lookups run on the UI thread; the album-flip loading runs the same
// folder lookup on the cover worker too. The threads extract embedded pictures into
// different files ("qmv.bmp", "qmvaf.bmp", "qmvafbg.bmp" in the program folder, which hold
// the raw JPEG or PNG bytes whatever their name says), and both may create an album's
// "folder.jpg": it is only ever created new, never replaced, so the first one written stays.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "graphics/surface.h"
#include "library/id3_reader.h"
#include "library/media_info.h"

namespace qmv::library {

inline constexpr std::u16string_view FolderPictureName = u"folder.jpg";
inline constexpr std::u16string_view CoverPictureName = u"cover.jpg";

// The program folder's picture files: the now-playing screen's embedded cover, and those
// of the album-flip loading on the UI thread and on the cover worker.
std::u16string NowPlayingPictureFile();
std::u16string AlbumFlipPictureFile();
std::u16string CoverWorkerPictureFile();

// The now-playing cover pictures, made by LoadNowPlayingPicture for the now-playing screen
// to draw. UI thread only.
inline graphics::Surface NowPlayingCover;       // fitted into the now-playing cover size
inline graphics::Surface NowPlayingReflection;  // mirror of the shown cover's lower half
inline graphics::Surface SmallCover;            // fitted into the small cover size
inline bool CoverFound = false;                  // false: the default cover is shown instead
inline std::u16string NowPlayingPicturePath;     // the file NowPlayingCover came from; empty without one

// What the screens hand over for the now-playing cover (the library cannot reach up to
// the layout and the skin): the two box sizes and the DefaultCoverPicture, which is
// reflected when an album has no cover. UI thread only.
struct NowPlayingCoverSource {
    int32_t coverSize = 0;       // the now-playing cover size, a square
    int32_t smallCoverSize = 0;  // 33 units
    const graphics::Surface* defaultCover = nullptr;
};
inline NowPlayingCoverSource NowPlayingCoverSizes;

// What the album-art lookup reports to the screen that shows the cover; app hands one in at
// start-up.
class CoverListener {
public:
    virtual ~CoverListener() = default;
    // NowPlayingCover, NowPlayingReflection, SmallCover and CoverFound hold a new cover.
    virtual void NowPlayingCoverChanged() = 0;
};
inline CoverListener* CoverEvents = nullptr;

// 1 and the folder joined with the first "AlbumArt_*_Large.jpg" the folder enumerates,
// else the first "AlbumArt_*_Small.jpg"; 0 when there is neither.
int FindAlbumArtFile(std::u16string_view folder, std::u16string& path);
// "folder.jpg", then "cover.jpg" (each tried by opening it), then FindAlbumArtFile.
bool FindFolderPicture(std::u16string_view folder, std::u16string& path);
// Copies an extracted picture into the folder as "folder.jpg", only when it decodes with
// the image loader (within its size limit) and no file of that name exists; a copy that
// fails part-way is removed again. False when nothing was copied.
bool CopyToFolderPicture(std::u16string_view pictureFile, std::u16string_view folder);

// Loads the cover of an album folder for the now-playing screen (the embedded picture
// that GetNowPlayingTags extracted just before when the folder has none, or when
// AlwaysLoadEmbedAlbumPic is on), its reflection and small copy, sets CoverFound and
// publishes the picture's path; whether the small copy loaded.
bool LoadNowPlayingPicture(std::u16string_view folder);
// The tags of a track already opened with the service, extracting its embedded picture
// when the folder has no picture file (or AlwaysLoadEmbedAlbumPic is on) and copying it to
// "folder.jpg". A track without a title gets its file name without the extension. 1 when a
// title, album or artist is known; 0 without a service.
int GetNowPlayingTags(MediaInfoService* service, std::u16string_view path, TagInfo& info);
// "CurrentAlbum" under the settings key, written and flushed.
void SaveCurrentAlbum(std::u16string_view path);

}  // namespace qmv::library
