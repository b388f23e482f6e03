// An application icon or picture backed by Qt, the image kind the panel can draw.
#pragma once

#include <QIcon>
#include <QImage>
#include <functional>
#include <optional>
#include <string>

#include "platform/Image.h"

namespace pavlune {

class QtImage : public platform::Image {
public:
    QtImage(QIcon icon, std::string description);
    QtImage(const QImage& image, std::string description);

    std::string description() const override { return description_; }
    bool isEmpty() const override { return icon_.isNull(); }
    const QIcon& icon() const { return icon_; }

    static platform::ImageRef make(QIcon icon, std::string description);

    // How the views draw images of other kinds (such as the desktop backend's); installed once at start-up.
    using Resolver = std::function<std::optional<QIcon>(const platform::Image&)>;
    static void setResolver(Resolver resolver);
    // A QtImage's own icon, else what the resolver makes of the image; nothing when neither can draw it.
    static std::optional<QIcon> iconFor(const platform::Image& image);

private:
    QIcon icon_;
    std::string description_;
};

}  // namespace pavlune
