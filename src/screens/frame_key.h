// What a screen adds to the frame's key when the frame composition cannot see it for
// itself. The frame composition draws a frame only when its key changed since the last one,
// and stops the animation timer while nothing moves. UI thread only.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

namespace qmv::screens {

// The key as bytes: every value appended whole, field by field (never a struct with
// padding), so that equal states give equal keys.
class FrameKeyWriter {
public:
    explicit FrameKeyWriter(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    template <typename T>
    FrameKeyWriter& operator<<(const T& value) {
        static_assert(std::is_arithmetic_v<T> || std::is_pointer_v<T> || std::is_enum_v<T>);
        const auto* raw = reinterpret_cast<const uint8_t*>(&value);
        bytes_.insert(bytes_.end(), raw, raw + sizeof value);
        return *this;
    }

private:
    std::vector<uint8_t>& bytes_;
};

// The album-flip view's part of the key: everything its frame is drawn from (the row's
// place and motion, a settle, the turn to the panel, the records shown and whether they are
// loaded, the textures, the labels, the buttons and their fade). The view installs it
// when it is entered; while none is installed the view counts as moving on every tick.
inline void (*AlbumFlipFrameKey)(FrameKeyWriter& key) = nullptr;

}  // namespace qmv::screens
