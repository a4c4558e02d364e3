#include "playback/remote_plugins.h"

namespace qmv::playback {

void StartRemoteControls(bool) {}
void OnRemoteHookTimer() {}
void RestoreRemoteWindows() {}
void ReleasePlugins() { PluginsLoaded = false; }

}  // namespace qmv::playback
