// The OpenGL ES renderer's part of the screen record: whether it runs, the GL context it
// draws with, and the seven texture slots with their quad scales. UI thread only.
#pragma once

#include <cstdint>
#include <string>

namespace qmv::platform {
struct GlContext;
}

namespace qmv::graphics {

inline constexpr int TextureSlotCount = 7;

struct Renderer {
    bool available = false;  // true once InitRenderer succeeded; every operation checks it
    // PrepareRenderer found the libraries and their entry points and left the set-up (of
    // glWidth x glHeight) to the first use, or to CompleteRendererSetUp.
    bool setUpPending = false;
    // The EGL display, surface and context the renderer draws with (platform/gl_loader.h).
    platform::GlContext* context = nullptr;
    int32_t glWidth = 0;  // the viewport: the screen's size at initialisation
    int32_t glHeight = 0;
    uint32_t textureNames[TextureSlotCount] = {};
    // 16.16 fixed-point scale of each slot's quad: the picture's width and height ratio,
    // 1.0 (65536) for a full square.
    int32_t xScale[TextureSlotCount] = {};
    int32_t yScale[TextureSlotCount] = {};
    // The size of the picture last loaded into each slot (0 x 0: none).
    int32_t textureWidth[TextureSlotCount] = {};
    int32_t textureHeight[TextureSlotCount] = {};
    // For the log: what the renderer runs on ("surfaceless 5-6-5 depth 16"), or why it
    // could not start.
    std::string status;
};

}  // namespace qmv::graphics
