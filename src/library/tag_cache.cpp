/*
 * Stores album tags and track lists in two compact binary formats, and keeps track lengths
 * measured while running in step with them. The Parse and Encode functions work purely on bytes,
 * while the Read and Write functions wrap them with file access. Both formats share one text form:
 * a length byte, then UTF-16LE units with a terminator, written by AppendText and read by
 * ByteReader::Utf16Le, so those two must change together. Measured lengths go into
 * MeasuredTrackSeconds first and from there correct rows that were read or built with another
 * value.
 */
#include "library/tag_cache.h"

#include <algorithm>
#include <optional>

#include "library/storage.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace qmv::library {

namespace {

// The largest cache worth reading: N = 255 records of 1 + 1 + 255 + 4 bytes, and a little.
constexpr size_t MaxCacheFileBytes = 1 + 255 * 261 + 64;

// Reads forward through a file's bytes and never past their end.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    std::optional<uint8_t> U8() {
        if (position_ >= bytes_.size()) return std::nullopt;
        return bytes_[position_++];
    }
    std::optional<uint32_t> U32BigEndian() {
        // The subtraction cannot wrap because position_ never passes the end. On a short read the
        // position stays put. The bytes 00 00 01 2C give 300.
        if (bytes_.size() - position_ < 4) return std::nullopt;
        const uint8_t* p = bytes_.data() + position_;
        position_ += 4;
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
    }
    // `length` bytes of UTF-16LE, or as many as remain, as text: only whole code units,
    // ending at the first zero unit. `whole` tells whether all `length` bytes were there.
    std::u16string Utf16Le(size_t length, bool& whole) {
        size_t available = std::min(length, bytes_.size() - position_);
        whole = available == length;
        const uint8_t* p = bytes_.data() + position_;
        // The whole field is consumed even when the text ends at an earlier zero unit, so the next
        // field is read from its proper place. An odd last byte is skipped too: a length of 5
        // yields at most two units.
        position_ += available;
        std::u16string text;
        for (size_t i = 0; i + 1 < available; i += 2) {
            char16_t unit = static_cast<char16_t>(p[i] | p[i + 1] << 8);
            if (unit == u'\0') break;
            text.push_back(unit);
        }
        return text;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
};

// Appends a length byte and the text with its terminator, cut to 126 characters.
void AppendText(std::vector<uint8_t>& out, std::u16string_view text) {
    // Without a zero unit, find returns npos and the length limit decides. An embedded zero has to
    // end the text here, since the reader would stop there anyway.
    text = text.substr(0, std::min(text.find(u'\0'), MaxCachedTextLength));
    // The length counts bytes, terminator included: "abc" gives 8, and the longest text of 126
    // units gives 254, which still fits the byte.
    out.push_back(static_cast<uint8_t>(2 * text.size() + 2));
    for (char16_t unit : text) {
        out.push_back(static_cast<uint8_t>(unit & 0xFF));
        out.push_back(static_cast<uint8_t>(unit >> 8));
    }
    out.push_back(0);
    out.push_back(0);
}

// The whole file, or nothing when it cannot be opened; files beyond any cache's size are
// read only as far as a cache can reach.
std::optional<std::vector<uint8_t>> ReadCacheFile(std::u16string_view path) {
    platform::File file = platform::File::Open(path, platform::File::Mode::Read);
    if (!file.IsOpen()) return std::nullopt;
    std::vector<uint8_t> bytes(MaxCacheFileBytes);
    size_t filled = 0;
    while (filled < bytes.size()) {
        // A read may return fewer bytes than asked for, so reading goes on until the buffer is
        // full or a call returns zero or less. An error midway keeps what was read so far, and the
        // parsers cope with the cut.
        int64_t n = file.Read(bytes.data() + filled, bytes.size() - filled);
        if (n <= 0) break;
        filled += static_cast<size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

bool WriteCacheFile(std::u16string_view path, const std::vector<uint8_t>& bytes) {
    std::string host = platform::HostPath(path);
    return !host.empty() && platform::ReplaceFileAtomically(host, bytes.data(), bytes.size());
}

}  // namespace

// Damaged input is not reported: a text cut short keeps the units that were there, and a missing
// one stays empty. Since a cut album text uses up the remaining bytes, the artist is then empty as
// well.
void ParseAlbumTagCache(std::span<const uint8_t> bytes, std::u16string& album, std::u16string& artist) {
    ByteReader in(bytes);
    bool whole = false;
    album.clear();
    artist.clear();
    if (auto n1 = in.U8()) album = in.Utf16Le(*n1, whole);
    if (auto n2 = in.U8()) artist = in.Utf16Le(*n2, whole);
}

std::vector<uint8_t> EncodeAlbumTagCache(std::u16string_view album, std::u16string_view artist) {
    std::vector<uint8_t> out;
    AppendText(out, album);
    AppendText(out, artist);
    return out;
}

std::vector<TrackListRecord> ParseTrackListCache(std::span<const uint8_t> bytes) {
    ByteReader in(bytes);
    std::vector<TrackListRecord> records;
    auto count = in.U8();
    if (!count) return records;
    for (uint32_t k = 0; k < *count; ++k) {
        auto number = in.U8();
        auto length = in.U8();
        if (!number || !length) break;
        bool whole = false;
        std::u16string title = in.Utf16Le(*length, whole);
        auto seconds = in.U32BigEndian();
        // The first incomplete record ends the list, and the ones before it are kept: a count of
        // 10 with bytes for four whole records returns four.
        if (!whole || !seconds) break;
        records.push_back(TrackListRecord{*number, std::move(title), *seconds});
    }
    return records;
}

std::vector<uint8_t> EncodeTrackListCache(const std::vector<TrackListRecord>& records) {
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(records.size() & 0xFF));
    uint32_t position = 0;
    for (const TrackListRecord& record : records) {
        ++position;
        // The number written is the record's place in the vector, counted from 1, not the number
        // it was read with.
        out.push_back(static_cast<uint8_t>(position & 0xFF));
        AppendText(out, record.title);
        // Highest byte first, as U32BigEndian expects; the cast keeps the low eight bits of each
        // shift.
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(record.seconds >> shift));
    }
    return out;
}

// Returns 0 and leaves the entry untouched when the file cannot be opened. An empty or damaged
// file still returns 1 and overwrites both fields with whatever could be parsed.
int ReadAlbumTagCache(std::u16string_view cachePath, AlbumEntry& entry) {
    auto bytes = ReadCacheFile(cachePath);
    if (!bytes) return 0;
    std::u16string album, artist;
    ParseAlbumTagCache(*bytes, album, artist);
    CopyToField(entry.album, album);
    CopyToField(entry.artist, artist);
    return 1;
}

bool WriteAlbumTagCache(std::u16string_view cachePath, const AlbumEntry& entry) {
    return WriteCacheFile(cachePath, EncodeAlbumTagCache(FieldText(entry.album),
                                                         FieldText(entry.artist)));
}

bool ReadTrackListCache(std::u16string_view cachePath, std::vector<TrackListRecord>& records) {
    auto bytes = ReadCacheFile(cachePath);
    if (!bytes) return false;
    records = ParseTrackListCache(*bytes);
    return true;
}

bool WriteTrackListCache(std::u16string_view cachePath, const std::vector<TrackListRecord>& records) {
    return WriteCacheFile(cachePath, EncodeTrackListCache(records));
}

// Takes a zero-based position in the cached track list; a negative one means that just the
// in-memory length is updated.
void NoteMeasuredTrackSeconds(std::u16string_view trackPath, int32_t position, uint32_t seconds) {
    MeasuredTrackSeconds[std::u16string(trackPath)] = seconds;
    if (position < 0) return;
    const std::u16string cache = JoinPath(FolderOfPath(trackPath), TrackListCacheName);
    std::vector<TrackListRecord> rows;
    if (!ReadTrackListCache(cache, rows)) return;  // written later, with the measured length
    const auto at = static_cast<size_t>(position);
    // A position past the cached rows is ignored, and an unchanged length spares rewriting the
    // file.
    if (at >= rows.size() || rows[at].seconds == seconds) return;
    rows[at].seconds = seconds;
    WriteTrackListCache(cache, rows);
}

// Pairs tracks and rows by position, so both must be in the same order; the shorter one ends the
// pass. Lengths are found by the exact path text they were noted under. It changes the rows in
// memory and writes no file: the result tells the caller whether a cached copy is now out of date.
bool ApplyMeasuredTrackSeconds(const TrackList& tracks, std::vector<TrackListRecord>& rows) {
    bool changed = false;
    size_t i = 0;
    for (auto track = tracks.begin(); track != tracks.end() && i < rows.size(); ++track, ++i) {
        auto measured = MeasuredTrackSeconds.find(*track);
        if (measured == MeasuredTrackSeconds.end() || rows[i].seconds == measured->second) continue;
        rows[i].seconds = measured->second;
        changed = true;
    }
    return changed;
}

}  // namespace qmv::library
