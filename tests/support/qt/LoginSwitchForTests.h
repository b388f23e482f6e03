// The settings window's login box wired to the application's login item, as the process entry does.
#pragma once

#include "app/LaunchAtLogin.h"
#include "settings/windows/SettingsWindowController.h"

namespace pavlune {

inline LoginSwitch loginSwitch() {
    return {[] { return LaunchAtLogin::isEnabled(); }, [](bool on) { LaunchAtLogin::setEnabled(on); }};
}

}  // namespace pavlune
