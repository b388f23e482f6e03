// A named in-memory image for the simulated desktop.
#pragma once

#include <memory>
#include <string>

#include "platform/Image.h"

namespace pavlune::platform::sim {

// An image reduced to a name and an empty flag, both fixed at construction, so images are told
// apart by description and not by pixels.
class SimImage : public Image {
public:
    explicit SimImage(std::string name, bool empty = false) : name_(std::move(name)), empty_(empty) {}

    static ImageRef named(const std::string& name) { return std::make_shared<SimImage>(name); }
    // Still has a description, "empty", so callers must ask isEmpty() and not look for a blank
    // name.
    static ImageRef empty() { return std::make_shared<SimImage>("empty", true); }

    std::string description() const override { return name_; }
    bool isEmpty() const override { return empty_; }

private:
    std::string name_;
    bool empty_;
};

}  // namespace pavlune::platform::sim
