// The now-playing cover and the current track's tags.
#pragma once

#include <string_view>

#include "library/id3_reader.h"
#include "library/media_info.h"

namespace qmv::library {

// Loads the cover of the album folder for the now-playing screen; whether the small copy
// loaded.
bool LoadNowPlayingPicture(std::u16string_view folder);
// The tags of a track already opened with the service; 1 when a title, album or artist is
// known. A track without a title gets its file name without the extension as title. 0
// without a service.
int GetNowPlayingTags(MediaInfoService* service, std::u16string_view path, TagInfo& info);

}  // namespace qmv::library
