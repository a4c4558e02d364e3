/*
 * Sets the layout scale: 192 dpi gives 1, 191 gives 0.
 */
#include "graphics/screen_size.h"

#include "platform/screen_metrics.h"

namespace qmv::graphics {

const int ScaleShift = platform::ScreenDpi() >= 192 ? 1 : 0;

}  // namespace qmv::graphics
