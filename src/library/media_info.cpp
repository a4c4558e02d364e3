#include "library/media_info.h"

#include <algorithm>
#include <cstring>

#include "platform/paths.h"

namespace qmv::library {

namespace {

// Bitrates in kbit/s, by row (MPEG-1 layers I, II, III; MPEG-2 layer I; MPEG-2 layers II and
// III) and index. Index 0 (free format) and 15 (reserved) are 0.
constexpr int32_t BitrateTable[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};

constexpr int32_t SampleRateTable[3][4] = {
    {44100, 48000, 32000, 0},  // MPEG-1
    {22050, 24000, 16000, 0},  // MPEG-2
    {11025, 12000, 8000, 0},   // MPEG-2.5
};

constexpr size_t SniffBytes = 4096;
constexpr size_t SyncBlock = 512;
constexpr uint32_t MaxBlockAlign = 4096;
constexpr uint16_t WaveFormatPcm = 1;
constexpr int64_t Id3v1Bytes = 128;

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint32_t LittleEndian32(const uint8_t* p) {
    return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}
uint16_t LittleEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[1] << 8 | p[0]); }

void PutLittleEndian16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLittleEndian32(uint8_t* p, uint32_t v) {
    PutLittleEndian16(p, v & 0xFFFF);
    PutLittleEndian16(p + 2, v >> 16);
}

bool Is(const uint8_t* p, const char (&id)[5]) { return std::memcmp(p, id, 4) == 0; }

uint32_t Saturate32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

bool SameStream(const FrameHeaderInfo& a, const FrameHeaderInfo& b) {
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

bool ParseFrameHeaderAt(const uint8_t* p, FrameHeaderInfo& info) { return ParseFrameHeader(BigEndian32(p), info); }

// A cheap look at four bytes before the full parse: the sync bits, a layer, a bitrate index
// that is neither free nor reserved, a sample rate that is not reserved.
bool PlausibleHeader(const uint8_t* p) {
    return p[0] == 0xFF && p[1] >= 0xE0 && (p[1] & 0x06) != 0 && p[2] < 0xF0 && p[2] > 0x0F && (p[2] & 0x0C) != 0x0C;
}


// The service behind MediaInfo. It lives as long as the process, so that a thread still
// inside a sequence when the service is closed at shutdown never touches freed memory.
MediaInfoService SharedService;

}  // namespace

int32_t BitrateKbps(int32_t version, int32_t layer, uint32_t index) {
    if (version < 1 || version > 3 || layer < 1 || layer > 3 || index > 15) return 0;
    int row = version == 1 ? layer - 1 : (layer == 1 ? 3 : 4);
    return BitrateTable[row][index];
}

int32_t SampleRateHz(int32_t version, uint32_t index) {
    if (version < 1 || version > 3 || index > 3) return 0;
    return SampleRateTable[version - 1][index];
}

bool ParseFrameHeader(uint32_t h, FrameHeaderInfo& info) {
    if ((h & 0xFFE00000u) != 0xFFE00000u) return false;
    uint32_t layerBits = (h >> 17) & 3;
    uint32_t bitrateIndex = (h >> 12) & 15;
    uint32_t rateIndex = (h >> 10) & 3;
    if (layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;

    FrameHeaderInfo f;
    f.version = (h & (1u << 20)) ? ((h & (1u << 19)) ? 1 : 2) : 3;
    f.layer = 4 - static_cast<int32_t>(layerBits);
    f.channels = ((h >> 6) & 3) == 3 ? 1 : 2;
    int32_t padding = (h >> 9) & 1;
    f.sampleRate = SampleRateHz(f.version, rateIndex);
    f.bitrate = BitrateKbps(f.version, f.layer, bitrateIndex);
    if (f.sampleRate == 0 || f.bitrate == 0) return false;

    if (f.layer == 1) {
        f.frameSize = (12000 * f.bitrate / f.sampleRate + padding) * 4;
        f.samplesPerFrame = 384;
    } else if (f.layer == 2 || f.version == 1) {
        f.frameSize = 144000 * f.bitrate / f.sampleRate + padding;
        f.samplesPerFrame = 1152;
    } else {
        f.frameSize = 72000 * f.bitrate / f.sampleRate + padding;
        f.samplesPerFrame = 576;
    }
    info = f;
    return true;
}

bool SniffMp3(std::u16string_view path) {
    platform::File file = platform::File::Open(path, platform::File::Mode::Read);
    if (!file.IsOpen()) return false;
    uint8_t buffer[SniffBytes];
    size_t count = file.ReadFully(buffer, sizeof buffer);
    file.Close();

    if (count < 4) return false;
    if (std::memcmp(buffer, "ID3", 3) == 0) return true;
    if (Is(buffer, "RIFF")) {
        if (count < 12) return false;
        if (Is(buffer + 8, "RMP3")) return true;
        // MPEG audio inside a WAVE file: format tag 0x55 (layer III) or 0x50 (layers I/II).
        if (Is(buffer + 8, "WAVE") && count >= 22 && Is(buffer + 12, "fmt ")) {
            uint16_t tag = LittleEndian16(buffer + 20);
            return tag == 0x55 || tag == 0x50;
        }
        return false;
    }
    for (size_t i = 0; i + 4 < count; ++i) {
        FrameHeaderInfo first, second;
        if (!ParseFrameHeaderAt(buffer + i, first)) continue;
        size_t next = i + static_cast<size_t>(first.frameSize);
        if (next + 4 >= count) continue;
        if (ParseFrameHeaderAt(buffer + next, second) && SameStream(first, second)) return true;
    }
    return false;
}

MediaInfoService::~MediaInfoService() { CloseTrack(); }

bool MediaInfoService::OpenFile(std::u16string_view path) {
    platform::LockGuard guard(fileLock_);
    file_ = platform::File::Open(path, platform::File::Mode::Read);
    position_ = 0;
    return file_.IsOpen();
}

void MediaInfoService::CloseFile() {
    platform::LockGuard guard(fileLock_);
    file_.Close();
    position_ = 0;
}

bool MediaInfoService::SeekFile(int64_t offset) {
    platform::LockGuard guard(fileLock_);
    if (!file_.IsOpen() || !file_.Seek(offset)) return false;
    position_ = offset;
    return true;
}

size_t MediaInfoService::ReadFile(void* buffer, size_t bytes) {
    platform::LockGuard guard(fileLock_);
    if (!file_.IsOpen()) return 0;
    size_t n = file_.ReadFully(buffer, bytes);
    position_ += static_cast<int64_t>(n);
    return n;
}

int64_t MediaInfoService::FileSize() {
    platform::LockGuard guard(fileLock_);
    return file_.IsOpen() ? file_.Size() : -1;
}

std::optional<int64_t> MediaInfoService::FindSync() {
    uint8_t block[SyncBlock];
    size_t have = 0;
    int64_t base = position_;  // file offset of block[0]
    for (;;) {
        size_t n = ReadFile(block + have, sizeof block - have);
        have += n;
        for (size_t i = 0; i + 4 <= have; ++i) {
            if (!PlausibleHeader(block + i)) continue;
            int64_t offset = base + static_cast<int64_t>(i);
            if (!SeekFile(offset)) return std::nullopt;
            return offset;
        }
        if (have < sizeof block) return std::nullopt;  // the file ended
        // The last three bytes may begin a header that the next block completes.
        std::memmove(block, block + sizeof block - 3, 3);
        base += static_cast<int64_t>(sizeof block - 3);
        have = 3;
    }
}

bool MediaInfoService::AnalyseMp3() {
    header_ = {};
    int64_t fileSize = FileSize();
    if (fileSize < 0) return false;

    // The search starts behind an ID3v2 tag that fits in the file: a picture in the tag
    // can hold byte pairs that look like two frame headers.
    int64_t start = 0;
    uint8_t id3[10];
    if (SeekFile(0) && ReadFile(id3, sizeof id3) == sizeof id3 && std::memcmp(id3, "ID3", 3) == 0 && id3[3] <= 4) {
        int64_t size = int64_t{id3[6] & 0x7F} << 21 | int64_t{id3[7] & 0x7F} << 14 | int64_t{id3[8] & 0x7F} << 7 |
                       (id3[9] & 0x7F);
        int64_t end = 10 + size + ((id3[5] & 0x10) ? 10 : 0);  // with a footer in 2.4
        if (end <= fileSize) start = end;
    }

    if (!SeekFile(start)) return false;
    std::optional<int64_t> p = FindSync();
    FrameHeaderInfo first;
    uint8_t bytes[4];
    for (;;) {
        if (!p) return false;
        if (!SeekFile(*p) || ReadFile(bytes, 4) != 4) return false;
        if (ParseFrameHeaderAt(bytes, first)) {
            FrameHeaderInfo second;
            if (!SeekFile(*p + first.frameSize) || ReadFile(bytes, 4) != 4) return false;
            if (ParseFrameHeaderAt(bytes, second) && SameStream(first, second)) break;
        }
        if (!SeekFile(*p + 1)) return false;
        p = FindSync();
    }
    header_ = first;

    // The side information follows the header; a Xing (or "Info") header follows that. MPEG-2
    // and MPEG-2.5 have the short side information of the lower sample rates.
    int64_t side = first.version == 1 ? (first.channels == 1 ? 17 : 32) : (first.channels == 1 ? 9 : 17);
    int64_t at = *p + 4 + side;
    if (!SeekFile(at) || ReadFile(bytes, 4) != 4) return false;

    uint32_t frames = 0;
    if (Is(bytes, "Xing") || Is(bytes, "Info")) {
        uint8_t field[8];
        // The frame count is there only when the first flag bit says so.
        if (ReadFile(field, 8) == 8 && (BigEndian32(field) & 1)) frames = BigEndian32(field + 4);
    } else {
        // A VBRI header always stands 32 bytes behind the frame header.
        int64_t vbri = *p + 4 + 32;
        if (vbri != at && !(SeekFile(vbri) && ReadFile(bytes, 4) == 4)) bytes[0] = 0;
        uint8_t field[14];
        if (Is(bytes, "VBRI") && ReadFile(field, 14) == 14) frames = BigEndian32(field + 10);
    }

    uint64_t samples;
    if (frames > 0) {
        samples = uint64_t{frames} * static_cast<uint64_t>(first.samplesPerFrame);
    } else {
        // Constant bitrate: the file as frames of the first one's size, less the ID3v2 tag at
        // its start and an ID3v1 tag at its end. A large picture in a tag would otherwise
        // count as seconds of sound.
        int64_t audioBytes = fileSize - start;
        uint8_t tag[3];
        if (audioBytes >= Id3v1Bytes && SeekFile(fileSize - Id3v1Bytes) && ReadFile(tag, 3) == 3 &&
            std::memcmp(tag, "TAG", 3) == 0)
            audioBytes -= Id3v1Bytes;
        samples = static_cast<uint64_t>(audioBytes / first.frameSize) * static_cast<uint64_t>(first.samplesPerFrame);
    }
    totalSamples_ = Saturate32(samples);
    return SeekFile(0);
}

std::optional<int64_t> MediaInfoService::FindChunkId(const char (&id)[5], int64_t from) {
    // Read in blocks, so that a long stretch without the id costs no read per byte.
    uint8_t block[4096];
    if (!SeekFile(from)) return std::nullopt;
    int64_t base = from;
    size_t have = 0;
    for (;;) {
        size_t n = ReadFile(block + have, sizeof block - have);
        have += n;
        for (size_t i = 0; i + 4 <= have; ++i)
            if (Is(block + i, id)) return base + static_cast<int64_t>(i);
        if (n == 0 || have < 4) return std::nullopt;
        std::memmove(block, block + have - 3, 3);
        base += static_cast<int64_t>(have - 3);
        have = 3;
    }
}

bool MediaInfoService::AnalyseWav() {
    int64_t fileSize = FileSize();
    uint8_t riff[12];
    if (fileSize < 0 || !SeekFile(0) || ReadFile(riff, 12) != 12) return false;
    if (!Is(riff, "RIFF") || !Is(riff + 8, "WAVE")) return false;

    // Chunks before the format: id, little-endian size, body (sizes are not padded to even).
    uint8_t id[4], field[4];
    for (;;) {
        if (ReadFile(id, 4) != 4) return false;
        if (Is(id, "fmt ")) break;
        if (ReadFile(field, 4) != 4 || !SeekFile(position_ + LittleEndian32(field))) return false;
    }

    // The format block: u16 tag | u16 channels | u32 sample rate | u32 average bytes per
    // second | u16 block alignment | u16 bits per sample | (u16 extra size | extra bytes).
    if (ReadFile(field, 4) != 4) return false;
    uint32_t formatSize = LittleEndian32(field);
    if (formatSize < 16 || formatSize > fileSize - position_) return false;
    sourceFormat_.assign(formatSize, 0);
    if (ReadFile(sourceFormat_.data(), formatSize) != formatSize) return false;
    const uint8_t* format = sourceFormat_.data();
    uint16_t formatTag = LittleEndian16(format);
    uint16_t channels = LittleEndian16(format + 2);
    uint32_t sampleRate = LittleEndian32(format + 4);
    uint32_t averageBytes = LittleEndian32(format + 8);
    uint16_t blockAlign = LittleEndian16(format + 12);
    uint16_t bitsPerSample = LittleEndian16(format + 14);
    if (blockAlign > MaxBlockAlign || channels == 0 || sampleRate == 0 || sampleRate > INT32_MAX) return false;

    // The PCM format the file decodes to: the source itself when it is PCM, else 16 bits
    // with the source's channels and rate.
    targetFormat_.fill(0);
    if (formatTag == WaveFormatPcm) {
        std::memcpy(targetFormat_.data(), format, std::min<size_t>(formatSize, targetFormat_.size()));
        if (formatSize < targetFormat_.size()) PutLittleEndian16(targetFormat_.data() + 16, 0);
    } else {
        uint8_t* t = targetFormat_.data();
        PutLittleEndian16(t, WaveFormatPcm);
        PutLittleEndian16(t + 2, channels);
        PutLittleEndian32(t + 4, sampleRate);
        PutLittleEndian32(t + 8, static_cast<uint32_t>(uint64_t{sampleRate} * channels * 2 & 0xFFFFFFFFu));
        PutLittleEndian16(t + 12, uint32_t{channels} * 2 & 0xFFFFu);
        PutLittleEndian16(t + 14, 16);
    }

    if (ReadFile(id, 4) != 4) return false;
    std::optional<uint32_t> factSamples;
    if (Is(id, "fact")) {
        if (ReadFile(field, 4) != 4 || LittleEndian32(field) != 4 || ReadFile(field, 4) != 4) return false;
        factSamples = LittleEndian32(field);
        if (ReadFile(id, 4) != 4) return false;
    }

    // From here "data" is looked for one byte at a time; a data chunk of size 0 does not count.
    std::optional<int64_t> window = Is(id, "data") ? std::optional<int64_t>(position_ - 4) : FindChunkId("data", position_ - 3);
    uint32_t dataSize = 0;
    for (;;) {
        if (!window) return false;
        if (!SeekFile(*window + 4) || ReadFile(field, 4) != 4) return false;
        dataSize = LittleEndian32(field);
        if (dataSize != 0) break;
        window = FindChunkId("data", *window + 1);
    }
    dataStart_ = *window + 8;
    dataLength_ = static_cast<uint32_t>(std::min<int64_t>(dataSize, std::max<int64_t>(0, fileSize - dataStart_)));

    uint64_t samples;
    if (formatTag == WaveFormatPcm) {
        uint32_t bytesPerSample = uint32_t{bitsPerSample} * channels / 8;
        if (bytesPerSample == 0) return false;
        samples = dataLength_ / bytesPerSample;
    } else if (factSamples) {
        samples = *factSamples;
    } else {
        if (averageBytes == 0) return false;
        samples = uint64_t{dataLength_ / averageBytes} * sampleRate;
    }
    totalSamples_ = Saturate32(samples);
    header_ = {};
    header_.channels = LittleEndian16(targetFormat_.data() + 2);
    header_.sampleRate = static_cast<int32_t>(LittleEndian32(targetFormat_.data() + 4));
    // No audio-compression manager here: every format whose sample count is known is taken,
    // and no conversion stream is opened.
    return true;
}

void MediaInfoService::ReleaseWav() {
    sourceFormat_.clear();
    targetFormat_.fill(0);
    dataStart_ = 0;
    dataLength_ = 0;
}

bool MediaInfoService::OpenTrack(std::u16string_view path) {
    platform::LockGuard guard(objectLock_);
    CloseTrack();
    // A longer path does not fit the stored path; cut, it would name another file.
    if (path.empty() || path.size() >= platform::MaxPath) return false;

    if (SniffMp3(path) && OpenFile(path)) {
        path_ = path;
        if (AnalyseMp3()) {
            mediaType_ = MediaType::Mp3;
            return true;
        }
        header_ = {};
        totalSamples_ = 0;
        CloseFile();
    }

    if (!OpenFile(path)) return false;
    path_ = path;
    if (AnalyseWav()) {
        mediaType_ = MediaType::Wav;
        return true;
    }
    ReleaseWav();
    header_ = {};
    totalSamples_ = 0;
    CloseFile();  // the path stays, for the tags
    return false;
}

uint32_t MediaInfoService::GetDurationMs() {
    platform::LockGuard guard(objectLock_);
    if (mediaType_ == MediaType::None || header_.sampleRate <= 0) return 0;
    double ms = static_cast<double>(totalSamples_) / header_.sampleRate * 1000.0;
    return ms >= static_cast<double>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(ms);
}

bool MediaInfoService::GetTrackTags(TagInfo& info, bool fastAlbumPic, std::u16string_view pictureFile) {
    platform::LockGuard guard(objectLock_);
    if (path_.empty()) return false;
    return ReadTags(path_, info, fastAlbumPic, pictureFile);
}

void MediaInfoService::CloseTrack() {
    platform::LockGuard guard(objectLock_);
    CloseFile();
    ReleaseWav();
    header_ = {};
    path_.clear();
    totalSamples_ = 0;
    mediaType_ = MediaType::None;
}

bool CreateMediaInfoService() {
    MediaInfo = &SharedService;
    return true;
}

void CloseMediaInfoService() {
    if (!MediaInfo) return;
    // Waits for a sequence in progress on another thread, then leaves no file open.
    platform::LockGuard guard(MediaInfo->ObjectLock());
    MediaInfo->CloseTrack();
    MediaInfo = nullptr;
}

}  // namespace qmv::library
