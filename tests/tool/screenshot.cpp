// Renders the window of Sedrake, its port open against the controller
// simulator, to the PNG file named first on the command line; a second name
// gets the window with the traffic window beside it, after a distance read;
// a third the box that tells what an applied settings file did, over the
// window, against a controller that keeps the lux threshold 1 lower.
#include "sedrake.h"
#include "simulator_process.h"
#include "traffic_window.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFont>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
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

// The box of an apply, drawn over the middle of the window as it shows.
QPixmap apply_result(Sedrake &window, const QString &profile) {
    QPixmap picture;
    QTimer::singleShot(0, [&window, &picture] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) return;
        QApplication::processEvents();
        picture = window.grab();
        const QPixmap over = box->grab();
        QPainter painter(&picture);
        const qreal ratio = picture.devicePixelRatio();
        painter.drawPixmap(
            QPointF((window.width() - over.width() / ratio) / 2, (window.height() - over.height() / ratio) / 2), over);
        painter.setPen(QColor(0x3c, 0x3f, 0x41));
        painter.drawRect(
            QRectF(QPointF((window.width() - over.width() / ratio) / 2, (window.height() - over.height() / ratio) / 2),
                   over.size() / ratio)
                .adjusted(0, 0, -1, -1));
        box->accept();
    });
    window.apply_settings_from(profile);
    return picture;
}

}  // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [WITH-TRAFFIC.png [APPLY-RESULT.png]]\n", argv[0]);
        return 2;
    }
    // The windows' places go to a folder of this run, not the user's.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    // The offscreen platform's default font is larger than a desktop's.
    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
    try {
        tandor::test::SimulatorProcess simulator;
        Sedrake window;
        window.form().cb_com->setCurrentText(QString::fromStdString(simulator.port_path()));
        window.form().bt_com_open->click();
        if (!save(window.grab(), argv[1])) return 1;
        if (argc >= 3) {
            window.form().cb_dist->setCurrentText(QStringLiteral("5"));
            window.form().bt_dist_r->click();
            window.traffic_action()->trigger();
            TrafficWindow &traffic = *window.traffic_window();
            traffic.resize(traffic.width(), window.height());
            QApplication::processEvents();
            if (!save(side_by_side(window.grab(), traffic.grab()), argv[2])) return 1;
            traffic.hide();
        }
        if (argc == 4) {
            tandor::test::SimulatorProcess misstoring({"--misstore", "lux=1499"});
            window.form().bt_com_open->click();
            window.form().cb_com->setCurrentText(QString::fromStdString(misstoring.port_path()));
            window.form().bt_com_open->click();
            QFile profile(settings.filePath(QStringLiteral("floor2.profile")));
            if (!profile.open(QIODevice::WriteOnly)) return 1;
            profile.write("format = tandor-profile 1\ndist = 5\nlot = 600\nlux = 1500\nsave = yes\n");
            profile.close();
            const QPixmap picture = apply_result(window, profile.fileName());
            if (picture.isNull()) {
                std::fprintf(stderr, "no result box\n");
                return 1;
            }
            if (!save(picture, argv[3])) return 1;
            window.form().bt_com_open->click();
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
