// The bundle test shared by every backend.
#include "platform/MainBundle.h"

#include <filesystem>

namespace pavlune::platform {

bool MainBundle::isAppBundle() const {
    std::filesystem::path bundle(path());
    if (bundle.has_filename() == false) bundle = bundle.parent_path();
    return bundle.extension() == ".app";
}

}  // namespace pavlune::platform
