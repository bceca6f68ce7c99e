// Renders the window of Sedrake, its port open against the controller
// simulator, to the PNG file named on the command line.
#include "sedrake.h"
#include "simulator_process.h"

#include <QApplication>
#include <QFont>
#include <cstdio>
#include <exception>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    // The offscreen platform's default font is larger than a desktop's.
    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
    try {
        tandor::test::SimulatorProcess simulator;
        Sedrake window;
        window.cb_com->setCurrentText(QString::fromStdString(simulator.port_path()));
        window.bt_com_open->click();
        if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
            std::fprintf(stderr, "cannot write %s\n", argv[1]);
            return 1;
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
