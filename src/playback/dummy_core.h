// The substitute player core handed to the remote-control plug-ins, and its registration.
#pragma once

namespace qmv::playback {

bool RegisterDummyCore();
bool UnregisterDummyCore();

}  // namespace qmv::playback
