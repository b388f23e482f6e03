// The switcher grid: the shown applications, their reused cells, the selection, hover and hit-testing.
#pragma once

#include <QPointF>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "model/AppInfo.h"
#include "switcher/GridSelection.h"
#include "ui/core/PanelGeometry.h"

namespace pavlune {

class AppIconCell;

class GridViewController : public QWidget {
    Q_OBJECT
public:
    explicit GridViewController(QWidget* parent = nullptr);

    // Never called with an empty list; selects the second entry when there are two or more.
    void updateApps(const std::vector<AppInfo>& apps);

    void selectNext();
    void selectPrevious();
    void selectUp();
    void selectDown();
    void selectLeft();
    void selectRight();
    std::optional<AppInfo> selectedApp() const;
    // Out of range is ignored; otherwise selects and refreshes every cell's highlight.
    void selectIndex(int index);
    // Drops the selected application and returns what remains.
    std::vector<AppInfo> removeSelectedApp();
    // Drops the application of that process, if shown, keeping the selection on its application; returns what
    // remains.
    std::vector<AppInfo> removeApp(pid_t pid);

    // The columns and icon size the panel fitted to its monitor; the stored ones until set. Applies at the next
    // updateApps.
    void setFit(const PanelGeometry::Fit& fit) { fit_ = fit; }
    PanelGeometry::Fit fit() const;
    // Room for the window strip: every cell moves right by `offsetX`, and the rows up to `shiftedRows` move up by
    // `rowShift` (cell frames have their origin at the bottom left). Nothing and zero: the plain grid.
    void setStripRoom(double offsetX, std::optional<int> shiftedRows, double rowShift);

    // Remembers where the pointer rests; hovering selects only after it has moved more than 2 points from there.
    void beginHoverTracking();
    void hoverSelect(int index);
    // The cell painting the pixel whose top-left corner is this point of the view (Qt coordinates); nothing over
    // margins and gaps.
    std::optional<int> indexOfCell(QPointF point) const;

    int selectedIndex() const { return selection_.selectedIndex(); }
    const std::vector<AppInfo>& apps() const { return apps_; }
    const std::vector<AppIconCell*>& cells() const { return cells_; }
    const std::optional<QPointF>& hoverAnchor() const { return hoverAnchor_; }

    // Where the pointer is, in screen coordinates; the real cursor unless a test replaces it.
    std::function<QPointF()> pointerLocation;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildGrid();
    void refreshHighlight();
    int columns() const;

    std::vector<AppInfo> apps_;
    std::vector<AppIconCell*> cells_;
    GridSelection selection_;
    std::optional<QPointF> hoverAnchor_;
    std::optional<PanelGeometry::Fit> fit_;
    double offsetX_ = 0.0;
    std::optional<int> shiftedRows_;
    double rowShift_ = 0.0;
};

}  // namespace pavlune
