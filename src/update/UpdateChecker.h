// Looks up the latest signed release and offers it; the menu command and the silent launch check use it.
#pragma once

namespace pavlune {

class UpdateChecker {
public:
    static UpdateChecker& shared();
    // Silent: says nothing unless an update is available.
    void checkForUpdates(bool silent);
    int checksRequested() const { return checks_; }

private:
    int checks_ = 0;
};

}  // namespace pavlune
