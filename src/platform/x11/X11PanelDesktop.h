// What the switcher panel asks of an X11 desktop: the work area, a compositor, the pixels beneath, blur-behind.
#pragma once

#include <QImage>
#include <QRect>
#include <optional>
#include <vector>

#include "platform/PanelMonitor.h"

class QWidget;

namespace pavlune::platform::x11 {

class X11PanelDesktop {
public:
    // The work area of the monitor asked for; the primary monitor when that one cannot be told.
    static std::optional<QRect> visibleFrame(PanelMonitor monitor);
    // Whether a compositing manager owns _NET_WM_CM_S0.
    static bool isCompositing();
    // The screen's pixels under a rectangle of screen coordinates.
    static QImage capture(const QRect& area);
    // The same for several rectangles with one wait for all; empty when any cannot be read this way.
    static std::vector<QImage> captureAreas(const std::vector<QRect>& areas);
    // The same pixels reduced `factor` times each way, every pixel the mean of its factor × factor block, as
    // the server computes it (RENDER with a box convolution): only the small image crosses the connection.
    // A null image when the server cannot (no RENDER, a scaled screen); the caller then reduces a capture.
    static QImage captureReduced(const QRect& area, int factor);
    // Sets _KDE_NET_WM_BLUR_BEHIND_REGION on the window (honoured by KWin and picom).
    static void setBlurBehind(QWidget& window, const std::vector<QRect>& rects);
    // Unmaps the window inside a pointer grab that selects nothing: the crossing its unmapping causes reaches no
    // one, and the grab's end tells the window beneath the pointer of a crossing in Ungrab mode, which managers
    // whose focus follows the mouse (i3's default) leave alone. A grab held elsewhere leaves a plain unmap.
    static void hideUnderPointer(QWidget& window);
};

}  // namespace pavlune::platform::x11
