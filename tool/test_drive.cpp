/*
 * Drives the window unattended when the environment names a port. Two timers owned by the window
 * do the work: one, every 20 ms, notes and accepts any modal message box and remembers that one
 * appeared; the other polls every 5 ms until the window is exposed, then runs the steps once and
 * ends the event loop with the outcome.
 */
#include "test_drive.h"

#include "sedrake.h"
#include "traffic_window.h"

#include <QApplication>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace {

// Flushes at once, so a script reading the pipe sees each line even if the process then exits.
void note(const QString &line) {
    std::printf("test drive: %s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

}  // namespace

void start_test_drive(Sedrake &window) {
    const QString port = qEnvironmentVariable("SEDRAKE_TEST_PORT");
    if (port.isEmpty()) return;
    const QString grab_file = qEnvironmentVariable("SEDRAKE_TEST_GRAB");

    // A box would wait for a person: note it, accept it, fail the drive.
    static bool box_seen = false;
    auto *boxes = new QTimer(&window);
    QObject::connect(boxes, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            note(QStringLiteral("box ") + box->text() + QLatin1Char(' ') + box->informativeText());
            box_seen = true;
            box->accept();
        }
    });
    boxes->start(20);

    auto *shown = new QTimer(&window);
    // Port and grab_file are captured by value because the timer fires after this function has
    // returned.
    QObject::connect(shown, &QTimer::timeout, [&window, shown, port, grab_file] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed()) return;
        shown->stop();
        note(QStringLiteral("shown"));
        // The traffic lines' columns line up only in a fixed-pitch face.
        const QFontInfo traffic(window.traffic_window()->view()->font());
        note(QStringLiteral("traffic font ") + traffic.family() +
             (traffic.fixedPitch() ? QStringLiteral(", fixed pitch") : QStringLiteral(", proportional")));
        window.form().cb_com->setCurrentText(port);
        window.form().bt_com_open->click();
        // Fails when the traffic font is proportional or when the Open button did not turn into
        // Close.
        bool ok = traffic.fixedPitch() && window.form().bt_com_open->text() == QLatin1String("Close");
        if (ok) {
            window.form().bt_dist_r->click();
            note(QStringLiteral("cb_dist ") + window.form().cb_dist->currentText());
            if (!grab_file.isEmpty() && !window.grab().save(grab_file)) {
                note(QStringLiteral("cannot write ") + grab_file);
                ok = false;
            }
            window.form().bt_com_open->click();
        }
        QCoreApplication::exit(ok && !box_seen ? 0 : 1);
    });
    shown->start(5);
}
