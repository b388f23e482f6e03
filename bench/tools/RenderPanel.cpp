// Renders the switcher panel over a synthetic desktop into PNG files, for looking at it without a display.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/sim/SimDesktop.h"
#include "settings/Settings.h"
#include "ui/QtImage.h"
#include "ui/SwitcherPanel.h"

namespace {

using pavlune::AppInfo;

// Paints a made-up desktop, lays a real SwitcherPanel over it once per scenario and saves each
// result as a PNG. The wallpaper is drawn once and used twice: the panel captures its backdrop
// from it through PanelDesktop, and main copies the surrounding margin from it, so both share one
// coordinate system with the origin at the top left of the screen. Settings are shared state, so
// each round writes them before it builds its panel. The first image that cannot be written ends
// the run with exit code 1.
constexpr QSize screenSize(1440, 900);

// An application-style icon: a rounded tile with a gradient and a white symbol, drawn large.
QImage drawnIcon(QColor top, QColor bottom, const QString& symbol) {
    constexpr int side = 512;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The 32 pixel margin leaves a tile of 448 pixels and room for the shadow, which is shifted 8
    // pixels down and so ends at 488 of 512.
    const QRectF tile(32, 32, side - 64, side - 64);
    QPainterPath shape;
    shape.addRoundedRect(tile, 100, 100);
    p.fillPath(shape.translated(0, 8), QColor(0, 0, 0, 60));
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.fillPath(shape, fill);
    // The gloss runs diagonally and reaches zero alpha at the centre; past its last stop a
    // gradient keeps that colour, so the lower right half of the tile stays as it was.
    QLinearGradient gloss(tile.topLeft(), tile.center());
    gloss.setColorAt(0, QColor(255, 255, 255, 70));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillPath(shape, gloss);
    QFont font(QStringLiteral("DejaVu Sans"));
    // Two characters such as ">_" need the smaller size to fit side by side; a single symbol gets
    // 250 pixels.
    font.setPixelSize(symbol.size() > 1 ? 170 : 250);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(255, 255, 255, 240));
    p.drawText(tile, Qt::AlignCenter, symbol);
    return image;
}

struct Sample {
    const char* name;
    QColor top;
    QColor bottom;
    const char* symbol;
};

// Builds count apps with distinct pids from 1000 up. Places 3 and 6 take icons from files, the
// others take a drawn tile from the table, which starts over when count exceeds its 18 rows.
std::vector<AppInfo> sampleApps(int count) {
    const Sample samples[] = {
        {"Terminal", QColor(70, 74, 84), QColor(28, 30, 36), ">_"},
        {"Mail", QColor(80, 170, 255), QColor(20, 100, 230), "\u2709"},
        {"Web Browser", QColor(255, 160, 60), QColor(230, 80, 40), "\u25CE"},
        {"Music", QColor(255, 100, 130), QColor(220, 30, 80), "\u266B"},
        {"Files", QColor(110, 190, 255), QColor(40, 130, 220), "\u25A4"},
        {"Calendar", QColor(255, 255, 255), QColor(225, 225, 230), ""},
        {"Notes", QColor(255, 220, 90), QColor(245, 180, 30), "\u270E"},
        {"Chat", QColor(100, 220, 120), QColor(30, 170, 70), "\u2026"},
        {"Settings", QColor(150, 150, 160), QColor(90, 90, 100), "\u2699"},
        {"Photos", QColor(255, 200, 120), QColor(240, 110, 160), "\u273F"},
        {"Weather", QColor(90, 180, 255), QColor(60, 110, 220), "\u2600"},
        {"Video Player", QColor(60, 60, 70), QColor(20, 20, 25), "\u25B6"},
        {"Maps", QColor(120, 220, 160), QColor(40, 170, 120), "\u2691"},
        {"Calculator", QColor(255, 150, 40), QColor(220, 100, 20), "\u00B1"},
        {"Books", QColor(255, 140, 60), QColor(200, 70, 30), "\u2261"},
        {"Clock", QColor(40, 40, 45), QColor(10, 10, 12), "\u25F7"},
        {"Password Safe", QColor(90, 110, 240), QColor(50, 60, 190), "\u2605"},
        {"Spreadsheet Editor With A Long Name", QColor(80, 200, 120), QColor(20, 140, 70), "\u25A6"},
    };
    std::vector<AppInfo> apps;
    for (int i = 0; i < count; ++i) {
        AppInfo app;
        app.pid = 1000 + i;
        if (i == 3) {  // a real scalable icon from the system theme
            app.name = "Vim";
            app.icon = pavlune::QtImage::make(QIcon(QStringLiteral("/usr/share/icons/hicolor/scalable/apps/gvim.svg")),
                                              "gvim.svg");
        } else if (i == 6) {
            app.name = "Trash";
            app.icon = pavlune::QtImage::make(
                QIcon(QStringLiteral("/usr/share/icons/Adwaita/256x256/places/user-trash.png")), "user-trash.png");
        } else {
            const Sample& s = samples[static_cast<std::size_t>(i) % std::size(samples)];
            app.name = s.name;
            QString symbol = QString::fromUtf8(s.symbol);
            if (symbol.isEmpty()) symbol = QStringLiteral("17");
            QColor top = s.top;
            // A second pass through the table gets a darker top colour: with 20 apps, number 18 is
            // Terminal again and 19 is Mail, told apart from the first ones by shade and pid.
            if (i >= static_cast<int>(std::size(samples))) top = top.darker(120);
            app.icon = std::make_shared<const pavlune::QtImage>(drawnIcon(top, s.bottom, symbol), s.name);
        }
        // An icon that reports itself empty is replaced by a grey tile with a question mark, so
        // the app keeps its place in the row. This has to come before the move below, which gives
        // the app away.
        if (app.icon->isEmpty()) app.icon = std::make_shared<const pavlune::QtImage>(drawnIcon(Qt::gray, Qt::darkGray, "?"), "missing");
        apps.push_back(std::move(app));
    }
    return apps;
}

QImage wallpaper() {
    QImage image(screenSize, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, screenSize.width(), screenSize.height());
    sky.setColorAt(0, QColor(38, 70, 140));
    sky.setColorAt(0.5, QColor(120, 80, 160));
    sky.setColorAt(1, QColor(240, 140, 90));
    p.fillRect(image.rect(), sky);
    const QColor blobs[] = {QColor(255, 210, 120, 150), QColor(90, 200, 255, 120), QColor(255, 120, 170, 120)};
    for (int i = 0; i < 9; ++i) {
        const QPointF centre(160 + i * 150, 250 + (i % 3) * 180);
        // Beyond its radius each glow is fully transparent, so filling the whole image changes
        // only the circle. The radii go from 140 to 230.
        QRadialGradient glow(centre, 140 + (i % 4) * 30);
        glow.setColorAt(0, blobs[i % 3]);
        glow.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(image.rect(), glow);
    }
    // A window on the desktop, so the blur has edges to soften.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(245, 245, 248));
    p.drawRoundedRect(QRectF(300, 300, 700, 420), 10, 10);
    p.setBrush(QColor(60, 60, 70));
    // The title bar has square corners and covers the rounded upper ones of the window.
    p.drawRect(QRectF(300, 300, 700, 36));
    p.setPen(QColor(40, 40, 50));
    // The line lengths vary from 300 to 565 pixels, like ragged text, and end at x 895 at most,
    // inside the window's right edge at 1000.
    for (int line = 0; line < 10; ++line) p.drawLine(QPointF(330, 370 + line * 30), QPointF(330 + 300 + (line * 53) % 300, 370 + line * 30));
    return image;
}

// Larger than the screen and of another shape, 3:2 against 16:10, so the picture cannot match the
// panel or the screen pixel for pixel.
QImage backgroundPicture() {
    QImage image(2400, 1600, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 1600);
    sky.setColorAt(0, QColor(250, 180, 110));
    sky.setColorAt(0.55, QColor(230, 110, 120));
    sky.setColorAt(1, QColor(60, 40, 90));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 240, 200));
    p.drawEllipse(QPointF(1700, 700), 180, 180);
    QPainterPath hills;
    hills.moveTo(0, 1100);
    hills.cubicTo(500, 850, 900, 1250, 1400, 1000);
    hills.cubicTo(1800, 800, 2100, 1150, 2400, 950);
    // These two corners take the outline down the right side and back along the bottom; filling
    // closes it up to the starting point.
    hills.lineTo(2400, 1600);
    hills.lineTo(0, 1600);
    p.fillPath(hills, QColor(40, 30, 70));
    return image;
}

// One picture to render. Each badge is a pair of app index and label, and the index must be below
// count, because main uses it on the app list without a check.
struct Scenario {
    const char* file;
    int count;
    double iconSize;
    bool numbers;
    bool picture;
    std::vector<std::pair<int, const char*>> badges;
    int selection;  // extra selectNext() calls
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("out/panel");
    QDir().mkpath(outDir);

    pavlune::platform::sim::SimDesktop sim;
    sim.install();
    pavlune::Settings::resetShared();
    auto& settings = pavlune::Settings::shared();

    const QImage desk = wallpaper();
    const QString picturePath = outDir + QStringLiteral("/background.jpg");
    QImageWriter(picturePath).write(backgroundPicture());

    pavlune::PanelDesktop fake;
    // Every monitor asked about gets the same frame, the full synthetic screen.
    fake.visibleFrame = [](pavlune::platform::PanelMonitor) { return std::optional<QRect>(QRect(QPoint(0, 0), screenSize)); };
    fake.isCompositing = [] { return false; };
    // Holds desk by reference, so desk has to outlive every panel made from this object; it is
    // declared before the loop for that.
    fake.capture = [&desk](const QRect& area) { return desk.copy(area); };
    fake.setBlurBehind = [](QWidget&, const std::vector<QRect>&) {};

    const Scenario scenarios[] = {
        {"panel-1.png", 1, 64, true, false, {}, 0},
        {"panel-3.png", 3, 64, true, false, {{1, "3"}}, 0},
        {"panel-9.png", 9, 64, true, false, {{1, "3"}, {2, "999"}, {7, "12"}}, 0},
        {"panel-20.png", 20, 64, true, false, {{1, "3"}, {2, "999"}, {9, "1"}}, 9},
        {"panel-9-picture.png", 9, 64, true, true, {{1, "3"}, {2, "999"}}, 2},
        {"panel-5-icon128.png", 5, 128, false, false, {{0, "1"}, {1, "12"}, {3, "999"}}, 0},
        {"panel-12-icon32.png", 12, 32, true, false, {{1, "5"}, {4, "999"}}, 0},
    };
    for (const Scenario& s : scenarios) {
        // All the settings a scenario varies are written in every round, so nothing carries over
        // from the one before.
        settings.setIconSize(s.iconSize);
        settings.setShowNumberShortcuts(s.numbers);
        settings.setBackgroundImagePath(s.picture ? picturePath.toStdString() : std::string());
        settings.setBackgroundOpacity(s.picture ? 0.35 : 0.85);
        pavlune::SwitcherPanel panel(fake);
        auto apps = sampleApps(s.count);
        // Labels go in before the list is handed to the panel.
        for (const auto& [index, label] : s.badges) apps[static_cast<std::size_t>(index)].badgeLabel = label;
        panel.showWithApps(apps);
        for (int i = 0; i < s.selection; ++i) panel.selectNext();

        // The panel over the desktop it covers, with a margin of desktop around it.
        const QPixmap shot = panel.grab();
        const double ratio = shot.devicePixelRatio();
        // Cut to the screen, so a panel closer than 40 pixels to an edge gets a narrower margin
        // there.
        const QRect around = panel.geometry().adjusted(-40, -40, 40, 40).intersected(QRect(QPoint(0, 0), screenSize));
        // The image is sized in device pixels, while the painter works in logical ones once the
        // ratio is set: at ratio 2, an area of 800 by 200 becomes 1600 by 400 pixels and is still
        // drawn as 800 by 200.
        QImage out((around.size() * ratio), QImage::Format_RGB32);
        out.setDevicePixelRatio(ratio);
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(around.size())), desk, QRectF(around));
        // The image starts at the corner of around, so a panel at (300, 350) with its full margin
        // lands at (40, 40).
        p.drawPixmap(panel.geometry().topLeft() - around.topLeft(), shot);
        // Painting must be finished before the image is written.
        p.end();
        const QString file = outDir + QLatin1Char('/') + QLatin1String(s.file);
        if (!QImageWriter(file).write(out)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("%s (%dx%d px, scale %.1f)\n", qPrintable(file), out.width(), out.height(), ratio);
        panel.dismiss();
    }
    pavlune::Settings::resetShared();
    return 0;
}
