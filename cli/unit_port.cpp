/*
 * Wraps one library port handle with its own TraceCapture. The handle is made in the constructor,
 * which throws bad_alloc when creation fails. open turns a failure into text via open_failure.
 * calls() binds the settings calls to this handle through lambdas that hold the raw pointer, so
 * the returned UnitCalls is usable only while the UnitPort lives. apply_to_unit times one unit
 * from open to close.
 */
#include "unit_port.h"

#include <chrono>
#include <new>
#include <utility>

#include "outcome.h"
#include "port_failure.h"

namespace tandorctl {
namespace {

TdPort *new_handle() {
    TdPort *handle = nullptr;
    // Any nonzero result from td_port_create is treated as out of memory.
    if (td_port_create(&handle) != 0) throw std::bad_alloc();
    return handle;
}

}  // namespace

// handle_ is declared before traces_, so it exists when traces_ takes handle_.get().
UnitPort::UnitPort(bool verbose) : handle_(new_handle()), traces_(verbose, handle_.get()) {}

bool UnitPort::open(const std::string &name, int baud, std::string &problem) {
    if (td_port_open(handle_.get(), name.c_str(), baud) == 0) return true;
    int error = 0;
    td_port_state(handle_.get(), &error);
    problem = open_failure(name, baud, error);
    return false;
}

void UnitPort::close() { td_port_close(handle_.get()); }

std::string UnitPort::gone(const std::string &name) { return port_gone(name, td_port_state(handle_.get(), nullptr)); }

UnitCalls UnitPort::calls() {
    TdPort *port = handle_.get();
    // Turns a library setter into a callable that takes only the value, with this port bound in.
    const auto setter = [port](int(TANDOR_CALL * set)(TdPort *, int)) {
        return [port, set](int value) { return set(port, value); };
    };
    const auto getter = [port](int(TANDOR_CALL * get)(TdPort *, int *)) {
        return [port, get](int *value) { return get(port, value); };
    };
    return {{{{setter(rc_port_dist_set), getter(rc_port_dist_get)},
              {setter(rc_port_lot_set), getter(rc_port_lot_get)},
              {setter(rc_port_lux_set), getter(rc_port_lux_get)}}},
            setter(rc_port_cfg_save_set),
            getter(rc_port_cfg_save_get),
            td_port_error_words};
}

UnitApplied apply_to_unit(const std::string &port, int baud, bool verbose, const Profile &profile) {
    const auto start = std::chrono::steady_clock::now();
    UnitApplied applied;
    UnitPort unit(verbose);
    // If the port does not open, code keeps its default of port_failed and problem holds the
    // reason.
    if (unit.open(port, baud, applied.result.problem)) {
        applied.result = apply_profile(profile, unit.calls());
        applied.code = exit_code_of(applied.result.verdict);
        // A device that went away during the unit is the news, whatever step it broke.
        if (std::string gone = unit.gone(port); !gone.empty()) {
            applied.code = ExitCode::port_failed;
            applied.result.problem = std::move(gone);
        }
        unit.close();
    }
    // The time is measured for a failed open too.
    applied.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return applied;
}

}  // namespace tandorctl
