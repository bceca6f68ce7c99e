// What the Windows console handling shares with the other Windows parts:
// the system's words for an error.
#pragma once

#include <windows.h>

#include <string>

namespace tandorctl {

// The system's message for a GetLastError() code, in UTF-8.
std::string system_error_text(DWORD code);

}  // namespace tandorctl
