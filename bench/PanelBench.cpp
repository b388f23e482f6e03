// Switcher panel timings on Qt's offscreen platform: warm show to first paint, a selection move to its repaint,
// and the background picture decoded for the panel.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "platform/sim/SimDesktop.h"
#include "settings/Settings.h"
#include "ui/AppIconCell.h"
#include "ui/BackgroundImageCache.h"
#include "ui/GridViewController.h"
#include "ui/QtImage.h"
#include "platform/x11/X11PanelDesktop.h"
#include "ui/SwitcherPanel.h"

namespace {

using pavlune::AppInfo;

// Times the switcher panel drawn without a visible screen, and the loading of its background
// picture. PanelFixture installs a simulated desktop, builds the panel on a fixed screen area and
// shows 30 generated applications once, so that the timed shows find a warm panel. The show
// benchmark renders into an image, while the selection benchmark lets Qt deliver the repaints and
// counts them. The picture benchmarks share one generated file, and main creates the QApplication
// they all run under.
std::vector<AppInfo> sampleApps(int count) {
    std::vector<AppInfo> apps;
    for (int i = 0; i < count; ++i) {
        QImage icon(512, 512, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor::fromHsv(i * 23 % 360, 180, 230));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(32, 32, 448, 448), 100, 100);
        p.end();
        AppInfo app;
        app.pid = 2000 + i;
        app.name = "Application " + std::to_string(i);
        app.icon = std::make_shared<const pavlune::QtImage>(icon, app.name);
        if (i % 7 == 1) app.badgeLabel = std::to_string(i * 37);
        apps.push_back(std::move(app));
    }
    return apps;
}

pavlune::PanelDesktop offscreenDesktop() {
    auto desktop = pavlune::PanelDesktop::of<pavlune::platform::x11::X11PanelDesktop>();
    // A fixed screen area keeps the panel's layout, and so the figures, independent of the
    // machine's monitor.
    desktop.visibleFrame = [](pavlune::platform::PanelMonitor) { return std::optional<QRect>(QRect(0, 0, 1920, 1080)); };
    return desktop;
}

// Counts the paints the cells receive, to confirm that a measured repaint happened.
class PaintCounter : public QObject {
public:
    int paints = 0;
    // Returning false passes the event on, so the cell still paints; returning true would swallow
    // the very repaint being measured.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

class PanelFixture {
public:
    PanelFixture() {
        // The simulated services and fresh settings are in place before the panel is built.
        sim.install();
        pavlune::Settings::resetShared();
        panel = std::make_unique<pavlune::SwitcherPanel>(offscreenDesktop());
        apps = sampleApps(30);
        panel->showWithApps(apps);  // warm: cells and rasters exist from here on
        render();
        panel->dismiss();
    }
    ~PanelFixture() {
        // The panel goes while the shared settings are still untouched; sim, a member, outlives
        // this body.
        panel.reset();
        pavlune::Settings::resetShared();
    }
    void render() {
        // The frame is made anew only when the panel's size in device pixels changes, so a warm
        // round normally pays for no allocation. A panel of 896 × 248 points at ratio 2 needs 1792
        // × 496 pixels.
        if (frame.size() != panel->size() * panel->devicePixelRatioF()) {
            frame = QImage(panel->size() * panel->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
            frame.setDevicePixelRatio(panel->devicePixelRatioF());
        }
        panel->render(&frame);
    }

    pavlune::platform::sim::SimDesktop sim;
    std::unique_ptr<pavlune::SwitcherPanel> panel;
    std::vector<AppInfo> apps;
    QImage frame;
};

void BM_WarmShowThirtyAppsToFirstPaint(benchmark::State& state) {
    PanelFixture f;
    for (auto _ : state) {
        f.panel->showWithApps(f.apps);
        f.render();
        // Hiding the panel and handling the events it leaves behind are not part of a show, so
        // they stay outside the timing.
        state.PauseTiming();
        f.panel->dismiss();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["panel_w"] = f.panel->width();
    state.counters["panel_h"] = f.panel->height();
}
BENCHMARK(BM_WarmShowThirtyAppsToFirstPaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SelectionMoveToRepaint(benchmark::State& state) {
    PanelFixture f;
    f.panel->showWithApps(f.apps);
    // The events of the first show are handled before the filter goes in, so those paints are not
    // counted as selection moves.
    QCoreApplication::processEvents();
    PaintCounter counter;
    for (auto* cell : f.panel->gridViewController().cells()) cell->installEventFilter(&counter);
    for (auto _ : state) {
        f.panel->selectNext();
        // A widget's update() only posts a request. Sending the update requests for all receivers
        // makes the repaint happen inside the timed round; processEvents then handles the rest.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QCoreApplication::processEvents();
    }
    // Divides the paints by the iterations: 200 paints over 100 moves show as 2. A value of 0
    // would mean that no repaint was measured.
    state.counters["cell_paints_per_move"] =
        benchmark::Counter(counter.paints, benchmark::Counter::kAvgIterations);
    f.panel->dismiss();
}
BENCHMARK(BM_SelectionMoveToRepaint)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

const QString& largePicture() {
    // The folder is static and declared before the path that lies in it, so the picture is written
    // once, on the first call, and stays until the program ends.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("large.jpg"));
        QImage image(4000, 3000, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 4000, 3000);
        g.setColorAt(0, Qt::darkBlue);
        g.setColorAt(1, Qt::yellow);
        p.fillRect(image.rect(), g);
        p.end();
        QImageWriter(file).write(image);
        return file;
    }();
    return path;
}

// 896 × 248 points at scale 2: a 1792 × 496 target.
void BM_DecodeLargeBackgroundForPanel(benchmark::State& state) {
    const std::string path = largePicture().toStdString();
    QSize decoded;
    for (auto _ : state) {
        auto image = pavlune::BackgroundImageCache::load(path, 1792, 496);
        // A failed load leaves an invalid size, which shows up as -1 in both counters.
        decoded = image ? image->size() : QSize();
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["decoded_w"] = decoded.width();
    state.counters["decoded_h"] = decoded.height();
}
BENCHMARK(BM_DecodeLargeBackgroundForPanel)->Unit(benchmark::kMillisecond);

// For comparison: the whole 4000 × 3000 picture, as a decode without a target size would do.
void BM_DecodeLargeBackgroundFullSize(benchmark::State& state) {
    const QString path = largePicture();
    for (auto _ : state) {
        QImage image(path);
        benchmark::DoNotOptimize(image.size());
    }
}
BENCHMARK(BM_DecodeLargeBackgroundFullSize)->Unit(benchmark::kMillisecond);

void BM_CachedBackgroundLookup(benchmark::State& state) {
    const std::string path = largePicture().toStdString();
    pavlune::BackgroundImageCache cache;
    // The first request fills the cache outside the loop; the timed ones repeat the same path,
    // size and scale.
    cache.image(path, QSizeF(896, 248), 2);
    for (auto _ : state) benchmark::DoNotOptimize(cache.image(path, QSizeF(896, 248), 2));
}
BENCHMARK(BM_CachedBackgroundLookup)->Unit(benchmark::kMicrosecond);

}  // namespace

// The QApplication must exist before any widget is built and outlive the benchmarks, hence a main
// of its own. The platform is set before Qt reads it, and the 0 leaves a value already in the
// environment alone.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
