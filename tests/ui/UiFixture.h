// A fresh simulated desktop per case plus records with drawable icons.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <string>
#include <vector>

#include "model/AppInfo.h"
#include "settings/Settings.h"
#include "support/SimFixture.h"
#include "ui/QtImage.h"

namespace pavlune::test {

class UiFixture : public SimFixture {
protected:
    static platform::ImageRef solidIcon(QColor color, QSize size = {256, 256}) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(color);
        return std::make_shared<const QtImage>(image, "solid " + color.name().toStdString());
    }

    static AppInfo app(int pid, std::string name = {}, std::optional<std::string> badge = std::nullopt) {
        AppInfo info;
        info.pid = pid;
        info.name = name.empty() ? "App " + std::to_string(pid) : std::move(name);
        info.icon = solidIcon(QColor::fromHsv((pid * 37) % 360, 200, 220));
        info.badgeLabel = std::move(badge);
        return info;
    }

    static std::vector<AppInfo> apps(int count) {
        std::vector<AppInfo> list;
        for (int i = 0; i < count; ++i) list.push_back(app(100 + i));
        return list;
    }

    // A value the settings window would never store, written as a hand edit would.
    static void storeRaw(const std::string& key, const platform::PreferenceValue& value) {
        Settings::shared().defaults().set(key, value);
    }
};

}  // namespace pavlune::test
