# Installs the built plug-in into a scratch prefix and checks that both installed places hold the library and a
# data folder with every folder the plug-in needs: a system-wide install is not writable later, so the install
# step must make them.
# Inputs: BUILD_DIR, PREFIX (scratch, emptied first), DATA_FOLDERS (comma-separated folders the data folder must
# hold), VST2_DIR, VST3_DIR.

cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" folders "${DATA_FOLDERS}")
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "install failed (${result}):\n${output}")
endif()

set(missing "")
foreach(place IN ITEMS "${VST2_DIR}" "${VST3_DIR}/QDX2.vst3/Contents/x86_64-linux")
  if(NOT EXISTS "${PREFIX}/${place}/QDX2.so")
    list(APPEND missing "${place}/QDX2.so")
  endif()
  if(NOT EXISTS "${PREFIX}/${place}/QDX2.data/Presets/QDX2/default.tvq")
    list(APPEND missing "${place}/QDX2.data/Presets/QDX2/default.tvq")
  endif()
  foreach(folder IN LISTS folders)
    if(NOT IS_DIRECTORY "${PREFIX}/${place}/QDX2.data/${folder}")
      list(APPEND missing "${place}/QDX2.data/${folder}")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
if(missing)
  string(REPLACE ";" "\n  " missing "${missing}")
  message(FATAL_ERROR "the install lacks:\n  ${missing}")
endif()
message(STATUS "install holds the library and every data folder in both places")
