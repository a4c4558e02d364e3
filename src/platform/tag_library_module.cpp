// The TagLib half of the tag reader, a module of its own (tag_library_reader.cpp loads it
// when the first such file is read), so that a program that reads none of these formats
// never loads TagLib.
#include "platform/tag_library_module.h"

#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace qmv::platform {

namespace {

// Enough for an Ogg page header with the longest segment table, 27 + 255 = 282 bytes, and the
// signature of the packet behind it.
constexpr size_t SniffBytes = 512;
constexpr size_t Id3HeaderBytes = 10;

// The length is compared first, so a buffer shorter than the prefix is a mismatch and is not read
// past its end.
bool StartsWith(const uint8_t* bytes, size_t count, std::string_view prefix) {
    return count >= prefix.size() && std::memcmp(bytes, prefix.data(), prefix.size()) == 0;
}

// TagLib's messages about broken files would go to standard error; the reader's caller
// decides what to say about a file.
class QuietDebugListener : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String&) override {}
};

void SilenceTagLib() {
    // Static because TagLib keeps the pointer after the call. The second static makes the
    // registration run once, even when several threads arrive together.
    static QuietDebugListener listener;
    static const bool silenced = (TagLib::setDebugListener(&listener), true);
    (void)silenced;
}

// TagLib's text as UTF-16: up to the first zero, at most TaggedTextCapacity units, a
// character beyond 16 bits as its surrogate pair and never half of one.
std::u16string ToUtf16(const TagLib::String& text) {
    std::u16string out;
    for (wchar_t w : text) {
        auto c = static_cast<uint32_t>(w);
        if (c == 0) break;
        // Values beyond Unicode's last code point have no surrogate pair, so they become the
        // replacement character.
        if (c > 0x10FFFF) c = 0xFFFD;
        if (c >= 0x10000) {
            // A pair needs two free units; with one left the text ends before this character.
            if (out.size() + 2 > TaggedTextCapacity) break;
            // U+1F600 becomes 0xF600 here; its upper ten bits are 0x3D and its lower ten 0x200,
            // which gives D83D DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            if (out.size() + 1 > TaggedTextCapacity) break;
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// The leading decimal number of a text: white space and a sign allowed before the digits,
// the first other character ends it ("3/12" gives 3, "2019-05-01" gives 2019); 0 without
// digits, clamped to the 32-bit range.
int32_t LeadingNumber(const TagLib::String& text) {
    auto it = text.begin();
    while (it != text.end() && (*it == L' ' || *it == L'\t' || *it == L'\n' || *it == L'\r' || *it == L'\v' ||
                                *it == L'\f'))
        ++it;
    bool negative = false;
    if (it != text.end() && (*it == L'+' || *it == L'-')) negative = *it++ == L'-';
    int64_t value = 0;
    for (; it != text.end() && *it >= L'0' && *it <= L'9'; ++it) {
        value = value * 10 + (*it - L'0');
        // Holding the value at 2^31 keeps a long run of digits from overflowing 64 bits. It is one
        // above INT32_MAX so that, negated, it is exactly INT32_MIN; the positive case is clamped
        // below.
        if (value > INT32_MAX) value = int64_t{INT32_MAX} + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The kind comes from the leading bytes of the data, whatever type the file declares for the
// picture. Data too short for a signature is None, which callers treat as unusable.
TaggedPicture PictureKindOf(const TagLib::ByteVector& data) {
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    size_t n = data.size();
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return TaggedPicture::Jpeg;
    if (n >= 4 && p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G') return TaggedPicture::Png;
    return TaggedPicture::None;
}

// Copies the bytes, because info outlives the TagLib file object that owns the data.
void TakePicture(TaggedFileInfo& info, const TagLib::ByteVector& data, TaggedPicture kind, uint8_t type) {
    info.picture = kind;
    info.pictureType = type;
    info.pictureData.assign(reinterpret_cast<const uint8_t*>(data.data()),
                            reinterpret_cast<const uint8_t*>(data.data()) + data.size());
}

// The front cover among the pictures, else the first that is JPEG or PNG.
void ChooseFlacPicture(TaggedFileInfo& info, const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
    const TagLib::FLAC::Picture* first = nullptr;
    for (const TagLib::FLAC::Picture* picture : pictures) {
        // Pictures that are neither JPEG nor PNG are passed over even when marked as front cover,
        // so a usable back cover still wins over an unusable front one.
        if (!picture || PictureKindOf(picture->data()) == TaggedPicture::None) continue;
        if (picture->type() == TagLib::FLAC::Picture::FrontCover) {
            first = picture;
            break;
        }
        // Remembers the first usable picture but keeps looking: a JPEG back cover followed by a
        // PNG front cover gives the PNG.
        if (!first) first = picture;
    }
    if (first) TakePicture(info, first->data(), PictureKindOf(first->data()), static_cast<uint8_t>(first->type()));
}

// Returns a pointer into the map, valid while the comment exists and is not changed. Of a field
// that occurs several times the first value counts.
const TagLib::String* FirstValue(const TagLib::Ogg::FieldListMap& fields, const char* name) {
    auto found = fields.find(name);
    if (found == fields.end() || found->second.isEmpty()) return nullptr;
    return &found->second.front();
}

// A field the comment lacks leaves info as it was, which lets ReadFlac fill the gaps afterwards.
// YEAR is consulted only when there is no DATE; a DATE without digits gives 0 and does not fall
// back to YEAR.
void ReadXiphComment(TaggedFileInfo& info, const TagLib::Ogg::XiphComment* comment) {
    if (!comment) return;
    const TagLib::Ogg::FieldListMap& fields = comment->fieldListMap();
    if (const TagLib::String* v = FirstValue(fields, "TITLE")) info.title = ToUtf16(*v);
    if (const TagLib::String* v = FirstValue(fields, "ARTIST")) info.artist = ToUtf16(*v);
    if (const TagLib::String* v = FirstValue(fields, "ALBUM")) info.album = ToUtf16(*v);
    if (const TagLib::String* v = FirstValue(fields, "TRACKNUMBER")) info.track = LeadingNumber(*v);
    if (const TagLib::String* v = FirstValue(fields, "DATE")) info.year = LeadingNumber(*v);
    else if (const TagLib::String* y = FirstValue(fields, "YEAR")) info.year = LeadingNumber(*y);
}

// Pictures in the comment (METADATA_BLOCK_PICTURE), when the file gave none of its own.
void ReadXiphPicture(TaggedFileInfo& info, TagLib::Ogg::XiphComment* comment) {
    if (comment && info.picture == TaggedPicture::None) ChooseFlacPicture(info, comment->pictureList());
}

void ReadLength(TaggedFileInfo& info, const TagLib::AudioProperties* properties) {
    // Testing for a positive length keeps a negative one from turning into a huge unsigned
    // duration; otherwise durationMs keeps its default.
    if (properties && properties->lengthInMilliseconds() > 0)
        info.durationMs = static_cast<uint32_t>(properties->lengthInMilliseconds());
}

bool ReadFlac(TagLib::IOStream& stream, TaggedFileInfo& info) {
    // The file object borrows the stream and does not delete it; the stream belongs to
    // ReadWithTagLib and must outlive this object.
    TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance());
    if (!file.isValid()) return false;
    ReadXiphComment(info, file.hasXiphComment() ? file.xiphComment() : nullptr);
    // A FLAC file may carry ID3 tags instead: the fields its comment lacks come from those.
    if (TagLib::Tag* tag = file.tag()) {
        if (info.title.empty()) info.title = ToUtf16(tag->title());
        if (info.artist.empty()) info.artist = ToUtf16(tag->artist());
        if (info.album.empty()) info.album = ToUtf16(tag->album());
        // TagLib's numbers are unsigned; one above INT32_MAX becomes 0, meaning absent, instead of
        // wrapping to a negative number.
        if (info.track == 0) info.track = static_cast<int32_t>(tag->track() > INT32_MAX ? 0 : tag->track());
        if (info.year == 0) info.year = static_cast<int32_t>(tag->year() > INT32_MAX ? 0 : tag->year());
    }
    // The file's own picture blocks come first; ReadXiphPicture then does nothing if one of them
    // was taken.
    ChooseFlacPicture(info, file.pictureList());
    if (file.hasXiphComment()) ReadXiphPicture(info, file.xiphComment());
    ReadLength(info, file.audioProperties());
    return true;
}

// One body serves Vorbis, Opus and Ogg FLAC, since the tag of each of these file classes is a Xiph
// comment. An instantiation needs tag(), isValid() and audioProperties() of that shape.
template <class OggFile>
bool ReadOgg(TagLib::IOStream& stream, TaggedFileInfo& info) {
    OggFile file(&stream);
    if (!file.isValid()) return false;
    ReadXiphComment(info, file.tag());
    ReadXiphPicture(info, file.tag());
    ReadLength(info, file.audioProperties());
    return true;
}

bool ReadMp4(TagLib::IOStream& stream, TaggedFileInfo& info) {
    TagLib::MP4::File file(&stream);
    if (!file.isValid()) return false;
    if (const TagLib::MP4::Tag* tag = file.tag()) {
        // Gives the first value of an item, or empty text when the item is missing or holds no
        // strings.
        auto text = [&](const char* key) -> std::u16string {
            if (!tag->contains(key)) return {};
            TagLib::StringList values = tag->item(key).toStringList();
            return values.isEmpty() ? std::u16string() : ToUtf16(values.front());
        };
        info.title = text("\251nam");
        info.artist = text("\251ART");
        info.album = text("\251alb");
        // The pair is track number and track total, so 3 of 12 gives 3.
        if (tag->contains("trkn")) info.track = tag->item("trkn").toIntPair().first;
        if (tag->contains("\251day")) {
            TagLib::StringList values = tag->item("\251day").toStringList();
            if (!values.isEmpty()) info.year = LeadingNumber(values.front());
        }
        if (tag->contains("covr")) {
            for (const TagLib::MP4::CoverArt& cover : tag->item("covr").toCoverArtList()) {
                TaggedPicture kind = PictureKindOf(cover.data());
                if (kind == TaggedPicture::None) continue;
                // MP4 covers carry no role such as front or back, so the type is 0 and the first
                // JPEG or PNG is taken.
                TakePicture(info, cover.data(), kind, 0);
                break;
            }
        }
    }
    ReadLength(info, file.audioProperties());
    return true;
}

// The format of the open stream from its first bytes; the stream is left at its start.
TaggedFormat SniffStream(TagLib::FileStream& stream) {
    TagLib::ByteVector head = stream.readBlock(SniffBytes);
    const auto* bytes = reinterpret_cast<const uint8_t*>(head.data());
    TaggedFormat format = RecogniseTaggedFormat(bytes, head.size());
    // The ten-byte minimum also covers the reads of bytes 5 to 9 below.
    if (format == TaggedFormat::None && head.size() >= Id3HeaderBytes && StartsWith(bytes, head.size(), "ID3")) {
        // FLAC behind an ID3v2 tag: "fLaC" right after the tag (and its footer, in 2.4).
        long size = long{bytes[6] & 0x7F} << 21 | long{bytes[7] & 0x7F} << 14 | long{bytes[8] & 0x7F} << 7 |
                    (bytes[9] & 0x7F);
        // The size has seven bits per byte and leaves out the ten-byte header: size bytes 0, 0, 2,
        // 1 give 2 * 128 + 1 = 257, so the tag ends at 267, or at 277 with a footer.
        long end = static_cast<long>(Id3HeaderBytes) + size + ((bytes[5] & 0x10) ? 10 : 0);
        // A tag that claims to reach the end of the file or beyond has no audio behind it. The
        // seek is needed because a tag with cover art is often longer than the sniffed block.
        if (end < stream.length()) {
            stream.seek(end);
            if (stream.readBlock(4) == TagLib::ByteVector("fLaC", 4)) format = TaggedFormat::Flac;
        }
    }
    // Sniffing a short file may leave the end-of-file state set; it is cleared before rewinding so
    // that the TagLib file object built next on this stream can read.
    stream.clear();
    stream.seek(0);
    return format;
}

// Picks the reader by the file's content, not its name. On failure info holds its defaults, so
// callers never see half-filled fields.
bool ReadWithTagLib(const char* hostPath, TaggedFileInfo& info) {
    info = TaggedFileInfo{};
    SilenceTagLib();
    // TagLib reports broken files through isValid; anything thrown (memory) is caught here.
    try {
        // Opened read-only, and declared ahead of the readers' file objects so that it outlives
        // them.
        TagLib::FileStream stream(hostPath, true);
        if (!stream.isOpen()) return false;
        TaggedFormat format = SniffStream(stream);
        bool read = false;
        switch (format) {
            case TaggedFormat::Flac: read = ReadFlac(stream, info); break;
            case TaggedFormat::OggVorbis: read = ReadOgg<TagLib::Ogg::Vorbis::File>(stream, info); break;
            case TaggedFormat::OggOpus: read = ReadOgg<TagLib::Ogg::Opus::File>(stream, info); break;
            case TaggedFormat::OggFlac: read = ReadOgg<TagLib::Ogg::FLAC::File>(stream, info); break;
            case TaggedFormat::Mp4: read = ReadMp4(stream, info); break;
            case TaggedFormat::None: break;
        }
        if (!read) {
            info = TaggedFileInfo{};
            return false;
        }
        // Set last, so a format other than None goes with a successful read.
        info.format = format;
        return true;
    } catch (...) {
        // The exception may have struck after some fields were filled.
        info = TaggedFileInfo{};
        return false;
    }
}

}  // namespace

}  // namespace qmv::platform

// The module's one entry: what TagLib read, copied into plain data.
extern "C" __attribute__((visibility("default"))) bool QmvReadTaggedFile(const char* hostPath,
                                                                         qmv::platform::TaggedRecord* record) {
    using namespace qmv::platform;
    *record = TaggedRecord{};
    // This object's strings and vector stay inside the module; what crosses is copied into the
    // record.
    TaggedFileInfo info;
    if (!ReadWithTagLib(hostPath, info)) return false;
    if (!info.pictureData.empty()) {
        record->pictureData = static_cast<uint8_t*>(std::malloc(info.pictureData.size()));
        // The picture is copied before the other fields so that, when memory runs out, the record
        // is still empty as a false result requires.
        if (!record->pictureData) return false;
        std::memcpy(record->pictureData, info.pictureData.data(), info.pictureData.size());
        record->pictureSize = info.pictureData.size();
    }
    auto copy = [](TaggedText& to, const std::u16string& from) {
        // The length counts UTF-16 units, not bytes, and no terminator is relied on. The limit
        // keeps the copy inside the fixed array.
        to.length = static_cast<uint32_t>(std::min(from.size(), TaggedTextCapacity));
        std::memcpy(to.units, from.data(), to.length * sizeof(char16_t));
    };
    record->format = info.format;
    copy(record->title, info.title);
    copy(record->artist, info.artist);
    copy(record->album, info.album);
    record->track = info.track;
    record->year = info.year;
    record->durationMs = info.durationMs;
    record->picture = info.picture;
    record->pictureType = info.pictureType;
    return true;
}
