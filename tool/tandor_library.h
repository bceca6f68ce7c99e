// Run-time binding to the Tandor device-link library. The tool never links
// against it: it loads it from the program's own installation
// (install_paths.h) and looks up each export by name the first time it is
// called.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QLibrary>
#include <QString>

class TandorLibrary {
public:
    // Loads the library at `path` (without prefix and suffix, which the
    // loader adds); throws std::runtime_error naming the path and the
    // loader's error when it cannot.
    explicit TandorLibrary(const QString &path);

    // The export `name` as the function pointer type Fn, or nullptr when the
    // library lacks it (reported on stderr each time it is asked for).
    template <typename Fn>
    Fn get(const char *name) {
        return reinterpret_cast<Fn>(resolve(name, true));
    }

    // The same for an export that only newer libraries have: nullptr, and
    // nothing reported, when this one lacks it.
    template <typename Fn>
    Fn get_optional(const char *name) {
        return reinterpret_cast<Fn>(resolve(name, false));
    }

private:
    QFunctionPointer resolve(const char *name, bool report_missing);

    QLibrary library_;
    QHash<QByteArray, QFunctionPointer> exports_;
};

// The typed export of the same name as the declaration in tandor.h, so the
// calling convention and the signature come from the library's own header.
#define TANDOR_EXPORT(library, function) (library).get<decltype(&::function)>(#function)
