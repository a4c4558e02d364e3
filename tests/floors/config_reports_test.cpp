// The settings ask for the default music folder and show the first-run notices through the
// functions start-up hands them; this program links the settings and the platform only.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/log.h"
#include "config/settings.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "support/environment.h"

namespace qmv {
namespace {

std::vector<std::u16string> Notices;
int FolderRequests = 0;

std::u16string RecordingMusicFolder() {
    ++FolderRequests;
    return u"\\Card\\Music";
}

bool RecordingNotice(std::u16string_view, std::u16string_view caption) {
    Notices.emplace_back(caption);
    return true;
}

TEST(ConfigReports, AFirstRunShowsBothNoticesAndTakesTheHandedMusicFolder) {
    test::ScopedEnvironment stillDisplay("QMV_DISPLAY", "offscreen");
    test::ScopedRootAndHome folders("config_reports");
    test::ScopedEnvironment config("QMV_CONFIG", folders.Base() + "/config");
    platform::ResetPathsFromEnvironment();
    platform::ResetRegistry();
    config::ResetSettingsToDefaults();

    config::FindDefaultMusicFolder = RecordingMusicFolder;
    config::ShowNotice = RecordingNotice;
    config::LoadSettings();
    config::FindDefaultMusicFolder = nullptr;
    config::ShowNotice = nullptr;

    EXPECT_EQ(FolderRequests, 1);
    EXPECT_EQ(config::LastFolder, u"\\Card\\Music");
    ASSERT_EQ(Notices.size(), 2u);
    EXPECT_EQ(Notices[1], u"DISCLAIMER");

    config::CloseLogFile();
    platform::ResetRegistry();
    config::ResetSettingsToDefaults();
}

}  // namespace
}  // namespace qmv
