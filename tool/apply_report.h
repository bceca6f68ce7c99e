// What an applied settings file did to each setting, one line each, for the
// result box: written and read back, read back differently, not
// acknowledged, not verifiable, or not reached after the first failure.
#pragma once

#include "unit_settings.h"

#include <QStringList>

QStringList apply_report(const tandorctl::Profile &profile, const tandorctl::ApplyResult &result);
