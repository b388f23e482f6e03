// The kinds of windows and launcher items, under the names the switcher's logic was written with.
#pragma once

namespace pavlune::platform::subroles {

// A normal top-level window (_NET_WM_WINDOW_TYPE_NORMAL, or no type and not transient).
inline constexpr const char* standardWindow = "AXStandardWindow";
// A dialog or a transient window.
inline constexpr const char* dialog = "AXDialog";
// A utility, toolbar or other floating window.
inline constexpr const char* floatingWindow = "AXFloatingWindow";
// A window of any other type.
inline constexpr const char* unknown = "AXUnknown";
// A launcher item that stands for an application (the only kind whose badge is read).
inline constexpr const char* applicationDockItem = "AXApplicationDockItem";

}  // namespace pavlune::platform::subroles
