// Tags, length and embedded cover of FLAC, Ogg (Vorbis, Opus, FLAC) and MP4 audio files,
// read with TagLib. The format is recognised by the file's first bytes, not by its name:
// anything else is not read at all. No state between calls; two threads may read at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qmv::platform {

enum class TaggedFormat : uint8_t { None = 0, Flac, OggVorbis, OggOpus, OggFlac, Mp4 };

// What a file's first bytes say it is: "fLaC" (also behind an ID3v2 tag), an Ogg page whose
// first packet is a Vorbis, Opus or FLAC header, an MP4 "ftyp" box. `bytes` holds the start
// of the file; for "fLaC" behind an ID3v2 tag, the four bytes after the tag are needed too,
// so the reader looks there itself.
TaggedFormat RecogniseTaggedFormat(const uint8_t* bytes, size_t count);

enum class TaggedPicture : uint8_t { None = 0, Jpeg, Png };

struct TaggedFileInfo {
    TaggedFormat format = TaggedFormat::None;
    // The first value of each field (Vorbis comments TITLE, ARTIST, ALBUM; MP4 "©nam",
    // "©ART", "©alb"), ending at its first zero unit, at most `TextCapacity` units.
    std::u16string title;
    std::u16string artist;
    std::u16string album;
    int32_t track = 0;  // TRACKNUMBER's leading number ("3/12" gives 3); MP4 "trkn"
    int32_t year = 0;   // DATE's (else YEAR's) leading number; MP4 "©day"
    uint32_t durationMs = 0;  // 0 when the stream's length is not known
    // The front cover, else the first picture (FLAC PICTURE blocks, then Vorbis comments'
    // METADATA_BLOCK_PICTURE; MP4 "covr"), as stored; only JPEG and PNG pictures, recognised
    // by their bytes, count. Empty with `picture` None when there is none.
    TaggedPicture picture = TaggedPicture::None;
    uint8_t pictureType = 0;  // the picture's type (3: front cover); MP4 pictures have none: 0
    std::vector<uint8_t> pictureData;
};

// Texts longer than this many code units are cut (a surrogate pair is never split).
inline constexpr size_t TaggedTextCapacity = 254;

// Reads a host file. False, with `info` emptied, when it cannot be opened, is none of the
// formats, or TagLib finds it broken.
bool ReadTaggedFile(const std::string& hostPath, TaggedFileInfo& info);

}  // namespace qmv::platform
