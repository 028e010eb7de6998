# One ctest scenario of the self-check suite: runs the driver in a fresh scratch folder, with HOME and the XDG
# folders inside it, and checks the result code, the log and what the run leaves on disk.
# Inputs: DRIVER, LIBRARY, NM, SCRATCH, SCENARIO, CASES (comma-separated, registration order), CASE_COUNT.

cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" cases "${CASES}")

file(REMOVE_RECURSE "${SCRATCH}")
set(work "${SCRATCH}/work")
set(home "${SCRATCH}/home")
file(MAKE_DIRECTORY "${work}" "${home}")
set(run_env
  "HOME=${home}"
  "XDG_DATA_HOME=${home}/.local/share"
  "XDG_CONFIG_HOME=${home}/.config"
  "XDG_CACHE_HOME=${home}/.cache"
  "XDG_STATE_HOME=${home}/.local/state"
  "XDG_RUNTIME_DIR=${SCRATCH}/runtime"
  "XDG_DESKTOP_DIR=${home}/Desktop"
  "XDG_DOCUMENTS_DIR=${home}/Documents")
# Runner settings from the caller's environment would change what the scenarios check.
set(unset_env)
foreach(setting IN ITEMS LOG_LEVEL LOG_SINK LOG_FORMAT REPORT_LEVEL REPORT_SINK REPORT_FORMAT RUN_TEST
                         LIST_CONTENT RANDOM RESULT_CODE COLOR_OUTPUT SHOW_PROGRESS OUTPUT_FORMAT)
  list(APPEND unset_env "--unset=BOOST_TEST_${setting}")
endforeach()

macro(fail)
  message(FATAL_ERROR "selfcheck_${SCENARIO}: ${ARGN}\n--- stdout ---\n${out}\n--- stderr ---\n${err}")
endmacro()

macro(run_suite)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env ${unset_env} ${run_env} "${DRIVER}" "${LIBRARY}" ${ARGN}
    WORKING_DIRECTORY "${work}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
endmacro()

# What lies beside the library: a run must add nothing there (the data-folder look-up creates nothing).
get_filename_component(library_dir "${LIBRARY}" DIRECTORY)
# The scenarios' own scratch folders (made by parallel scenarios too) are left out.
file(GLOB beside_before RELATIVE "${library_dir}" "${library_dir}/*")
list(REMOVE_ITEM beside_before scratch)

if(SCENARIO STREQUAL "list")
  run_suite(--list_content)
  if(NOT rc EQUAL 0)
    fail("--list_content returned ${rc}")
  endif()
  # The listing names one case per line, marked with '*' when enabled.
  string(REPLACE "\n" ";" lines "${err}${out}")
  set(listed)
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *([A-Za-z_0-9]+)\\*$")
      list(APPEND listed "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT listed STREQUAL cases)
    fail("listed cases differ from the registration order\n listed:   ${listed}\n expected: ${cases}")
  endif()
  if(EXISTS "${work}/tmp")
    fail("listing the cases ran them: ./tmp was created")
  endif()

elseif(SCENARIO STREQUAL "run")
  # Two full runs, each in a new process; the second finds the scratch folders of the first and asks for an XML
  # log, which the global fixture replaces with the compiler-style log from the first line on.
  foreach(pass IN ITEMS first second)
    if(pass STREQUAL "first")
      run_suite(--color_output=no)
    else()
      run_suite(--color_output=no --log_format=XML)
    endif()
    if(NOT rc EQUAL 0)
      fail("${pass} full run returned ${rc}")
    endif()
    if(NOT out MATCHES "^Running ${CASE_COUNT} test cases\\.\\.\\.\n" OR out MATCHES "<TestLog>")
      fail("${pass} run: the log does not start with \"Running ${CASE_COUNT} test cases...\"")
    endif()
  endforeach()

  # The factory cases run in order, so the folder-less one leaves the factory's scratch folder empty: it creates
  # neither the missing folders nor "MIDI Programs" in them.
  set(left_behind)
  if("AM_FilesystemFactory_Bad_Structure" IN_LIST cases)
    list(APPEND left_behind tmp/test_filesystem_factory_QDX2.data)
    file(GLOB factory_left RELATIVE "${work}" "${work}/tmp/test_filesystem_factory_QDX2.data/*")
    if(factory_left)
      fail("the factory cases left ${factory_left}")
    endif()
  endif()
  if("AM_PlatformFilesystem_ReadWrite" IN_LIST cases)
    list(APPEND left_behind
      tmp/test_platform_filesystem_QDX2.data/testfile.txt
      tmp/test_platform_filesystem_QDX2.data/subfolder/subtestfile.txt
      tmp/test_platform_filesystem_QDX2.data/newtestfile.txt)
  endif()
  foreach(entry IN LISTS left_behind)
    if(NOT EXISTS "${work}/${entry}")
      fail("the run did not leave ${entry}")
    endif()
  endforeach()
  if(EXISTS "${work}/tmp/test_platform_filesystem_QDX2.data/testfile.txt")
    file(READ "${work}/tmp/test_platform_filesystem_QDX2.data/testfile.txt" content)
    if(NOT content STREQUAL "some test content\nsecond line\n")
      fail("testfile.txt holds \"${content}\"")
    endif()
  endif()

  file(GLOB_RECURSE everything LIST_DIRECTORIES true RELATIVE "${SCRATCH}" "${SCRATCH}/*")
  foreach(entry IN LISTS everything)
    if(entry MATCHES "\\\\")
      fail("a file name holds a backslash: ${entry}")
    endif()
  endforeach()

elseif(SCENARIO STREQUAL "no_such_case")
  run_suite(--run_test=NoSuchCase)
  if(NOT rc EQUAL 200)
    fail("--run_test=NoSuchCase returned ${rc}, expected 200")
  endif()
  if(EXISTS "${work}/tmp" OR out MATCHES "Running")
    fail("--run_test=NoSuchCase ran cases")
  endif()

elseif(SCENARIO STREQUAL "tmp_is_file")
  # With ./tmp a regular file, the set-ups that build folders below it fail; every other case still runs and passes.
  file(WRITE "${work}/tmp" "not a folder\n")
  run_suite(--color_output=no --report_level=detailed)
  set(must_fail
    AM_FilesystemFactory_Structure AM_PlatformFilesystem_Structure AM_PlatformFilesystem_ReadWrite)
  set(expected_rc 0)
  foreach(name IN LISTS cases)
    if(name IN_LIST must_fail)
      set(expected_rc 201)
      set(verdict "(has failed|was aborted)")
    else()
      set(verdict "has passed")
    endif()
    if(NOT err MATCHES "Test case \"${name}\" ${verdict}")
      fail("case ${name} did not report \"${verdict}\"")
    endif()
  endforeach()
  if(NOT rc EQUAL expected_rc)
    fail("returned ${rc}, expected ${expected_rc}")
  endif()

elseif(SCENARIO STREQUAL "exports")
  execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX MATCHALL "[^ \n]+\n" symbols "${out}")
  string(STRIP "${symbols}" symbols)
  if(NOT rc EQUAL 0 OR NOT symbols STREQUAL "UnitTestMain")
    fail("the library exports more than UnitTestMain")
  endif()

elseif(SCENARIO STREQUAL "help")
  run_suite(--help)
  if(NOT rc EQUAL 0 OR EXISTS "${work}/tmp")
    fail("--help returned ${rc} or ran cases")
  endif()

else()
  message(FATAL_ERROR "unknown scenario ${SCENARIO}")
endif()

file(GLOB beside_after RELATIVE "${library_dir}" "${library_dir}/*")
list(REMOVE_ITEM beside_after scratch)
if(NOT beside_after STREQUAL beside_before)
  fail("the run created files beside the library: before ${beside_before}, after ${beside_after}")
endif()
