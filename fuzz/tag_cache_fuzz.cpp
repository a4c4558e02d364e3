// Both cache readers on arbitrary bytes: "qmv1.tag" into its two texts and "qmv2.tag" into
// its records, and back through the writers, whose output must read back as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "library/tag_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qmv::library;
    std::span<const uint8_t> bytes(data, size);

    std::u16string album, artist;
    ParseAlbumTagCache(bytes, album, artist);
    if (album.size() > 127 || artist.size() > 127) abort();
    std::u16string album2, artist2;
    ParseAlbumTagCache(EncodeAlbumTagCache(album, artist), album2, artist2);
    if (album2 != album.substr(0, MaxCachedTextLength) || artist2 != artist.substr(0, MaxCachedTextLength)) abort();

    std::vector<TrackListRecord> records = ParseTrackListCache(bytes);
    if (size > 0 && records.size() > data[0]) abort();
    std::vector<TrackListRecord> again = ParseTrackListCache(EncodeTrackListCache(records));
    if (again.size() != records.size()) abort();
    for (size_t i = 0; i < records.size(); ++i)
        if (again[i].seconds != records[i].seconds || again[i].title != records[i].title.substr(0, MaxCachedTextLength))
            abort();
    return 0;
}
