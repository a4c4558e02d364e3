// Durations and tags of music files without decoding them; shared by the UI thread and
// the cover worker.
//
// The service recognises MPEG audio (.mp3, .mp2) and RIFF/WAVE, counts the samples from the
// headers alone, and hands tag reading to the ID3 reader. Other files open without a length;
// their tags are still read. With the setting MoreFormats on, files named as FLAC, Ogg,
// Opus or AAC are read by the TagLib reader instead (tags, length and picture in one go);
// one that it cannot read opens without a length, and its tags are looked for by the ID3
// reader like any other file's. A raw AAC stream (ADTS frames, an .aac file) is measured by
// its frame headers and its ID3 tags read, as for an MP3.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/id3_reader.h"
#include "platform/files.h"
#include "platform/tag_library_reader.h"
#include "platform/threads.h"

namespace qmv::library {

// One MPEG audio frame header, decoded.
struct FrameHeaderInfo {
    int32_t version = 0;  // 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5
    int32_t layer = 0;    // 1..3
    int32_t channels = 0; // 1 for single channel, else 2
    int32_t sampleRate = 0;
    int32_t bitrate = 0;  // kbit/s
    int32_t frameSize = 0;
    int32_t samplesPerFrame = 0;
};

enum class MediaType : int32_t { None = 0, Mp3 = 1, Wav = 3, Flac = 4, Ogg = 5, Opus = 6, M4a = 7, Aac = 8 };

// The 32-bit header as read big-endian from four bytes; false when it is not a valid one
// (free-format and reserved bitrates, reserved sample rate and layer).
bool ParseFrameHeader(uint32_t header, FrameHeaderInfo& info);

// The bitrate in kbit/s for a version (1..3), a layer (1..3) and an index (0..15); 0 for the
// free-format and reserved indices. MPEG-2.5 shares the MPEG-2 rows.
int32_t BitrateKbps(int32_t version, int32_t layer, uint32_t index);
// The sample rate in Hz for a version (1..3) and an index (0..3); 0 for index 3.
int32_t SampleRateHz(int32_t version, uint32_t index);

// Whether the first 4096 bytes of a file look like MPEG audio: an ID3v2 tag, a RIFF "RMP3",
// a RIFF WAVE holding MPEG audio, or two consecutive frame headers that agree.
bool SniffMp3(std::u16string_view path);

// One audio file at a time. Calling order: OpenTrack, then GetTrackTags and/or GetDurationMs,
// then CloseTrack. The UI thread and the cover worker share the one service: each takes
// ObjectLock() for its whole sequence (the lock is recursive, so OpenTrack and CloseTrack
// still take it inside), so that the other thread's sequence never runs in between.
class MediaInfoService {
public:
    MediaInfoService() = default;
    ~MediaInfoService();
    MediaInfoService(const MediaInfoService&) = delete;
    MediaInfoService& operator=(const MediaInfoService&) = delete;

    // True when the file (a device path) is MPEG audio or WAVE whose length could be worked
    // out. Closes whatever was open before. A file that opens but is neither keeps its path,
    // so that its tags can still be read.
    bool OpenTrack(std::u16string_view path);
    // Length in milliseconds; 0 when nothing was recognised.
    uint32_t GetDurationMs();
    // The ID3 reader on the last OpenTrack's path; false when that file could not be opened.
    bool GetTrackTags(TagInfo& info, bool fastAlbumPic, std::u16string_view pictureFile);
    // Releases the file and the WAVE resources.
    void CloseTrack();

    platform::RecursiveLock& ObjectLock() { return objectLock_; }

    MediaType Type() const { return mediaType_; }
    uint32_t TotalSamples() const { return totalSamples_; }
    const FrameHeaderInfo& Header() const { return header_; }
    const std::u16string& Path() const { return path_; }

private:
    bool OpenFile(std::u16string_view path);
    void CloseFile();
    // The file operations, all under the file lock; with no file open they fail.
    bool SeekFile(int64_t offset);
    size_t ReadFile(void* buffer, size_t bytes);
    int64_t FileSize();

    // The offset of the next plausible frame header from the current position, the file
    // positioned there; nothing at the end of the file.
    std::optional<int64_t> FindSync();
    // The offset of the first occurrence of a four-letter id from `from` on, one byte at a time.
    std::optional<int64_t> FindChunkId(const char (&id)[5], int64_t from);
    bool AnalyseMp3();
    bool AnalyseWav();
    void ReleaseWav();
    // A file named as one of the formats MoreFormats adds, through the TagLib reader; a raw
    // AAC stream (ADTS), which TagLib does not read, by its frame headers.
    bool OpenTaggedFile(std::u16string_view path);
    bool AnalyseAdts();
    bool TaggedFileOpen() const { return tagged_.format != platform::TaggedFormat::None; }
    bool WriteTaggedPicture(TagInfo& info, std::u16string_view pictureFile) const;

    // Guards every seek, read and close of the handle.
    platform::RecursiveLock fileLock_;
    platform::File file_;
    int64_t position_ = 0;
    std::u16string path_;          // at most 259 code units; empty after CloseTrack
    FrameHeaderInfo header_;       // the first frame's (MPEG) or the target format's (WAVE)
    uint32_t totalSamples_ = 0;
    // WAVE only.
    std::vector<uint8_t> sourceFormat_;    // the "fmt " chunk as stored
    std::array<uint8_t, 18> targetFormat_{};  // the PCM format it decodes to
    int64_t dataStart_ = 0;
    uint32_t dataLength_ = 0;
    MediaType mediaType_ = MediaType::None;
    // What the TagLib reader found in the open file; format None for every other file.
    platform::TaggedFileInfo tagged_;
    // Held by OpenTrack and CloseTrack, and by each caller across its whole sequence.
    platform::RecursiveLock objectLock_;
};

// The one service, from CreateMediaInfoService at start-up to CloseMediaInfoService at
// shutdown; null outside that time.
inline MediaInfoService* MediaInfo = nullptr;

bool CreateMediaInfoService();
void CloseMediaInfoService();

}  // namespace qmv::library
