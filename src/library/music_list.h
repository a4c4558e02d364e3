// The music list: every track under MusicRoot, one row per DisplayList entry, drawn from a
// small ring of rendered rows that follows the scroll position. UI thread only.
#pragma once

#include <array>
#include <cstdint>

#include "graphics/surface.h"
#include "library/album_list.h"

namespace qmv::library {

// The ring of rendered rows behind RowCache (album_list.h): slot s holds the name of one
// DisplayList row; RowCacheFirstSlot holds RowCache.firstRow and RowCacheCursor points at
// that row's entry. Never more than 16 rows are rendered.
inline constexpr int32_t RowCacheCapacity = 16;
inline std::array<graphics::Surface, RowCacheCapacity> RowCacheSlots;
inline int32_t RowCacheFirstSlot = 0;
inline TrackList::const_iterator RowCacheCursor;
// Rows rendered since start (the benchmark and the tests read it).
inline uint64_t RowCacheRenders = 0;

// The music list's title: "<MusicRoot> (<track count>)", white on black.
inline graphics::Surface MusicTitleSurface;
// The ListClipY the music list was last drawn with, and the music list's lowest ListClipY.
inline int32_t SavedMusicClipY = 0;
inline int32_t MusicListLowest = 0;

// The text of the title for a folder and a track count.
std::u16string MusicTitleText(std::u16string_view root, int32_t trackCount);
// Renders MusicTitleSurface from MusicRoot and LibraryTrackCount.
void RenderMusicTitle();

// Brings the ring to the rows that a list scrolled `top` pixels (>= 0) down shows: only the
// rows that came into view are rendered when the move is shorter than the ring.
void RefillRowCache(int32_t top);
// The music list on the back buffer at scroll offset `clipY`: the rows, the top bar and the
// title. SavedMusicClipY becomes clipY.
void DrawMusicList(int32_t clipY);

}  // namespace qmv::library
