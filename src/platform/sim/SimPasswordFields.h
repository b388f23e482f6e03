// Scripted accessible applications, some with a focused password field, some that never answer.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/PasswordFieldQuery.h"

namespace pavlune::platform::sim {

class SimPasswordFields : public PasswordFieldQuery {
public:
    std::vector<AccessibleApplication> applications() override { return listed; }
    // Records the question; a hung application answers nothing.
    bool hasFocusedPasswordField(const AccessibleApplication& application, double timeoutSeconds) override {
        asked.emplace_back(application.id, timeoutSeconds);
        if (hung.count(application.id) != 0) return false;
        return focusedPassword.count(application.id) != 0;
    }

    std::vector<AccessibleApplication> listed;
    std::set<std::string> focusedPassword;
    std::set<std::string> hung;
    // Every question asked: the application's id and the timeout it was given.
    std::vector<std::pair<std::string, double>> asked;
};

}  // namespace pavlune::platform::sim
