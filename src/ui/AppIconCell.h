// One application in the switcher grid: icon, name, shortcut number, badge and selection highlight.
#pragma once

#include <QFont>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "model/AppInfo.h"
#include "ui/core/CellLayout.h"
#include "ui/core/PanelRect.h"

namespace pavlune {

// The parts are drawn back to front: highlight, icon, name, number, badge background, badge text. The widget
// reaches past the cell's frame where the badge or the number band does, so they are never clipped; only the
// frame itself counts for the pointer.
class AppIconCell : public QWidget {
    Q_OBJECT
public:
    // `frame` is in the parent's coordinates with the origin at its bottom left; the parent is `parentHeight` tall.
    AppIconCell(const PanelRect& frame, double parentHeight, QWidget* parent);

    void setFrame(const PanelRect& frame, double parentHeight);
    const PanelRect& frame() const { return frame_; }

    void configure(const AppInfo& app, std::optional<int> shortcutNumber);

    bool isHighlighted() const { return isHighlighted_; }
    void setHighlighted(bool highlighted) { isHighlighted_ = highlighted; }
    // Shows or hides the highlight to match isHighlighted; repaints only when that changes what is seen.
    void updateHighlight();

    // Called on every pointer entry and movement inside the frame.
    std::function<void()> onHover;

    // What the cell shows now, in its own bottom-left coordinates.
    const CellLayout& cellLayout() const { return layout_; }
    bool isHighlightShown() const { return highlightShown_; }
    bool isNumberBadgeShown() const { return numberText_.has_value(); }
    bool isNotificationBadgeShown() const { return badgeText_.has_value(); }
    QString numberText() const { return numberText_.value_or(QString()); }
    QString badgeText() const { return badgeText_.value_or(QString()); }
    QString name() const { return name_; }
    QString shownName() const { return elidedName_; }
    const std::optional<QImage>& iconRaster() const { return raster_; }

    // Number of user-perceived characters (grapheme clusters).
    static int perceivedLength(const QString& text);

    void layoutSubviews();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    void updateIconContents();
    void place();
    double backingScale() const;
    bool frameContains(QPointF widgetPoint) const;

    PanelRect frame_;
    double parentHeight_ = 0.0;
    QPointF origin_;  // where the frame's top-left corner lies in the widget

    platform::ImageRef icon_;
    std::optional<QImage> raster_;
    double rasterScale_ = 0.0;
    double rasterPointSize_ = 0.0;
    QString name_;
    QString elidedName_;
    std::optional<QString> numberText_;
    std::optional<QString> badgeText_;
    QFont nameFont_;
    QFont badgeFont_;
    QPointF badgeBaseline_;  // in the badge's own top-left coordinates

    bool isHighlighted_ = false;
    bool highlightShown_ = false;
    bool hasIconFrame_ = false;
    CellLayout layout_;
};

}  // namespace pavlune
