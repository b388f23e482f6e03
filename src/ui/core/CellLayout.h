// Frames of the parts of one icon cell, in the cell's own coordinates (origin bottom left).
#pragma once

#include <optional>

#include "ui/core/PanelRect.h"

namespace pavlune {

struct CellLayout {
    struct Badge {
        PanelRect frame;
        double fontSize = 0.0;
        double cornerRadius = 0.0;
    };

    PanelRect icon;
    PanelRect nameLabel;
    PanelRect numberBadge;
    PanelRect highlight;
    std::optional<Badge> notificationBadge;  // only while a badge is shown

    static constexpr double highlightCornerRadius = 10.0;
    static constexpr double highlightBorderWidth = 2.0;

    // `badgeCharacters` is the badge text's length in user-perceived characters, nothing when hidden.
    static CellLayout compute(double iconSize, PanelSize cell, std::optional<int> badgeCharacters);
    // Rounds halves away from zero, as the badge metrics need.
    static double roundHalfAway(double value);
};

}  // namespace pavlune
