#include "library/id3_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace qmv::library {

namespace {

// ID3v2 tag header, 10 bytes at offset 0:
//   "ID3" | u8 major | u8 revision | u8 flags | u32 syncsafe size (bytes after the header)
constexpr size_t Id3HeaderSize = 10;
constexpr uint8_t Id3FlagUnsynchronised = 0x80;
constexpr uint8_t Id3FlagExtendedHeader = 0x40;
// The second flag byte of a version 2.4 frame header (the format flags).
constexpr uint8_t Frame24Grouped = 0x40;
constexpr uint8_t Frame24Unsynchronised = 0x02;
constexpr uint8_t Frame24DataLength = 0x01;

// ID3v1 tag, the last 128 bytes:
//   "TAG" | title 30 | artist 30 | album 30 | year 4 | comment 28 | 0, track (or comment 2) | genre
constexpr size_t Id3v1Size = 128;
constexpr size_t Id3v1FieldSize = 30;


uint32_t BigEndian24(const uint8_t* p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// 7 bits per byte, most significant first. A set top bit is not part of the number.
uint32_t Syncsafe32(const uint8_t* p) {
    return uint32_t{p[0] & 0x7Fu} << 21 | uint32_t{p[1] & 0x7Fu} << 14 | uint32_t{p[2] & 0x7Fu} << 7 | (p[3] & 0x7Fu);
}

// UTF-16 code units, two bytes each, ending at the first zero unit; an odd last byte is dropped.
void DecodeUtf16(const uint8_t* bytes, size_t length, bool bigEndian, std::u16string& out, size_t capacity) {
    size_t units = std::min(length / 2, capacity - 1);
    std::u16string text;
    text.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        const uint8_t* p = bytes + 2 * i;
        auto unit = static_cast<char16_t>(bigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]));
        if (unit == 0) break;
        text.push_back(unit);
    }
    out = std::move(text);
}

// The offset just past a zero-terminated string of the given ID3 text encoding that starts
// at `from`, or 0 when the terminator is missing. UTF-16 strings end with a zero unit.
size_t SkipTerminatedString(const uint8_t* body, size_t length, size_t from, uint8_t encoding) {
    bool wide = encoding == 1 || encoding == 2;
    if (!wide) {
        for (size_t i = from; i < length; ++i)
            if (body[i] == 0) return i + 1;
        return 0;
    }
    for (size_t i = from; i + 1 < length; i += 2)
        if (body[i] == 0 && body[i + 1] == 0) return i + 2;
    return 0;
}

bool StartsWith(const uint8_t* p, size_t length, std::string_view prefix) {
    return length >= prefix.size() && std::memcmp(p, prefix.data(), prefix.size()) == 0;
}

size_t FindByte(const uint8_t* body, size_t length, size_t from, uint8_t a, uint8_t b) {
    for (size_t i = from; i < length; ++i)
        if (body[i] == a || body[i] == b) return i;
    return length;
}

bool WritePictureFile(std::u16string_view pictureFile, const uint8_t* data, size_t length) {
    platform::File out = platform::File::Open(pictureFile, platform::File::Mode::CreateAlways);
    if (!out.IsOpen()) return false;
    return out.Write(data, length);
}

// JPEG data stored with unsynchronisation: every 0x00 that directly follows a stored 0xFF
// is dropped, and the copy ends after the first stored 0xFF 0xD9 (end of image).
std::vector<uint8_t> RepairUnsynchronisedJpeg(const uint8_t* data, size_t length) {
    std::vector<uint8_t> out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        bool afterFF = i > 0 && data[i - 1] == 0xFF;
        if (afterFF && data[i] == 0x00) continue;
        out.push_back(data[i]);
        if (afterFF && data[i] == 0xD9) break;
    }
    return out;
}

// The first bytes of a JPEG (FF D8 FF) or of a PNG (89 "PNG").
bool IsImageSignature(const uint8_t* p, size_t length) {
    return StartsWith(p, length, "\xFF\xD8\xFF") || StartsWith(p, length, "\x89PNG");
}

// The first image signature at or after `from`; `length` when there is none.
size_t FindImageSignature(const uint8_t* body, size_t length, size_t from) {
    for (size_t i = from; i < length; ++i)
        if ((body[i] == 0xFF || body[i] == 0x89) && IsImageSignature(body + i, length - i)) return i;
    return length;
}

// Where a picture frame's data begins, given where its description begins and where its
// terminator says the description ends (0: terminator missing). The data right after an
// intact description wins when it is a picture. Otherwise the first image signature from
// the description on: a description that lacks its terminator cannot be told from the
// picture by its zeros (a JPEG header has 00 00 pairs a few bytes in), but no text holds
// FF D8 FF or 89 "PNG". `length` when no signature is found at all.
size_t FindPictureData(const uint8_t* body, size_t length, size_t descriptionStart, size_t dataStart) {
    if (dataStart > 0 && IsImageSignature(body + dataStart, length - dataStart)) return dataStart;
    return FindImageSignature(body, length, descriptionStart);
}

// "APIC" (2.3/2.4): u8 encoding | MIME, zero-terminated | u8 picture type |
// description, terminated in its encoding | picture data to the end of the frame.
void WriteApicPicture(const uint8_t* body, size_t length, bool fastAlbumPic, std::u16string_view pictureFile,
                      TagInfo& info) {
    if (length < 5) return;
    // The kind of picture from the MIME type: "png" after the first "/" is PNG, all else JPEG.
    size_t slash = 0;
    while (body[slash] != '/' && length - slash > 4) ++slash;
    bool png = std::memcmp(body + slash + 1, "png", 3) == 0;
    size_t scanFrom = slash + 4;

    // The data is found by its signature where there is one; scanning from the MIME type for
    // a 0xFF or 0x89 alone would stop in the description (the FF FE byte-order mark of a
    // UTF-16 description among them) and write that instead of the picture.
    size_t mimeEnd = SkipTerminatedString(body, length, 1, 0);
    size_t descriptionStart = mimeEnd > 0 && mimeEnd < length ? mimeEnd + 1 : scanFrom;
    size_t dataStart = mimeEnd > 0 && mimeEnd < length ? SkipTerminatedString(body, length, mimeEnd + 1, body[0]) : 0;
    size_t start = FindPictureData(body, length, descriptionStart, dataStart);
    if (start < length) {
        png = body[start] == 0x89;
    } else {
        // No signature: the byte scan, from behind the description where it is intact.
        if (dataStart > 0) scanFrom = dataStart;
        uint8_t marker = png ? 0x89 : 0xFF;
        start = FindByte(body, length, scanFrom, marker, marker);
        if (start >= length) return;  // no image byte: nothing to write
    }
    const uint8_t* data = body + start;
    size_t size = length - start;

    bool written;
    if (!png && !fastAlbumPic && size >= 4 && data[3] == 0x00) {
        std::vector<uint8_t> repaired = RepairUnsynchronisedJpeg(data, size);
        written = WritePictureFile(pictureFile, repaired.data(), repaired.size());
    } else {
        written = WritePictureFile(pictureFile, data, size);
    }
    if (written) info.picture = png ? PictureKind::Png : PictureKind::Jpeg;
}

// "PIC" (2.2): u8 encoding | image format, 3 bytes | u8 picture type | description | data.
void WritePicPicture(const uint8_t* body, size_t length, std::u16string_view pictureFile, TagInfo& info) {
    if (length == 0) return;
    size_t scanFrom = 0;
    size_t dataStart = 0;
    if (length > 5) {
        dataStart = SkipTerminatedString(body, length, 5, body[0]);
        if (dataStart > 0) scanFrom = dataStart;
    }
    size_t start = FindPictureData(body, length, std::min<size_t>(5, length), dataStart);
    if (start >= length) start = FindByte(body, length, scanFrom, 0xFF, 0x89);
    if (start >= length) return;
    if (WritePictureFile(pictureFile, body + start, length - start))
        info.picture = body[start] == 0x89 ? PictureKind::Png : PictureKind::Jpeg;
}

// Undoes unsynchronisation in place: every 0x00 that directly follows a stored 0xFF goes.
// The count of bytes left.
size_t RemoveUnsynchronisation(uint8_t* data, size_t length) {
    size_t out = 0;
    for (size_t i = 0; i < length; ++i) {
        if (i > 0 && data[i] == 0x00 && data[i - 1] == 0xFF) continue;
        data[out++] = data[i];
    }
    return out;
}

}  // namespace

void DecodeLatin1(const uint8_t* bytes, size_t length, std::u16string& out, size_t capacity) {
    if (capacity == 0) capacity = 1;
    std::u16string text;
    for (size_t i = 0; i < length && text.size() < capacity - 1 && bytes[i] != 0; ++i)
        text.push_back(static_cast<char16_t>(bytes[i]));
    out = std::move(text);
}

void DecodeUtf8(const uint8_t* bytes, size_t length, std::u16string& out, size_t capacity) {
    if (capacity == 0) capacity = 1;
    std::u16string text;
    size_t i = 0;
    while (i < length && bytes[i] != 0 && text.size() < capacity - 1) {
        uint8_t lead = bytes[i];
        if (lead < 0x80) {
            text.push_back(lead);
            i += 1;
        } else if ((lead & 0xC0) == 0x80) {
            break;  // a continuation byte where a character should start
        } else if ((lead & 0xE0) == 0xC0) {
            if (i + 1 >= length || bytes[i + 1] == 0) break;
            text.push_back(static_cast<char16_t>((lead & 0x1F) << 6 | (bytes[i + 1] & 0x3F)));
            i += 2;
        } else if ((lead & 0xF0) == 0xE0) {
            if (i + 2 >= length || bytes[i + 1] == 0 || bytes[i + 2] == 0) break;
            text.push_back(static_cast<char16_t>((lead & 0x0F) << 12 | (bytes[i + 1] & 0x3F) << 6 | (bytes[i + 2] & 0x3F)));
            i += 3;
        } else {
            // Four bytes: a character beyond 16 bits, kept as a surrogate pair. A lead byte
            // of five or more, a value beyond U+10FFFF or a pair that does not fit ends the text.
            if ((lead & 0xF8) != 0xF0 || i + 3 >= length || bytes[i + 1] == 0 || bytes[i + 2] == 0 || bytes[i + 3] == 0)
                break;
            uint32_t c = uint32_t{lead & 0x07u} << 18 | uint32_t{bytes[i + 1] & 0x3Fu} << 12 |
                         uint32_t{bytes[i + 2] & 0x3Fu} << 6 | (bytes[i + 3] & 0x3Fu);
            if (c < 0x10000 || c > 0x10FFFF || text.size() + 2 > capacity - 1) break;
            c -= 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
            i += 4;
        }
    }
    out = std::move(text);
}

bool DecodeTextFrame(const uint8_t* body, size_t length, std::u16string& out, size_t capacity) {
    if (length == 0) return false;
    if (capacity == 0) capacity = 1;
    uint8_t encoding = body[0];
    const uint8_t* text = body + 1;
    size_t size = length - 1;
    if (encoding == 0) {
        DecodeLatin1(text, size, out, capacity);
        return true;
    }
    if (size >= 2 && text[0] == 0xFF && text[1] == 0xFE) {
        DecodeUtf16(text + 2, size - 2, false, out, capacity);
        return true;
    }
    if (size >= 2 && text[0] == 0xFE && text[1] == 0xFF) {
        DecodeUtf16(text + 2, size - 2, true, out, capacity);
        return true;
    }
    if (encoding == 2) {
        DecodeUtf16(text, size, true, out, capacity);
        return true;
    }
    if (encoding == 3) {
        DecodeUtf8(text, size, out, capacity);
        return true;
    }
    return false;
}

int32_t ParseDecimal(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
    }
    if (negative) value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

void HandleId3Frame(std::string_view id, bool layout22, const uint8_t* body, size_t length, TagInfo& info,
                    bool fastAlbumPic, std::u16string_view pictureFile) {
    if (id == (layout22 ? "TT2" : "TIT2")) {
        DecodeTextFrame(body, length, info.title, TagTextCapacity);
    } else if (id == (layout22 ? "TP1" : "TPE1")) {
        DecodeTextFrame(body, length, info.artist, TagTextCapacity);
    } else if (id == (layout22 ? "TAL" : "TALB")) {
        DecodeTextFrame(body, length, info.album, TagTextCapacity);
    } else if (id == (layout22 ? "TRK" : "TRCK")) {
        std::u16string scratch;
        if (!DecodeTextFrame(body, length, scratch, TagTextCapacity)) return;
        size_t slash = scratch.find(u'/');
        if (slash != std::u16string::npos) scratch.resize(slash);
        info.track = ParseDecimal(scratch);
    } else if (!pictureFile.empty()) {
        if (!layout22 && id == "APIC") WriteApicPicture(body, length, fastAlbumPic, pictureFile, info);
        else if (layout22 && id == "PIC") WritePicPicture(body, length, pictureFile, info);
    }
}

bool ReadId3v2(platform::File& file, TagInfo& info, bool fastAlbumPic, std::u16string_view pictureFile) {
    uint8_t header[Id3HeaderSize];
    if (!file.Seek(0) || file.ReadFully(header, sizeof header) != sizeof header) return false;
    if (std::memcmp(header, "ID3", 3) != 0) return false;
    uint8_t version = header[3];
    if (version > 4) return false;
    uint8_t flags = header[5];
    size_t tagSize = Syncsafe32(header + 6);
    size_t total = Id3HeaderSize + tagSize;
    // A size beyond the file would only come short; refuse it before asking for the memory.
    int64_t fileSize = file.Size();
    if (fileSize >= 0 && static_cast<uint64_t>(total) > static_cast<uint64_t>(fileSize)) return false;

    std::unique_ptr<uint8_t[]> tag(new (std::nothrow) uint8_t[total]);
    if (!tag) return false;
    std::memcpy(tag.get(), header, sizeof header);
    if (file.ReadFully(tag.get() + Id3HeaderSize, tagSize) != tagSize) return false;

    bool layout22 = version <= 2;
    // Versions 2.2 and 2.3 unsynchronise the whole tag after its header; 2.4 each frame by
    // itself (below). Frame sizes count the bytes as they are once the stuffing is gone.
    if (version <= 3 && (flags & Id3FlagUnsynchronised))
        total = Id3HeaderSize + RemoveUnsynchronisation(tag.get() + Id3HeaderSize, tagSize);
    if (total < (layout22 ? 16u : 20u)) return false;
    const size_t frameHeader = layout22 ? 6 : 10;
    const uint8_t* p = tag.get();

    size_t pos = Id3HeaderSize;
    // An extended header sits between the tag header and the first frame. Its size is
    // big-endian without itself in 2.3, syncsafe with itself in 2.4; one that does not
    // fit is left alone and the walk below stops at it.
    if (!layout22 && (flags & Id3FlagExtendedHeader)) {
        uint64_t extended = version == 3 ? uint64_t{BigEndian32(p + pos)} + 4 : Syncsafe32(p + pos);
        if (extended >= 6 && extended <= total - pos) pos += static_cast<size_t>(extended);
    }

    while (total - pos > frameHeader) {
        const uint8_t* frame = p + pos;
        size_t size = layout22 ? BigEndian24(frame + 3)
                      : version == 3 ? (BigEndian32(frame + 4) & 0x7FFFFFFFu)
                                     : Syncsafe32(frame + 4);
        if (size == 0 || size > total - pos - frameHeader) break;
        std::string_view id(reinterpret_cast<const char*>(frame), layout22 ? 3 : 4);
        uint8_t* body = tag.get() + pos + frameHeader;
        size_t length = size;
        if (version == 4) {
            // Version 2.4 format flags: a group byte, then a data-length indicator (4 bytes,
            // syncsafe) before the data; unsynchronisation of this frame alone, or of all
            // frames when the tag header says so.
            uint8_t format = frame[9];
            size_t skip = ((format & Frame24Grouped) ? 1 : 0) + ((format & Frame24DataLength) ? 4 : 0);
            if (skip > length) skip = length;
            body += skip;
            length -= skip;
            if ((format & Frame24Unsynchronised) || (flags & Id3FlagUnsynchronised))
                length = RemoveUnsynchronisation(body, length);
        }
        HandleId3Frame(id, layout22, body, length, info, fastAlbumPic, pictureFile);
        pos += frameHeader + size;
    }
    return true;
}

bool ReadId3v1(platform::File& file, TagInfo& info) {
    int64_t fileSize = file.Size();
    if (fileSize < static_cast<int64_t>(Id3v1Size)) return false;
    uint8_t tag[Id3v1Size];
    if (!file.Seek(fileSize - static_cast<int64_t>(Id3v1Size)) || file.ReadFully(tag, sizeof tag) != sizeof tag)
        return false;
    if (std::memcmp(tag, "TAG", 3) != 0) return false;

    std::u16string year;
    DecodeLatin1(tag + 93, 4, year, 5);
    info.year = ParseDecimal(year);

    // Trailing spaces go; a field padded with zero bytes ends at its first zero anyway.
    auto field = [&](size_t offset, std::u16string& out) {
        uint8_t text[Id3v1FieldSize + 1] = {};
        std::memcpy(text, tag + offset, Id3v1FieldSize);
        size_t end = Id3v1FieldSize;
        while (end > 0 && text[end - 1] == ' ') text[--end] = 0;
        DecodeLatin1(text, Id3v1FieldSize, out, Id3v1FieldSize + 1);
    };
    field(3, info.title);
    field(33, info.artist);
    field(63, info.album);

    // ID3v1.1: a zero in the comment's 29th byte makes the 30th the track number.
    if (tag[97 + 28] == 0) info.track = tag[97 + 29];
    return true;
}

bool ReadTags(std::u16string_view path, TagInfo& info, bool fastAlbumPic, std::u16string_view pictureFile) {
    platform::File file = platform::File::Open(path, platform::File::Mode::Read);
    if (!file.IsOpen()) return false;
    if (ReadId3v2(file, info, fastAlbumPic, pictureFile)) return true;
    return ReadId3v1(file, info);
}

}  // namespace qmv::library
