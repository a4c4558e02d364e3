// qmv-probe: what the player's own readers make of music files, from outside.
//
//   qmv-probe FILE...        one JSON object a line per file, in the order given: path (as
//                            given), title, artist, album, track, year, picture (the MIME
//                            type of the embedded picture, or null), media_type ("mp3",
//                            "wav", "flac", "ogg", "opus", "m4a", "aac" or "none") and
//                            duration_ms
//   qmv-probe --scan FOLDER  the album folders of a host folder in the library's order, each
//                            line {"album": ...} followed by a {"track": ...} line per track
//
// The readers are the media-information service, the ID3 reader and, for FLAC, Ogg, Opus
// and AAC files, the TagLib reader; the scan is the library's. The settings are not read:
// their defaults hold (MoreFormats on). Files are named to them by device path: for FILE the device root is "/", for
// --scan it is FOLDER itself. Output is UTF-8.
//
// Exit status: 0 done, 1 a file could not be opened or the folder not listed, 2 usage error.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "library/album_list.h"
#include "library/media_info.h"
#include "library/storage.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

using namespace qmv;

constexpr const char* Usage =
    "usage: qmv-probe FILE...\n"
    "       qmv-probe --scan FOLDER\n";

// UTF-16 text as the inside of a JSON string: quotes, backslashes and control characters
// escaped, surrogate pairs joined, a lone surrogate half written as its escape.
void AppendJsonText(std::string& out, std::u16string_view text) {
    static constexpr char Hex[] = "0123456789abcdef";
    auto escape = [&](uint32_t unit) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += Hex[(unit >> shift) & 0xF];
    };
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        switch (c) {
            case u'"': out += "\\\""; continue;
            case u'\\': out += "\\\\"; continue;
            case u'\n': out += "\\n"; continue;
            case u'\r': out += "\\r"; continue;
            case u'\t': out += "\\t"; continue;
            case u'\b': out += "\\b"; continue;
            case u'\f': out += "\\f"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            escape(c);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                   text[i + 1] <= 0xDFFF) {
            uint32_t full = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
            out += static_cast<char>(0xF0 | full >> 18);
            out += static_cast<char>(0x80 | (full >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (full >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (full & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            escape(c);
        } else {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

void AppendJsonString(std::string& out, std::u16string_view text) {
    out += '"';
    AppendJsonText(out, text);
    out += '"';
}

// A host path given on the command line, as text: bytes that are not UTF-8 become U+FFFD.
std::u16string ArgumentText(std::string_view argument) { return platform::FromUtf8(argument); }

// The absolute form of a host path, without trailing slashes (except "/" itself).
std::string AbsoluteHost(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        std::vector<char> cwd(4096);
        if (!::getcwd(cwd.data(), cwd.size())) return {};
        absolute = std::string(cwd.data()) + "/" + absolute;
    }
    while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    return absolute;
}

// Makes `host` (a folder) the device root; the program folder goes there too, so that no
// part of the device is mounted elsewhere.
void UseDeviceRoot(const std::string& host) {
    ::setenv("QMV_ROOT", host.c_str(), 1);
    ::setenv("QMV_HOME", host.c_str(), 1);
    platform::ResetPathsFromEnvironment();
}

const char* MediaTypeName(library::MediaType type) {
    switch (type) {
        case library::MediaType::Mp3: return "mp3";
        case library::MediaType::Wav: return "wav";
        case library::MediaType::Flac: return "flac";
        case library::MediaType::Ogg: return "ogg";
        case library::MediaType::Opus: return "opus";
        case library::MediaType::M4a: return "m4a";
        case library::MediaType::Aac: return "aac";
        default: return "none";
    }
}

const char* PictureMime(library::PictureKind kind) {
    switch (kind) {
        case library::PictureKind::Jpeg: return "\"image/jpeg\"";
        case library::PictureKind::Png: return "\"image/png\"";
        default: return "null";
    }
}

// A private folder for the picture the tag reader writes out; removed at the end.
struct PictureFolder {
    std::string host;
    std::string file;
    std::u16string device;

    bool Create() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/qmv-probe-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!::mkdtemp(name.data())) return false;
        host = name.data();
        file = host + "/picture";
        device = platform::DevicePath(file);
        return !device.empty();
    }
    ~PictureFolder() {
        if (host.empty()) return;
        ::unlink(file.c_str());
        ::rmdir(host.c_str());
    }
};

// One line for one file; false when the file could not be opened at all.
bool ProbeFile(library::MediaInfoService& service, const std::string& argument, const PictureFolder& picture) {
    std::string host = AbsoluteHost(argument);
    std::u16string device = host.empty() ? std::u16string() : platform::DevicePath(host);

    library::TagInfo tags;
    uint32_t durationMs = 0;
    library::MediaType type = library::MediaType::None;
    bool opened = false;
    ::unlink(picture.file.c_str());
    if (!device.empty()) {
        platform::LockGuard guard(service.ObjectLock());
        service.OpenTrack(device);
        opened = !service.Path().empty();
        durationMs = service.GetDurationMs();
        type = service.Type();
        service.GetTrackTags(tags, config::FastAlbumPic != 0, picture.device);
        service.CloseTrack();
    }

    std::string line = "{\"path\":";
    AppendJsonString(line, ArgumentText(argument));
    line += ",\"title\":";
    AppendJsonString(line, tags.title);
    line += ",\"artist\":";
    AppendJsonString(line, tags.artist);
    line += ",\"album\":";
    AppendJsonString(line, tags.album);
    line += ",\"track\":" + std::to_string(tags.track);
    line += ",\"year\":" + std::to_string(tags.year);
    line += ",\"picture\":";
    line += PictureMime(tags.picture);
    line += ",\"media_type\":\"";
    line += MediaTypeName(type);
    line += "\",\"duration_ms\":" + std::to_string(durationMs);
    line += "}\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    if (!opened) std::fprintf(stderr, "qmv-probe: %s: cannot be opened\n", argument.c_str());
    return opened;
}

int ProbeFiles(int argc, char** argv) {
    UseDeviceRoot("/");
    PictureFolder picture;
    if (!picture.Create()) {
        std::fprintf(stderr, "qmv-probe: no temporary folder for pictures\n");
        return 1;
    }
    library::MediaInfoService service;
    bool allOpened = true;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--") continue;
        allOpened = ProbeFile(service, argument, picture) && allOpened;
    }
    return allOpened ? 0 : 1;
}

// A device path below the scanned folder as the host path it was given as.
std::u16string ScanHostText(const std::string& folder, std::u16string_view device) {
    std::u16string text = ArgumentText(folder);
    if (device == u"\\") return text;
    std::u16string rest(device);
    for (char16_t& c : rest)
        if (c == u'\\') c = u'/';
    if (!text.empty() && text.back() == u'/') rest.erase(0, 1);
    return text + rest;
}

void PrintScanLine(const char* key, const std::string& folder, std::u16string_view device) {
    std::string line = "{\"";
    line += key;
    line += "\":";
    AppendJsonString(line, ScanHostText(folder, device));
    line += ",\"device\":";
    AppendJsonString(line, device);
    line += "}\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
}

int ScanFolder(const std::string& folder) {
    std::string host = AbsoluteHost(folder);
    if (!host.empty()) UseDeviceRoot(host);
    if (host.empty() || !platform::FolderExists(u"\\")) {
        std::fprintf(stderr, "qmv-probe: %s: not a folder\n", folder.c_str());
        return 1;
    }
    library::LibraryTrackList.clear();
    library::ScanLibrary(u"\\");
    auto track = library::LibraryTrackList.begin();
    for (const std::u16string& album : library::AlbumFolderList) {
        PrintScanLine("album", folder, album);
        // The tracks of each album follow one another in the track list.
        while (track != library::LibraryTrackList.end() && library::FolderOfPath(*track) == album) {
            PrintScanLine("track", folder, *track);
            ++track;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(Usage, stderr);
        return 2;
    }
    std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (first == "--scan") {
        if (argc != 3) {
            std::fputs(Usage, stderr);
            return 2;
        }
        return ScanFolder(argv[2]);
    }
    return ProbeFiles(argc, argv);
}
