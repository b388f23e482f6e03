// The X11 key source on a test display, wired to the settings store as the application wires it.
#pragma once

#include <memory>
#include <string>

#include "platform/linux/FdEventLoop.h"
#include "platform/linux/X11KeySource.h"

namespace pavlune::test {

std::shared_ptr<platform::linux_::X11KeySource> settingsKeySource(const std::string& display,
                                                                  std::shared_ptr<platform::linux_::FdEventLoop> loop);

}  // namespace pavlune::test
