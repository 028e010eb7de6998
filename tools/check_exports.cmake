# Checks that a library's dynamic symbol table defines exactly the given names, nothing more or less, and (with
# READELF) that the library asks for no static thread-local storage: a host loads plug-ins at run time, where the
# loader's static reserve for them is small and may be used up already, and loading would then fail.
# Inputs: NM, LIBRARY, EXPORTS (comma-separated), READELF (optional).

cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" expected "${EXPORTS}")
list(SORT expected)

execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${err}")
endif()

# Lines read "<address> <kind> <name>[@version]".
set(found)
string(REPLACE "\n" ";" lines "${out}")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ @]+)")
    list(APPEND found "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT found)

set(extra ${found})
list(REMOVE_ITEM extra ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${found})
if(extra OR missing)
  message(FATAL_ERROR "exports of ${LIBRARY} differ:\n  not expected: ${extra}\n  missing: ${missing}")
endif()
message(STATUS "${LIBRARY} exports exactly: ${found}")

if(READELF)
  execute_process(COMMAND "${READELF}" -d "${LIBRARY}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${READELF} failed on ${LIBRARY}: ${err}")
  endif()
  if(out MATCHES "STATIC_TLS")
    message(FATAL_ERROR "${LIBRARY} needs static thread-local storage (initial-exec TLS):\n${out}")
  endif()
endif()
