#include "sedrake.h"
#include "test_drive.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QMessageBox>
#include <cstdio>
#include <cstring>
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

constexpr char kHelp[] =
    "Usage: Sedrake [Qt options]\n"
    "The setting tool of the Veltora lamp controller: pick the serial port and the\n"
    "baud rate, press Open, then read, write and save the radar settings and switch\n"
    "the lamp and the radar. The context menu (right click) and its keys:\n"
    "  Ctrl+T  the traffic window: what goes over the wire\n"
    "  F5      read all settings into their boxes\n"
    "  Ctrl+S  save the unit's settings to a file, as tandorctl dump\n"
    "  Ctrl+O  apply a settings file, as tandorctl apply\n"
    "Options:\n"
    "  -h, --help     this text\n"
    "  -v, --version  the version\n"
    "Qt's own options (-platform, -style, ...) are taken as well.\n";

// Answered as a command-line program answers them, before anything of the
// window system is asked for (there may be no display at all); nullptr when
// the arguments are the window's.
const char *answer_for(int argc, char *argv[]) {
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (!std::strcmp(arg, "-h") || !std::strcmp(arg, "--help") || !std::strcmp(arg, "-help")) return kHelp;
        if (!std::strcmp(arg, "-v") || !std::strcmp(arg, "--version") || !std::strcmp(arg, "-version"))
            return "Sedrake " SEDRAKE_VERSION "\n";
    }
    return nullptr;
}

}  // namespace

int main(int argc, char *argv[]) {
    if (const char *answer = answer_for(argc, argv)) {
        std::fputs(answer, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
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
