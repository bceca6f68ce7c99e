/*
 * Sets the application font, on Windows only, to the first listed of three sans-serif families at
 * 9 points.
 */
#include "app_font.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

void use_sans_serif_face() {
#if defined(_WIN32)
    const QStringList families = QFontDatabase().families();
    for (const char *family : {"Segoe UI", "Tahoma", "DejaVu Sans"}) {
        if (!families.contains(QLatin1String(family))) continue;
        QApplication::setFont(QFont(QLatin1String(family), 9));
        break;
    }
#endif
}
