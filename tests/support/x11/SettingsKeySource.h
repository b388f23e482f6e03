// The X11 key source on a test display, wired to the settings store as the application wires it.
#pragma once

#include <memory>
#include <string>

#include "platform/posix/FdEventLoop.h"
#include "platform/x11/X11KeySource.h"

namespace pavlune::test {

std::shared_ptr<platform::x11::X11KeySource> settingsKeySource(const std::string& display,
                                                                  std::shared_ptr<platform::posix::FdEventLoop> loop);

}  // namespace pavlune::test
