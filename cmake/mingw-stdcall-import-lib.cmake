# Rewrites a 32-bit MinGW import library so that callers compiled against
# tandor.h link: --kill-at leaves ld's import library with the plain names,
# while a stdcall caller asks for name@N. Rebuilt with dlltool from the
# decorated names of the export list that the link wrote (--output-def); the
# DLL keeps exporting the plain names.
#   cmake -DDLLTOOL=... -DDEF=... -DDLL_NAME=... -DIMPORT_LIB=... -P this file
file(READ "${DEF}" exports)
# "    name = name@N @ordinal" -> "    name@N @ordinal"
string(REGEX REPLACE "([A-Za-z_0-9]+) = ([A-Za-z_0-9]+@[0-9]+)" "\\2" decorated "${exports}")
set(decorated_def "${DEF}.decorated")
file(WRITE "${decorated_def}" "${decorated}")
execute_process(
  COMMAND "${DLLTOOL}" --kill-at --input-def "${decorated_def}" --dllname "${DLL_NAME}"
          --output-lib "${IMPORT_LIB}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dlltool failed (${status}) on ${decorated_def}")
endif()
