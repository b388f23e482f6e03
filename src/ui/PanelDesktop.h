// What the switcher panel asks of the desktop: where to go, whether a compositor runs, what lies beneath.
#pragma once

#include <QImage>
#include <QRect>
#include <functional>
#include <optional>
#include <vector>

#include "platform/PanelMonitor.h"

class QWidget;

namespace pavlune {

struct PanelDesktop {
    // Work area of the monitor asked for (the one holding the focused window, the one under the pointer, the
    // primary one), else of the primary monitor; nothing without a screen. A desktop that places the panel itself
    // may answer its own choice.
    std::function<std::optional<QRect>(platform::PanelMonitor)> visibleFrame;
    // Whether a compositing manager runs: then the panel is translucent, blurred behind and fades.
    std::function<bool()> isCompositing;
    // The desktop's pixels under a rectangle of screen coordinates, taken before the panel covers them.
    std::function<QImage(const QRect&)> capture;
    // Several such rectangles at once, with one wait for all; empty when the desktop cannot (or is not given),
    // and then `capture` is asked for each.
    std::function<std::vector<QImage>(const std::vector<QRect>&)> captureAreas;
    // The same, reduced `factor` times each way (each pixel the mean of its block); a null image when the
    // desktop cannot, and then the panel reduces a capture itself.
    std::function<QImage(const QRect&, int factor)> captureReduced;
    // Asks the compositor to blur what lies behind these rectangles of the window.
    std::function<void(QWidget&, const std::vector<QRect>&)> setBlurBehind;
    // Hides the window so that the window it uncovers beneath the pointer is not told the pointer entered it as
    // if the user had moved there: a manager whose focus follows the mouse would give that window the focus,
    // taking it from the application just switched to. Empty: the panel hides itself plainly.
    std::function<void(QWidget&)> hideUnderPointer;
    // Where the panel is no window of Qt's own (a Wayland layer surface, which the compositor places): each
    // picture of the panel at the opacity it fades through, and its going. Empty: the panel is a Qt window.
    std::function<void(const QImage& picture, double opacity)> present;
    std::function<void()> withdraw;
    // Device pixels per logical pixel where such a panel shows; Qt's answer when empty.
    std::function<double()> scale;

    // Every question answered by a desktop backend's static functions of the same names.
    template <typename Backend>
    static PanelDesktop of() {
        return {&Backend::visibleFrame,   &Backend::isCompositing, &Backend::capture,         &Backend::captureAreas,
                &Backend::captureReduced, &Backend::setBlurBehind, &Backend::hideUnderPointer};
    }
};

}  // namespace pavlune
