// An opaque, shared image handle; only views know how to draw one.
#pragma once

#include <memory>
#include <string>

namespace pavlune::platform {

class Image {
public:
    virtual ~Image() = default;
    // What the image shows, for diagnostics and tests (a file, a theme name, "empty").
    virtual std::string description() const = 0;
    // An image with no content draws nothing.
    virtual bool isEmpty() const = 0;
};

using ImageRef = std::shared_ptr<const Image>;

}  // namespace pavlune::platform
