// controller-sim plays the controller on a pseudo-terminal, which Windows
// lacks: on Windows --simulate only says so, and tandorctl exits with 1 as
// for a port that cannot be opened.
#include "simulated_controller.h"

namespace tandorctl {

SimulatedController::SimulatedController(bool /*verbose*/) {
    error_ = "--simulate needs Linux: the simulator runs on a pseudo-terminal";
}

SimulatedController::~SimulatedController() = default;

}  // namespace tandorctl
