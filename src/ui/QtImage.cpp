// An application icon or picture backed by Qt.
#include "ui/QtImage.h"

#include <QPixmap>
#include <utility>

namespace pavlune {

QtImage::QtImage(QIcon icon, std::string description) : icon_(std::move(icon)), description_(std::move(description)) {}

// A null image becomes a null icon, so `isEmpty` reports it. Building the pixmap needs a running
// QGuiApplication.
QtImage::QtImage(const QImage& image, std::string description)
    : icon_(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image))), description_(std::move(description)) {}

platform::ImageRef QtImage::make(QIcon icon, std::string description) {
    return std::make_shared<const QtImage>(std::move(icon), std::move(description));
}

namespace {
// A function-local static is constructed at first use, so it exists however early a resolver is
// installed.
QtImage::Resolver& resolver() {
    static QtImage::Resolver installed;
    return installed;
}
}  // namespace

void QtImage::setResolver(Resolver newResolver) { resolver() = std::move(newResolver); }

std::optional<QIcon> QtImage::iconFor(const platform::Image& image) {
    // A QtImage answers for itself even when its icon is null, and the resolver is not asked.
    if (const auto* own = dynamic_cast<const QtImage*>(&image)) return own->icon();
    // Calling an empty std::function would throw, so it is tested first.
    if (resolver()) return resolver()(image);
    return std::nullopt;
}

}  // namespace pavlune
