// Where Sedrake's windows were, kept between runs in the user's settings
// (an INI file: ~/.config/Tandor/Sedrake.ini, %APPDATA%\Tandor\Sedrake.ini),
// and where the traffic window first goes.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

// Puts window where it was when last kept under key; false when never.
bool restore_place(QWidget &window, const QString &key);
void keep_place(const QWidget &window, const QString &key);

// The frame of a window of size beside the main window's frame: to its
// right where the screen's available area has room, else to its left. On a
// screen without room on either side it goes to the side with more room and
// never over keep_clear (the main window's port controls): below them, made
// shorter where the screen ends.
QRect place_beside(const QRect &main_frame, const QSize &size, const QRect &available, const QRect &keep_clear);
