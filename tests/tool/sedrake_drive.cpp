// Drives Sedrake's window with nobody at the controls, for scripts that check
// a built, packaged or installed Sedrake (under Wine, say). A test program,
// never installed: copied beside Sedrake.exe it loads the library, Qt and
// the platform plugin from that folder as Sedrake.exe does.
//
//   sedrake_drive PORT [GRAB.png]
//
// Once the window is shown it types PORT, presses Open, presses the distance
// Read, optionally saves the window (port open) to GRAB.png, presses Close
// and quits. It prints "test drive: shown" when the window is on screen, the
// traffic window's face, "test drive: cb_dist <text>" and the text of every
// message box (accepted at once); it exits with 0, or 1 when a step failed or
// a box appeared, 2 for a wrong command line.
#include "app_font.h"
#include "sedrake.h"
#include "traffic_window.h"

#include <QApplication>
#include <QFontInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

void note(const QString &line) {
    std::printf("test drive: %s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: sedrake_drive PORT [GRAB.png]\n");
        return 2;
    }
    const QString port = QString::fromLocal8Bit(argv[1]);
    const QString grab_file = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    use_sans_serif_face();
    std::unique_ptr<Sedrake> window;
    try {
        window = std::make_unique<Sedrake>();
    } catch (const std::runtime_error &error) {
        std::fprintf(stderr, "sedrake_drive: %s\n", error.what());
        return 1;
    }
    const Ui_MainWnd &form = window->form();

    // A box would wait for a person: note it, accept it, fail the drive.
    bool box_seen = false;
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&box_seen] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            note(QStringLiteral("box ") + box->text() + QLatin1Char(' ') + box->informativeText());
            box_seen = true;
            box->accept();
        }
    });
    boxes.start(20);

    QTimer shown;
    QObject::connect(&shown, &QTimer::timeout, [&] {
        if (!window->windowHandle() || !window->windowHandle()->isExposed()) return;
        shown.stop();
        note(QStringLiteral("shown"));
        // The traffic lines' columns line up only in a fixed-pitch face.
        const QFontInfo traffic(window->traffic_window()->view()->font());
        note(QStringLiteral("traffic font ") + traffic.family() +
             (traffic.fixedPitch() ? QStringLiteral(", fixed pitch") : QStringLiteral(", proportional")));
        form.cb_com->setCurrentText(port);
        form.bt_com_open->click();
        bool ok = traffic.fixedPitch() && form.bt_com_open->text() == QLatin1String("Close");
        if (ok) {
            form.bt_dist_r->click();
            note(QStringLiteral("cb_dist ") + form.cb_dist->currentText());
            if (!grab_file.isEmpty() && !window->grab().save(grab_file)) {
                note(QStringLiteral("cannot write ") + grab_file);
                ok = false;
            }
            form.bt_com_open->click();
        }
        QCoreApplication::exit(ok && !box_seen ? 0 : 1);
    });
    shown.start(5);
    return app.exec();
}
