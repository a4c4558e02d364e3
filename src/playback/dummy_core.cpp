#include "playback/dummy_core.h"

namespace qmv::playback {

// Nothing is registered with the platform yet; both report success, as the entry routine
// ends the process either way.
bool RegisterDummyCore() { return true; }
bool UnregisterDummyCore() { return true; }

}  // namespace qmv::playback
