// Where Sedrake's windows were, kept between runs in the user's settings
// (an INI file: ~/.config/Tandor/Sedrake.ini, %APPDATA%\Tandor\Sedrake.ini),
// and where the traffic window first goes.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

class QWidget;

// Puts window where it was when last kept under key; false when never.
bool restore_place(QWidget &window, const QString &key);
void keep_place(const QWidget &window, const QString &key);

// The top-left corner for a window of size beside the main window's frame:
// to its right where the screen's available area has room, else to its
// left; nullopt when neither side has room (the window system places it).
std::optional<QPoint> place_beside(const QRect &main_frame, const QSize &size, const QRect &available);
