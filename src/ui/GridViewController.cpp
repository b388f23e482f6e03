// The switcher grid.
#include "ui/GridViewController.h"

#include <QCursor>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "settings/Settings.h"
#include "ui/AppIconCell.h"
#include "ui/QtGeometry.h"
#include "ui/SwitcherAppearance.h"
#include "ui/core/PanelGeometry.h"

namespace pavlune {

// Keeps the list of applications, one cell widget per entry and the selection, which selection_
// decides and the cells merely show. updateApps() and the removals change list and selection
// together and then call rebuildGrid(), which reuses cells by position; plain selection moves only
// refresh the highlights. Cells report the pointer to hoverSelect(), which after
// beginHoverTracking() waits for real movement. Offsets from setStripRoom() last until the next
// updateApps().
GridViewController::GridViewController(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    pointerLocation = [] { return QPointF(QCursor::pos()); };
}

// A stored fit takes precedence over the settings; rebuildGrid() and columns() both ask here, so
// drawing and vertical moves use the same column limit.
PanelGeometry::Fit GridViewController::fit() const {
    if (fit_) return *fit_;
    return {Settings::shared().maxColumns(), SwitcherAppearance::iconSize()};
}

int GridViewController::columns() const {
    return GridSelection::columns(fit().maxColumns, static_cast<int>(apps_.size()));
}

void GridViewController::updateApps(const std::vector<AppInfo>& apps) {
    apps_ = apps;
    // Must come before rebuildGrid(), which reads the selected index to highlight a cell.
    selection_.reset(static_cast<int>(apps_.size()));
    offsetX_ = 0.0;
    shiftedRows_.reset();
    rowShift_ = 0.0;
    rebuildGrid();
}

void GridViewController::rebuildGrid() {
    while (cells_.size() > apps_.size()) {
        // Deleting a child widget also removes it from its Qt parent, so it is not destroyed a
        // second time with the grid.
        delete cells_.back();
        cells_.pop_back();
    }
    if (apps_.empty()) return;

    auto& settings = Settings::shared();
    const PanelGeometry::Fit fitted = fit();
    const std::int64_t maxColumns = fitted.maxColumns;
    const double cellWidth = fitted.iconSize + PanelGeometry::cellPadding;
    const double cellHeight = cellWidth;
    const int count = static_cast<int>(apps_.size());
    const PanelGeometry::Grid grid = PanelGeometry::grid(maxColumns, count);
    const bool numbers = settings.showNumberShortcuts();
    const double viewHeight = height();

    for (int i = 0; i < count; ++i) {
        PanelRect frame = PanelGeometry::cellFrame(i, grid, cellWidth, cellHeight);
        frame.x += offsetX_;
        // shiftedRows_ is the last row to move, counted from 0: with 4 columns and a value of 1,
        // cells 0 to 7 shift and cell 8 stays.
        if (shiftedRows_ && i / std::max(grid.columns, 1) <= *shiftedRows_) frame.y += rowShift_;
        AppIconCell* cell = nullptr;
        if (static_cast<std::size_t>(i) < cells_.size()) {
            cell = cells_[static_cast<std::size_t>(i)];
            cell->setFrame(frame, viewHeight);
        } else {
            cell = new AppIconCell(frame, viewHeight, this);
            // A cell keeps its position for life, so the captured index stays right when another
            // application moves into it. The QPointer turns null once the grid is gone.
            cell->onHover = [grid = QPointer<GridViewController>(this), i] {
                if (grid) grid->hoverSelect(i);
            };
            // Qt leaves a child hidden when it is added to a parent that is already visible.
            cell->show();
            cells_.push_back(cell);
        }
        cell->configure(apps_[static_cast<std::size_t>(i)], PanelGeometry::shortcutNumber(i, numbers));
        cell->setHighlighted(i == selection_.selectedIndex());
        cell->updateHighlight();
    }
}

void GridViewController::setStripRoom(double offsetX, std::optional<int> shiftedRows, double rowShift) {
    // A rebuild configures every cell again, so unchanged values stop here.
    if (offsetX == offsetX_ && shiftedRows == shiftedRows_ && rowShift == rowShift_) return;
    offsetX_ = offsetX;
    shiftedRows_ = shiftedRows;
    rowShift_ = rowShift;
    rebuildGrid();
}

void GridViewController::resizeEvent(QResizeEvent*) {
    // Frames are anchored to the bottom left, so a new height moves every cell.
    for (AppIconCell* cell : cells_) cell->setFrame(cell->frame(), height());
}

void GridViewController::refreshHighlight() {
    const int selected = selection_.selectedIndex();
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        // Every cell is visited, but updateHighlight() repaints only those whose state changed,
        // such as the old and the new selection.
        cells_[i]->setHighlighted(static_cast<int>(i) == selected);
        cells_[i]->updateHighlight();
    }
}

void GridViewController::selectNext() {
    if (selection_.selectNext()) refreshHighlight();
}

void GridViewController::selectPrevious() {
    if (selection_.selectPrevious()) refreshHighlight();
}

void GridViewController::selectUp() {
    if (selection_.selectUp(columns())) refreshHighlight();
}

void GridViewController::selectDown() {
    if (selection_.selectDown(columns())) refreshHighlight();
}

void GridViewController::selectLeft() {
    if (selection_.selectLeft(columns())) refreshHighlight();
}

void GridViewController::selectRight() {
    if (selection_.selectRight(columns())) refreshHighlight();
}

std::optional<AppInfo> GridViewController::selectedApp() const {
    const int s = selection_.selectedIndex();
    if (s < 0 || static_cast<std::size_t>(s) >= apps_.size()) return std::nullopt;
    return apps_[static_cast<std::size_t>(s)];
}

void GridViewController::selectIndex(int index) {
    if (selection_.selectIndex(index)) refreshHighlight();
}

std::vector<AppInfo> GridViewController::removeSelectedApp() {
    // Read before removeSelected(), which may change the selected index; the entry to erase is the
    // one selected until now.
    const int s = selection_.selectedIndex();
    if (!selection_.removeSelected()) return apps_;
    apps_.erase(apps_.begin() + s);
    rebuildGrid();
    return apps_;
}

std::vector<AppInfo> GridViewController::removeApp(pid_t pid) {
    auto found = std::find_if(apps_.begin(), apps_.end(), [pid](const AppInfo& app) { return app.pid == pid; });
    // Only the first entry with this pid is removed. The selection is told its index before the
    // list shrinks, and if it refuses, the list stays whole.
    if (found == apps_.end() || !selection_.remove(static_cast<int>(found - apps_.begin()))) return apps_;
    apps_.erase(found);
    rebuildGrid();
    return apps_;
}

void GridViewController::beginHoverTracking() { hoverAnchor_ = pointerLocation(); }

void GridViewController::hoverSelect(int index) {
    if (hoverAnchor_) {
        const QPointF now = pointerLocation();
        // More than 2 on either axis counts as movement: from x = 100, 102 is still at rest and
        // 103 is not. The anchor is then dropped, so later hovers select at once.
        const bool moved = std::abs(now.x() - hoverAnchor_->x()) > 2.0 || std::abs(now.y() - hoverAnchor_->y()) > 2.0;
        if (!moved) return;
        hoverAnchor_.reset();
    }
    if (index != selection_.selectedIndex()) selectIndex(index);
}

std::optional<int> GridViewController::indexOfCell(QPointF point) const {
    std::vector<PanelRect> frames;
    frames.reserve(cells_.size());
    for (const AppIconCell* cell : cells_) frames.push_back(cell->frame());
    // A pointer position is the top-left corner of the pixel it names, and that pixel lies below it once the
    // frame is flipped: test the pixel's centre, so every pixel row belongs to the cell that paints it.
    const double half = 0.5 / devicePixelRatioF();
    // The frames are in cell order, so the result is also an index into apps_. At ratio 2 the
    // added half pixel is 0.25.
    return PanelGeometry::indexOfCell(QtGeometry::fromQt(point + QPointF(half, half), height()), frames);
}

}  // namespace pavlune
