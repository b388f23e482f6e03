// A modeless progress alert that stays up while long work runs, with a bar that may know its total.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Alerts.h"

namespace pavlune::platform {

class ProgressSheet {
public:
    virtual ~ProgressSheet() = default;
    // Without a total the bar stays indeterminate.
    virtual void setProgress(std::uint64_t done, std::optional<std::uint64_t> total) = 0;
    // Takes the sheet off the screen; later calls do nothing.
    virtual void close() = 0;
    // Shows it again in front of other windows, where the user can see the work is still going on.
    virtual void bringToFront() = 0;
};

class ProgressSheets {
public:
    virtual ~ProgressSheets() = default;
    // Shows the alert's texts with an indeterminate bar. `onCancel` runs once if the user closes the sheet.
    virtual std::shared_ptr<ProgressSheet> present(const Alert& alert, std::function<void()> onCancel) = 0;
};

}  // namespace pavlune::platform
