#include "sedrake.h"

#include <QApplication>
#include <cstdio>
#include <memory>
#include <stdexcept>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    std::unique_ptr<Sedrake> window;
    try {
        window = std::make_unique<Sedrake>();
    } catch (const std::runtime_error &error) {
        std::fprintf(stderr, "Sedrake: %s\n", error.what());
        return 1;
    }
    return app.exec();  // the window showed itself
}
