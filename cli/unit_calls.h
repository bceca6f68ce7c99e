// The settings calls of the library tandorctl is linked with.
#pragma once

#include "tandor.h"
#include "unit_settings.h"

namespace tandorctl {

inline const UnitCalls kLinkedUnit{
    {{{rc_dist_set, rc_dist_get_ex}, {rc_lot_set, rc_lot_get_ex}, {rc_lux_set, rc_lux_get_ex}}},
    rc_cfg_save_set,
    rc_cfg_save_get_ex,
    td_port_error_words,
};

}  // namespace tandorctl
