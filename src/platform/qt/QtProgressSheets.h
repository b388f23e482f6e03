// Progress sheets as small Qt dialogs with a progress bar; closing one cancels the work it shows.
#pragma once

#include "platform/ProgressSheets.h"

namespace pavlune::platform::qt {

class QtProgressSheets : public platform::ProgressSheets {
public:
    std::shared_ptr<platform::ProgressSheet> present(const platform::Alert& alert, std::function<void()> onCancel) override;
};

}  // namespace pavlune::platform::qt
