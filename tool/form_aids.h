// Help for the keyboard and the mouse over the fixed form: the Tab order row
// by row, and tooltips. Nothing on the form moves or is added to it.
#pragma once

#include "ui_MainWidgetSimp.h"

void add_form_aids(Ui_MainWnd &form);
