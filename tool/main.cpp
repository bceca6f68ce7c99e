#include "app_font.h"
#include "sedrake.h"
#include "window_actions.h"

#include <QApplication>
#include <QMessageBox>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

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

// Exit statuses besides the event loop's 0.
constexpr int kNoLibrary = 1;
constexpr int kUsage = 2;
constexpr int kNoDisplay = 3;

std::string help_text() {
    std::string text =
        "Usage: Sedrake [Qt options]\n"
        "The setting tool of the Veltora lamp controller: pick the serial port and the\n"
        "baud rate, press Open, then read, write and save the radar settings and switch\n"
        "the lamp and the radar. The context menu (right click, or ";
    text += kContextMenuKeys;
    text += " wherever the focus is) and its keys:\n";
    for (const WindowAction &action : kWindowActions) {
        std::string keys = action.keys;
        keys.resize(std::max<std::size_t>(keys.size() + 1, 8), ' ');
        text += "  " + keys + action.help + "\n";
    }
    text +=
        "Options:\n"
        "  -h, --help     this text\n"
        "  -v, --version  the version\n"
        "Qt's own options (-platform, -style, ...) are taken as well.\n"
        "Exit status: 0 the window was closed, 1 the Tandor library could not be\n"
        "loaded, 2 an option that is not one of these, 3 no display to show the\n"
        "window on.\n";
    return text;
}

// A fatal message while the window system starts (no display, no platform
// plugin) would abort the program: said in words instead, with a status of
// its own. Every other message goes where Qt sends it.
QtMessageHandler qt_handler = nullptr;

void start_message(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type != QtFatalMsg) {
        if (qt_handler) qt_handler(type, context, message);
        return;
    }
    const QByteArray display = qgetenv("DISPLAY");
    std::fprintf(stderr, "Sedrake: no display to show the window on (%s); Qt says: %s\n",
                 display.isEmpty() ? "DISPLAY is not set" : ("DISPLAY is " + display).constData(),
                 message.section(QLatin1Char('\n'), 0, 0).toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(kNoDisplay);
}

// Answered as a command-line program answers them, before anything of the
// window system is asked for (there may be no display at all); empty when
// the arguments are the window's.
std::string answer_for(int argc, char *argv[]) {
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (!std::strcmp(arg, "-h") || !std::strcmp(arg, "--help") || !std::strcmp(arg, "-help")) return help_text();
        if (!std::strcmp(arg, "-v") || !std::strcmp(arg, "--version") || !std::strcmp(arg, "-version"))
            return "Sedrake " SEDRAKE_VERSION "\n";
    }
    return {};
}

}  // namespace

int main(int argc, char *argv[]) {
    if (const std::string answer = answer_for(argc, argv); !answer.empty()) {
        std::fputs(answer.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    qt_handler = qInstallMessageHandler(start_message);
    QApplication app(argc, argv);
    qInstallMessageHandler(qt_handler);
    // Qt took its own options out of argv: what is left is no option of this
    // program's.
    if (argc > 1) {
        std::fprintf(stderr, "Sedrake: unknown option %s\n%s", argv[1], help_text().c_str());
        return kUsage;
    }
    use_sans_serif_face();
    std::unique_ptr<Sedrake> window;
    try {
        window = std::make_unique<Sedrake>();
    } catch (const std::runtime_error &error) {
        report_start_failure(error.what());
        return kNoLibrary;
    }
    return app.exec();  // the window showed itself
}
