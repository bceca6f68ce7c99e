#include "tandor_library.h"

#include <cstdio>
#include <stdexcept>

TandorLibrary::TandorLibrary(const QString& path) : library_(path)
{
    if (!library_.load())
        throw std::runtime_error(
            QStringLiteral("cannot load %1: %2").arg(path, library_.errorString()).toStdString());
}

QFunctionPointer TandorLibrary::resolve(const char* name)
{
    auto found = exports_.constFind(name);
    if (found != exports_.constEnd())
        return *found;
    const QFunctionPointer function = library_.resolve(name);
    if (!function) {
        // QLibrary's own error says only "Unknown error" here.
        std::fprintf(stderr, "Tandor library has no export %s\n", name);
        return nullptr;
    }
    exports_.insert(name, function);
    return function;
}
