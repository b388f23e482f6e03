// Progress sheets that record what they showed; a test may close one as the user would.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ProgressSheets.h"

namespace pavlune::platform::sim {

class SimProgressSheet : public ProgressSheet {
public:
    void setProgress(std::uint64_t done, std::optional<std::uint64_t> total) override;
    void close() override { isOpen = false; }
    void bringToFront() override { ++broughtToFront; }
    // The user closes the sheet.
    void dismissByUser();

    Alert alert;
    bool isOpen = true;
    int broughtToFront = 0;
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
    std::function<void()> onCancel;
};

class SimProgressSheets : public ProgressSheets {
public:
    std::shared_ptr<ProgressSheet> present(const Alert& alert, std::function<void()> onCancel) override;
    std::vector<std::shared_ptr<SimProgressSheet>> presented;
};

}  // namespace pavlune::platform::sim
