// Renders the window of Sedrake, its port open against the controller
// simulator, to the PNG file named first on the command line; a second name
// gets the window with the traffic window beside it, after a distance read.
#include "sedrake.h"
#include "simulator_process.h"
#include "traffic_window.h"

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <cstdio>
#include <exception>

namespace {

bool save(const QPixmap &picture, const char *path) {
    if (picture.save(QString::fromLocal8Bit(path))) return true;
    std::fprintf(stderr, "cannot write %s\n", path);
    return false;
}

// The two windows side by side on the desktop's colour, a gap between them.
QPixmap side_by_side(const QPixmap &left, const QPixmap &right) {
    constexpr int kGap = 16;
    const qreal ratio = left.devicePixelRatio();
    const QSize size(left.width() + right.width() + int(kGap * ratio), qMax(left.height(), right.height()));
    QPixmap both(size);
    both.fill(QColor(0x3c, 0x3f, 0x41));
    QPainter painter(&both);
    painter.drawPixmap(0, 0, left);
    painter.drawPixmap(left.width() + int(kGap * ratio), 0, right);
    return both;
}

}  // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [WITH-TRAFFIC.png]\n", argv[0]);
        return 2;
    }
    // The offscreen platform's default font is larger than a desktop's.
    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
    try {
        tandor::test::SimulatorProcess simulator;
        Sedrake window;
        window.cb_com->setCurrentText(QString::fromStdString(simulator.port_path()));
        window.bt_com_open->click();
        if (!save(window.grab(), argv[1])) return 1;
        if (argc == 3) {
            window.cb_dist->setCurrentText(QStringLiteral("5"));
            window.bt_dist_r->click();
            window.traffic_action()->trigger();
            TrafficWindow &traffic = *window.traffic_window();
            traffic.resize(traffic.width(), window.height());
            QApplication::processEvents();
            if (!save(side_by_side(window.grab(), traffic.grab()), argv[2])) return 1;
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
