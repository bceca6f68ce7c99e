// What a reader costs once the port's device hung up.
#pragma once

#include <cstdio>

namespace tandor::bench {

// Prints section 4 of the report.
void lost_port(std::FILE *report);

}  // namespace tandor::bench
