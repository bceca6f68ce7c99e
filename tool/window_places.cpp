/*
 * Saves and restores window geometry under a "windows/" prefix in an INI-format settings file, and
 * computes where a new window goes beside the main one.
 */
#include "window_places.h"

#include <QSettings>
#include <QWidget>
#include <algorithm>

namespace {

// An INI file on every platform, where tests can move it (QSettings::setPath),
// rather than the Windows registry.
QSettings places() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tandor"), QStringLiteral("Sedrake"));
}

QString key_of(const QString &window) { return QStringLiteral("windows/") + window; }

}  // namespace

bool restore_place(QWidget &window, const QString &key) {
    const QByteArray geometry = places().value(key_of(key)).toByteArray();
    // A key never kept yields an empty array, so this returns false without touching the window.
    return !geometry.isEmpty() && window.restoreGeometry(geometry);
}

void keep_place(const QWidget &window, const QString &key) { places().setValue(key_of(key), window.saveGeometry()); }

QRect place_beside(const QRect &main_frame, const QSize &size, const QRect &available, const QRect &keep_clear) {
    constexpr int kGap = 8;
    // The top follows the main frame, pulled up so the bottom stays on screen: available rows 0 to
    // 1079, height 500 and main top 700 give top 580.
    const int top = std::max(available.top(), std::min(main_frame.top(), available.bottom() + 1 - size.height()));
    const int right = main_frame.right() + 1 + kGap;
    if (right + size.width() - 1 <= available.right()) return QRect(QPoint(right, top), size);
    const int left = main_frame.left() - kGap - size.width();
    if (left >= available.left()) return QRect(QPoint(left, top), size);
    const bool more_right = available.right() - main_frame.right() >= main_frame.left() - available.left();
    // The outer max keeps x on screen when the window is wider than the available area.
    const int x = std::max(available.left(), more_right ? available.right() + 1 - size.width() : available.left());
    QRect frame(QPoint(x, top), size);
    if (!frame.intersects(keep_clear)) return frame;
    frame.moveTop(keep_clear.bottom() + 1 + kGap);
    frame.setBottom(std::min(frame.bottom(), available.bottom()));
    return frame;
}
