# Checks that a library's dynamic symbol table defines exactly the given names, nothing more or less, (with WEAK)
# that it asks for the given names of other libraries only weakly, so that it loads where they are missing, and
# (with READELF) that the library asks for no static thread-local storage: a host loads plug-ins at run time, where
# the loader's static reserve for them is small and may be used up already, and loading would then fail.
# Inputs: NM, LIBRARY, EXPORTS (comma-separated), WEAK (optional, comma-separated), READELF (optional).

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

if(WEAK)
  execute_process(COMMAND "${NM}" -D --undefined-only "${LIBRARY}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${err}")
  endif()
  # Lines read "<blank> <kind> <name>[@version]": "w" (or "v") a weak reference, "U" one the loader refuses the
  # library without.
  set(weakly)
  string(REPLACE "\n" ";" lines "${out}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *[wv] ([^ @]+)")
      list(APPEND weakly "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  string(REPLACE "," ";" weak "${WEAK}")
  foreach(name IN LISTS weak)
    if(NOT name IN_LIST weakly)
      message(FATAL_ERROR "${LIBRARY} does not ask for ${name} weakly:\n${out}")
    endif()
  endforeach()
  message(STATUS "${LIBRARY} asks weakly for: ${weak}")
endif()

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
