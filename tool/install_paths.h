// Where the program's own installation keeps the Tandor library and the
// images: fixed paths relative to the program's folder, set by the build
// and the same in the build tree as when installed. Never the working
// directory: a library planted there must not run inside the tool.
#pragma once

#include <QString>

// The library file, e.g. <program folder>/../lib/x86_64-linux-gnu/libTandor.so.1.
QString installed_library_path();

// One of the tool's images, e.g. <program folder>/../share/sedrake/veltora.png.
QString installed_image_path(const QString &file_name);
