#include "tandor_library.h"

#include <QFileInfo>
#include <cstdio>
#include <stdexcept>

TandorLibrary::TandorLibrary(const QString &path) : library_(path) {
    if (library_.load()) return;
    // For a missing file QLibrary reports its last guess at a name
    // ("liblibTandor.so.1.so"), which misleads: name the file itself.
    const bool missing = QLibrary::isLibrary(path) && !QFileInfo::exists(path);
    const QString reason = missing ? QStringLiteral("no such file") : library_.errorString();
    throw std::runtime_error(QStringLiteral("cannot load %1: %2").arg(path, reason).toStdString());
}

QFunctionPointer TandorLibrary::resolve(const char *name, bool report_missing) {
    auto found = exports_.constFind(name);
    if (found != exports_.constEnd()) return *found;
    const QFunctionPointer function = library_.resolve(name);
    if (!function) {
        // QLibrary's own error says only "Unknown error" here.
        if (report_missing) std::fprintf(stderr, "Tandor library has no export %s\n", name);
        return nullptr;
    }
    exports_.insert(name, function);
    return function;
}
