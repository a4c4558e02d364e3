// The two pictures of an album's track list, drawn from the folder's "qmv2.tag" (made the
// first time from the tracks themselves): the AlbumTrackPanel on the back of the
// now-playing cover and the FlipTrackPanel of the album-flip view. UI thread only.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "graphics/surface.h"
#include "library/album_list.h"
#include "library/tag_cache.h"
#include "screens/now_playing.h"

namespace qmv::library {

using screens::AlbumTrackPanel;  // the now-playing screen shows it
inline graphics::Surface FlipTrackPanel;

// The skin picture pabg.png as the skin loaded it; without one the panels load it from
// the skin file themselves (and stay black when there is none).
inline const graphics::Surface* TrackPanelBackground = nullptr;
inline constexpr std::u16string_view TrackPanelBackgroundFile = u"\\gfx\\pabg.png";

// The FlipTrackPanel's scroll range, for the touch input that moves it: the lowest panel
// position and the elastic bounds beyond which a drag does not pull it.
inline int32_t FlipPanelLowest = 0;
inline int32_t FlipPanelElasticLow = 0;
inline int32_t FlipPanelElasticHigh = 0;

// The rows of a folder's track list: from its "qmv2.tag" when that opens (true, the file
// deciding the rows), otherwise measured from `tracks` (its sorted music files) through the
// media-information service and written to "qmv2.tag" (false).
bool LoadTrackListRows(std::u16string_view folder, const TrackList& tracks, std::vector<TrackListRecord>& rows);

// The AlbumTrackPanel for the current track's folder and AlbumTrackList.
void DrawAlbumTrackPanel();
// The FlipTrackPanel for the album the view shows (CurrentAlbumIndex); nothing when it was
// built for that album already. Rebuilds FlipTrackList.
void DrawFlipTrackPanel(AlbumEntry& entry);
// Forgets which album the FlipTrackPanel was built for (the next call builds it).
void ResetFlipTrackPanel();

}  // namespace qmv::library
