// Desktop entries and the key files under them (also the desktops' own shortcut files).
#include <cstdint>
#include <string_view>

#include "platform/freedesktop/DesktopEntry.h"
#include "platform/freedesktop/KeyFile.h"

using namespace pavlune::platform::freedesktop;

// Feeds one input to the desktop entry parser and to the key file parser beneath it, then reads
// values from both; the results are dropped, so only a crash or a sanitizer report counts as a
// failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto entry = DesktopEntry::parse(text)) {
        (void)entry->name({"ja_JP.UTF-8", "en_US", "C"});
        (void)entry->icon();
        (void)entry->startupWMClass();
        (void)entry->type();
        (void)entry->isHidden();
    }
    // Outside the branch, so text refused as a desktop entry still gets here.
    const KeyFile file = KeyFile::parse(text);
    (void)file.stringValue("Desktop Entry", "Exec");
    (void)file.stringValue("Icon Theme", "Directories");
    (void)KeyFile::unescape(text);
    return 0;
}
