#include "sedrake.h"
#include "test_drive.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QMessageBox>
#include <cstdio>
#include <memory>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// Said on standard error; on Windows, where a program started from Explorer
// has none, in a box as well.
void report_start_failure(const char *reason) {
    std::fprintf(stderr, "Sedrake: %s\n", reason);
#if defined(_WIN32)
    if (!GetStdHandle(STD_ERROR_HANDLE))
        QMessageBox::critical(nullptr, QStringLiteral("Sedrake"), QString::fromLocal8Bit(reason));
#endif
}

}  // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
#if defined(_WIN32)
    // Qt asks Windows for its dialog font, a family Wine lacks, and then falls
    // back to a serif face. The first sans-serif face present: Windows' own,
    // or under Wine the Linux system's.
    const QStringList families = QFontDatabase().families();
    for (const char *family : {"Segoe UI", "Tahoma", "DejaVu Sans"}) {
        if (!families.contains(QLatin1String(family))) continue;
        QApplication::setFont(QFont(QLatin1String(family), 9));
        break;
    }
#endif
    std::unique_ptr<Sedrake> window;
    try {
        window = std::make_unique<Sedrake>();
    } catch (const std::runtime_error &error) {
        report_start_failure(error.what());
        return 1;
    }
    start_test_drive(*window);
    return app.exec();  // the window showed itself
}
