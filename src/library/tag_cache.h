// The two small cache files of an album folder: "qmv1.tag" with the album's title and
// artist, "qmv2.tag" with its track list (number, title, length). Once written, a cache is
// trusted for as long as it exists; it is written whole under a temporary name and renamed
// into place, so that a crash or a full card never leaves half a file behind.
//
// Both formats are UTF-16LE text behind one length byte, no header, no version:
//
//   qmv1.tag:  u8 n1 | n1 bytes album (terminator included) | u8 n2 | n2 bytes artist
//   qmv2.tag:  u8 N (track count modulo 256) | N track records
//   record:    u8 number (position from 1, modulo 256) | u8 L | L bytes title | u32 BE seconds
//
// A length is 2 x characters + 2; texts are cut to 126 characters so that it stays within
// 254. Reading never goes past the end of the file: a length beyond it takes what is
// there, an odd length ends the text after its last whole code unit, and a record cut short
// ends the track list. The free functions keep no state and are safe from either thread;
// the player's measured lengths below are the UI thread's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/album_list.h"

namespace qmv::library {

inline constexpr std::u16string_view AlbumTagCacheName = u"qmv1.tag";
inline constexpr std::u16string_view TrackListCacheName = u"qmv2.tag";
// The most characters a length byte can carry with the terminator: (254 - 2) / 2.
inline constexpr size_t MaxCachedTextLength = 126;

// One row of the track-list cache.
struct TrackListRecord {
    uint8_t number = 0;     // as stored; the writer numbers records by position
    std::u16string title;   // up to its terminator
    uint32_t seconds = 0;   // whole seconds, 0 when unknown
};

// The texts of a "qmv1.tag" file's bytes; each ends at its first zero code unit.
void ParseAlbumTagCache(std::span<const uint8_t> bytes, std::u16string& album, std::u16string& artist);
// The bytes of a "qmv1.tag" file for the two texts (each cut to 126 characters).
std::vector<uint8_t> EncodeAlbumTagCache(std::u16string_view album, std::u16string_view artist);

// The records of a "qmv2.tag" file's bytes: at most N, fewer when the file ends first.
std::vector<TrackListRecord> ParseTrackListCache(std::span<const uint8_t> bytes);
// The bytes of a "qmv2.tag" file: N = records modulo 256, each record numbered by its
// position from 1 (modulo 256) whatever its number field holds, titles cut to 126.
std::vector<uint8_t> EncodeTrackListCache(const std::vector<TrackListRecord>& records);

// 0 when the file cannot be opened; otherwise the entry's album and artist fields are
// filled from it (empty for what the file does not hold) and 1.
int ReadAlbumTagCache(std::u16string_view cachePath, AlbumEntry& entry);
// Writes the entry's album and artist, replacing the file whole; false when it cannot be
// written (read-only media, a full card), leaving whatever was there.
bool WriteAlbumTagCache(std::u16string_view cachePath, const AlbumEntry& entry);

// False when the file cannot be opened.
bool ReadTrackListCache(std::u16string_view cachePath, std::vector<TrackListRecord>& records);
bool WriteTrackListCache(std::u16string_view cachePath, const std::vector<TrackListRecord>& records);

// Track lengths the player measured in this run, by track path (UI thread only). A
// track-list cache written or read afterwards takes them in place of the estimate.
inline std::map<std::u16string, uint32_t> MeasuredTrackSeconds;
// Keeps the player's length of the track at `position` in its folder's sorted track list;
// when the folder's "qmv2.tag" holds another length for it, the file is rewritten.
void NoteMeasuredTrackSeconds(std::u16string_view trackPath, int32_t position, uint32_t seconds);
// Puts the measured lengths of `tracks` (the folder's sorted track list) into the rows;
// true when a row changed.
bool ApplyMeasuredTrackSeconds(const TrackList& tracks, std::vector<TrackListRecord>& rows);

}  // namespace qmv::library
