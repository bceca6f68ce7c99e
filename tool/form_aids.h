// Help for the keyboard and the mouse over the fixed form: the Tab order row
// by row, and tooltips. Nothing on the form moves or is added to it.
#pragma once

#include <QFontMetrics>
#include <QString>

#include "ui_MainWidgetSimp.h"

void add_form_aids(Ui_MainWnd &form);

// A port name as the port box shows it in width pixels while not being
// edited: whole when it fits, else with its middle left out, so that both
// the kind of port and its end ("rfc2217://…:17000") stay in view.
QString elided_port_name(const QFontMetrics &metrics, const QString &name, int width);
