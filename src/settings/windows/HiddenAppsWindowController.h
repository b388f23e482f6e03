// The hidden-applications editor: running regular applications, one checkbox each.
#pragma once

#include <QCheckBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/AppInfo.h"

namespace pavlune {

class HiddenAppsWindowController {
public:
    HiddenAppsWindowController();
    ~HiddenAppsWindowController();

    // Brings a visible editor forward as it is; otherwise builds a fresh window of the running applications.
    void openHiddenAppsEditor();
    // Rewrites the stored list for one click on a row's checkbox.
    void hiddenAppCheckboxChanged(QCheckBox* checkbox);

    QWidget* window() const { return window_.get(); }

    // Called after each write of the stored list.
    std::function<void()> onHiddenAppsChanged;

    // Running regular applications as records, sorted by name (stable, case-insensitive, locale-aware).
    static std::vector<AppInfo> listedApplications();
    // The settings row's count: the number of stored keys, or the no-hidden-applications text.
    static std::string countText(const std::vector<std::string>& hiddenApps);

private:
    void buildHiddenAppsEditorContent(QWidget* window);

    std::unique_ptr<QWidget> window_;
};

}  // namespace pavlune
