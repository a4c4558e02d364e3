// The ID3 tags of a music file: title, artist, album, year and track number, and on request
// the embedded cover picture written out as raw image bytes.
//
// The ID3v2 tag at the start of the file (versions 2.2, 2.3 and 2.4) is read in one piece
// and parsed in memory; only when there is none is the 128-byte ID3v1 tag at the end read.
// No state is kept between calls: two threads may read different files at once, as long as
// they are not given the same picture path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace qmv::library {

// Capacity of each text field in code units, terminator included: at most 254 units of text.
constexpr size_t TagTextCapacity = 255;

// The kind of picture the reader wrote to the picture file.
enum class PictureKind : uint8_t { None = 0, Jpeg, Png };

// Filled by the reader; the caller starts from an empty record. Fields that no frame
// supplies keep the caller's values; when a frame occurs twice, the later one wins.
struct TagInfo {
    std::u16string title;   // "TIT2", "TT2", ID3v1 title
    std::u16string artist;  // "TPE1", "TP1", ID3v1 artist
    std::u16string album;   // "TALB", "TAL", ID3v1 album
    int32_t year = 0;       // ID3v1 only
    int32_t track = 0;      // "TRCK", "TRK", ID3v1.1 track byte
    // Set each time a picture frame is written to the picture file: what the reader took it
    // for (JPEG unless its MIME type or first byte says PNG). None when nothing was written.
    PictureKind picture = PictureKind::None;
};

// True when an ID3v2 tag was parsed or an ID3v1 tag was found. `path` is a device path.
// With a non-empty `pictureFile` (a device path) the picture frame is written there,
// created or truncated; with an empty one no picture frame is looked at. With
// `fastAlbumPic` set, pictures are written as stored, without the unsynchronisation repair.
bool ReadTags(std::u16string_view path, TagInfo& info, bool fastAlbumPic, std::u16string_view pictureFile);

// The ID3v2 tag at the start of the open file; false when there is none usable.
bool ReadId3v2(platform::File& file, TagInfo& info, bool fastAlbumPic, std::u16string_view pictureFile);

// The ID3v1 tag in the last 128 bytes of the open file; false when there is none.
bool ReadId3v1(platform::File& file, TagInfo& info);

// One frame of a parsed ID3v2 tag. `layout22` selects the three-letter identifiers of 2.2.
void HandleId3Frame(std::string_view id, bool layout22, const uint8_t* body, size_t length, TagInfo& info,
                    bool fastAlbumPic, std::u16string_view pictureFile);

// A text frame's body (encoding byte first) into `out`, at most capacity - 1 code units,
// ending at the first zero unit. False, with `out` untouched, for an encoding it cannot read
// (UTF-16 without a byte-order mark under encoding 1, unknown encodings, an empty body).
bool DecodeTextFrame(const uint8_t* body, size_t length, std::u16string& out, size_t capacity);

// UTF-8 bytes, ending at a zero byte or after `length` bytes, into at most capacity - 1
// code units. A stray continuation byte or a sequence cut short ends the text; a four-byte
// sequence becomes a surrogate pair (two code units, or the end of the text where only one
// is left).
void DecodeUtf8(const uint8_t* bytes, size_t length, std::u16string& out, size_t capacity);

// Latin-1 bytes, ending at a zero byte or after `length` bytes, into at most capacity - 1
// code units: the default code page for ID3 text.
void DecodeLatin1(const uint8_t* bytes, size_t length, std::u16string& out, size_t capacity);

// A decimal integer the way the standard string-to-long conversion reads it: leading white
// space and a sign allowed, stopping at the first non-digit, 0 without digits. Clamped to
// the 32-bit range.
int32_t ParseDecimal(std::u16string_view text);

}  // namespace qmv::library
