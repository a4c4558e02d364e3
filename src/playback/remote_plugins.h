// Bluetooth headsets and remote controls: their windows and the player's plug-ins.
#pragma once

namespace qmv::playback {

inline bool PluginsLoaded = false;

// Start-up, when Bluetooth or a headset is on.
void StartRemoteControls(bool sensorPresent);
// Timer 1046: takes over the player's and the plug-ins' windows.
void OnRemoteHookTimer();
// Shutdown: gives taken-over windows their procedures back and closes the player window.
void RestoreRemoteWindows();
// Shutdown: releases the plug-ins and the dummy player core.
void ReleasePlugins();

}  // namespace qmv::playback
