# Checks that a library's dynamic symbol table defines exactly the given names, nothing more or less, (with WEAK)
# that it asks for the given names of other libraries only weakly, so that it loads where they are missing, and
# (with READELF) that the library asks for no static thread-local storage: a host loads plug-ins at run time, where
# the loader's static reserve for them is small and may be used up already, and loading would then fail.
# Inputs: NM, LIBRARY, EXPORTS (comma-separated), WEAK (optional, comma-separated), READELF (optional).

cmake_minimum_required(VERSION 3.25)

# The names in the lines of `nm -D <option>` that match pattern (its first group the name).
function(names_listed result option pattern)
  execute_process(COMMAND "${NM}" -D ${option} "${LIBRARY}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${err}")
  endif()
  set(names)
  string(REPLACE "\n" ";" lines "${out}")
  foreach(line IN LISTS lines)
    if(line MATCHES "${pattern}")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${result} "${names}" PARENT_SCOPE)
endfunction()

string(REPLACE "," ";" expected "${EXPORTS}")
list(SORT expected)

# Lines read "<address> <kind> <name>[@version]".
names_listed(found --defined-only "^[0-9a-fA-F]* *[A-Za-z] ([^ @]+)")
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
  # Lines read "<blank> <kind> <name>[@version]": "w" (or "v") a weak reference, "U" one the loader refuses the
  # library without.
  names_listed(weakly --undefined-only "^ *[wv] ([^ @]+)")
  string(REPLACE "," ";" weak "${WEAK}")
  foreach(name IN LISTS weak)
    if(NOT name IN_LIST weakly)
      message(FATAL_ERROR "${LIBRARY} does not ask for ${name} weakly (weak references: ${weakly})")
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
