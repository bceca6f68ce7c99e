/*
 * Builds the library and image paths by appending build-time relative paths to the running
 * program's folder.
 */
#include "install_paths.h"

#include <QCoreApplication>

QString installed_library_path() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/" SEDRAKE_LIBRARY_FROM_PROGRAM);
}

QString installed_image_path(const QString &file_name) {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/" SEDRAKE_IMAGES_FROM_PROGRAM "/") + file_name;
}
