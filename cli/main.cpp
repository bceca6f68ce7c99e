// tandorctl: drives the radar lamp controller from the command line.
#include <string_view>
#include <vector>

#include "entry.h"

int main(int argc, char **argv) { return tandorctl_main(std::vector<std::string_view>(argv + 1, argv + argc)); }
