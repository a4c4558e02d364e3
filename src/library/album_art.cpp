#include "library/album_art.h"

#include "config/log.h"
#include "config/settings.h"
#include "library/album_list.h"

namespace qmv::library {

// The cover pictures come with the album-art lookup; until then no cover loads.
bool LoadNowPlayingPicture(std::u16string_view) { return false; }

// The tags without the picture lookup and extraction, which come with the album-art lookup.
int GetNowPlayingTags(MediaInfoService* service, std::u16string_view path, TagInfo& info) {
    config::DebugLog(u"GetMInfo: %s", path);
    if (!service) return 0;
    service->GetTrackTags(info, config::FastAlbumPic != 0, u"");
    if (!info.title.empty()) return 1;
    std::u16string name = NameOfPath(path);
    info.title = name.substr(0, name.size() >= 4 ? name.size() - 4 : 0);
    return !info.album.empty() || !info.artist.empty() ? 1 : 0;
}

}  // namespace qmv::library
