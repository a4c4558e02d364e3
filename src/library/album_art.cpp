#include "library/album_art.h"

#include <vector>

#include "config/log.h"
#include "config/settings.h"
#include "graphics/display.h"
#include "graphics/image_loading.h"
#include "graphics/scale.h"
#include "library/album_list.h"
#include "library/storage.h"
#include "platform/files.h"
#include "platform/folder_enumeration.h"
#include "platform/paths.h"

namespace qmv::library {

namespace {

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (platform::LowerCaseUnit(a[i]) != platform::LowerCaseUnit(b[i])) return false;
    return true;
}

// "AlbumArt_" + anything + suffix, letters in either case, as the folder enumeration's
// pattern matching takes it.
bool MatchesAlbumArt(std::u16string_view name, std::u16string_view suffix) {
    constexpr std::u16string_view prefix = u"AlbumArt_";
    if (name.size() < prefix.size() + suffix.size()) return false;
    return EqualsIgnoringCase(name.substr(0, prefix.size()), prefix) &&
           EqualsIgnoringCase(name.substr(name.size() - suffix.size()), suffix);
}

// The first file of the folder matching the pattern, in enumeration order.
bool FindFirstMatch(std::u16string_view folder, std::u16string_view suffix, std::u16string& path) {
    platform::FolderEnumeration enumeration(folder);
    platform::FolderEntry entry;
    while (enumeration.Next(entry)) {
        if (entry.isFolder || !MatchesAlbumArt(entry.name, suffix)) continue;
        path = JoinPath(folder, entry.name);
        return true;
    }
    return false;
}

// The file opens for reading; logged as "%s %d".
bool TestPicture(const std::u16string& path) {
    bool exists = platform::File::Open(path, platform::File::Mode::Read).IsOpen();
    config::DebugLog(u"%s %d", path, exists ? 1 : 0);
    return exists;
}

}  // namespace

std::u16string NowPlayingPictureFile() { return platform::ProgramFolder() + u"\\qmv.bmp"; }
std::u16string AlbumFlipPictureFile() { return platform::ProgramFolder() + u"\\qmvaf.bmp"; }
std::u16string CoverWorkerPictureFile() { return platform::ProgramFolder() + u"\\qmvafbg.bmp"; }

int FindAlbumArtFile(std::u16string_view folder, std::u16string& path) {
    if (FindFirstMatch(folder, u"_Large.jpg", path)) return 1;
    if (FindFirstMatch(folder, u"_Small.jpg", path)) return 1;
    return 0;
}

bool FindFolderPicture(std::u16string_view folder, std::u16string& path) {
    for (std::u16string_view name : {FolderPictureName, CoverPictureName}) {
        std::u16string candidate = JoinPath(folder, name);
        if (TestPicture(candidate)) {
            path = std::move(candidate);
            return true;
        }
    }
    return FindAlbumArtFile(folder, path) == 1;
}

bool CopyToFolderPicture(std::u16string_view pictureFile, std::u16string_view folder) {
    platform::File source = platform::File::Open(pictureFile, platform::File::Mode::Read);
    if (!source.IsOpen()) return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[16384];
    for (;;) {
        int64_t n = source.Read(chunk, sizeof chunk);
        if (n < 0) return false;
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    source.Close();
    // Only a picture that shows: a broken one kept as "folder.jpg" would be taken as the
    // album's picture from then on and never be extracted again.
    if (!graphics::PictureDecodes(bytes.data(), bytes.size())) return false;
    // Created only when the name is free: an existing "folder.jpg", or one the other thread
    // has just made, is never touched. Never half, either: a half picture would be taken as
    // the cover from now on.
    const std::u16string target = JoinPath(folder, FolderPictureName);
    return platform::CreateFileExclusively(platform::HostPath(target), bytes.data(), bytes.size());
}

int GetNowPlayingTags(MediaInfoService* service, std::u16string_view path, TagInfo& info) {
    config::DebugLog(u"GetMInfo: %s", path);
    if (!service) return 0;
    std::u16string folder = FolderOfPath(path);
    std::u16string picture;
    if (!config::AlwaysLoadEmbedAlbumPic && FindFolderPicture(folder, picture)) {
        service->GetTrackTags(info, config::FastAlbumPic != 0, u"");
    } else {
        std::u16string embedded = NowPlayingPictureFile();
        platform::DeleteFile(embedded);
        service->GetTrackTags(info, config::FastAlbumPic != 0, embedded);
        if (platform::FileExists(embedded)) CopyToFolderPicture(embedded, folder);
    }
    if (!info.title.empty()) return 1;
    std::u16string name = NameOfPath(path);
    info.title = name.substr(0, name.size() >= 4 ? name.size() - 4 : 0);
    return !info.album.empty() || !info.artist.empty() ? 1 : 0;
}

bool LoadNowPlayingPicture(std::u16string_view folder) {
    std::u16string picture;
    bool found = false;
    if (!config::AlwaysLoadEmbedAlbumPic) {
        for (std::u16string_view name : {FolderPictureName, CoverPictureName}) {
            std::u16string candidate = JoinPath(folder, name);
            if (TestPicture(candidate)) {
                picture = std::move(candidate);
                found = true;
                break;
            }
        }
        if (!found) found = FindAlbumArtFile(folder, picture) == 1;
    }
    bool embedded = !found;
    if (embedded) picture = NowPlayingPictureFile();
    config::DebugLog(u"Album Pic: %s", picture);

    const NowPlayingCoverSource& sizes = NowPlayingCoverSizes;
    std::u16string_view path(picture);
    if (!graphics::LoadPicture(NowPlayingCover, graphics::MainScreen, path, graphics::FitInsideBox, sizes.coverSize,
                               sizes.coverSize)) {
        CoverFound = false;
        NowPlayingPicturePath.clear();
        if (sizes.defaultCover) graphics::ReflectSurface(NowPlayingReflection, *sizes.defaultCover, 0);
        else graphics::ReleaseSurface(NowPlayingReflection, false);
        graphics::ReleaseSurface(SmallCover, false);
        SaveCurrentAlbum(u"");
        if (CoverEvents) CoverEvents->NowPlayingCoverChanged();
        return false;
    }
    CoverFound = true;
    NowPlayingPicturePath = picture;
    graphics::ReflectSurface(NowPlayingReflection, NowPlayingCover, 0);
    bool small = graphics::LoadPicture(SmallCover, graphics::MainScreen, path, graphics::FitInsideBox,
                                       sizes.smallCoverSize, sizes.smallCoverSize);
    // The embedded picture always has the same path: the value goes empty first so that a
    // program watching it sees every new cover.
    if (embedded) SaveCurrentAlbum(u"");
    SaveCurrentAlbum(picture);
    if (CoverEvents) CoverEvents->NowPlayingCoverChanged();
    return small;
}

void SaveCurrentAlbum(std::u16string_view path) { config::SaveStringSetting(u"CurrentAlbum", path); }

}  // namespace qmv::library
