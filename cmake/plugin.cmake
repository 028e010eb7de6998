# The plug-in library QDX2.so, its staged layout in the build tree and its installed layout.
#
# QDX2.so holds every layer and the self-check cases. It exports exactly the entry points below (hidden
# visibility plus a linker version script) and resolves every symbol at link time (--no-undefined).
#
# Staged in <build>/stage (and installed the same way, with real folders in place of the links):
#   stage/QDX2.data/                                   the data folder (from data/QDX2.data plus its empty folders)
#   stage/vst/QDX2.so, stage/vst/QDX2.data -> ../QDX2.data                          the VST 2.4 plug-in
#   stage/vst3/QDX2.vst3/Contents/x86_64-linux/QDX2.so (+ QDX2.data link)            the VST3 bundle
# The library file is copied, never linked: the data folder is looked for beside the resolved library path.

set(QDX2_EXPORTS
  VSTPluginMain main GetPluginFactory InitDll ExitDll ModuleEntry ModuleExit
  getPlugName getBuildNo UnitTestMain Function1 Function2 resolveShortcut)

# The folders the data folder needs; "Presets" holds one folder per product, with its "MIDI Programs". A system-wide
# install is not writable by its users, so every folder the plug-in reads from must be made here.
set(QDX2_DATA_FOLDERS Data Presets Presets/QDX2 "Presets/QDX2/MIDI Programs" Modules MetaAssignment Tunefiles CCMaps
  Support VST)

set(QDX2_INSTALL_VST2_DIR "lib/vst" CACHE STRING "Install folder of the VST 2.4 plug-in, below the prefix")
set(QDX2_INSTALL_VST3_DIR "lib/vst3" CACHE STRING "Install folder of the VST3 bundle, below the prefix")

# ---- the library ----

find_package(Boost 1.74 REQUIRED)

# The layers whose objects must all reach the library: they hold the exported entries and static registrations
# that nothing inside the library refers to. Other layers come in through their dependencies.
set(qdx2_whole_layers vst2 AM_VST3 product AudioModulesFrame AM_Files foundation platform)

set(qdx2_export_map ${CMAKE_BINARY_DIR}/QDX2_exports.map)
list(JOIN QDX2_EXPORTS ";\n    " qdx2_export_lines)
file(CONFIGURE OUTPUT ${qdx2_export_map} CONTENT
  "{\n  global:\n    ${qdx2_export_lines};\n  local:\n    *;\n};\n")

# The self-check case objects come first, in their registration order (static initialisation follows link order).
add_library(QDX2 SHARED)
if(TARGET qdx2_selfcheck_cases)
  target_sources(QDX2 PRIVATE $<TARGET_OBJECTS:qdx2_selfcheck_cases>)
endif()
set_target_properties(QDX2 PROPERTIES
  PREFIX ""
  OUTPUT_NAME QDX2
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${qdx2_export_map})
target_link_options(QDX2 PRIVATE -Wl,--no-undefined -Wl,--version-script=${qdx2_export_map})

foreach(layer IN LISTS qdx2_whole_layers)
  get_target_property(kind ${layer} TYPE)
  if(kind STREQUAL "STATIC_LIBRARY")
    # Nothing outside the library is exported: hidden by default in the objects as well.
    set_target_properties(${layer} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_link_libraries(QDX2 PRIVATE -Wl,--whole-archive $<TARGET_FILE:${layer}> -Wl,--no-whole-archive)
    add_dependencies(QDX2 ${layer})
  endif()
endforeach()
# Then the layers again, for their own dependencies (system libraries, the SDK, sanitizer and link options).
target_link_libraries(QDX2 PRIVATE ${qdx2_whole_layers} qdx2_options Boost::headers)

# ---- the staged layout ----

set(QDX2_STAGE_DIR ${CMAKE_BINARY_DIR}/stage)
string(REPLACE ";" "," qdx2_data_folder_text "${QDX2_DATA_FOLDERS}")
string(REPLACE ";" "," qdx2_export_text "${QDX2_EXPORTS}")
file(GLOB_RECURSE qdx2_data_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/QDX2.data/*)
add_custom_command(
  OUTPUT ${QDX2_STAGE_DIR}/stage.stamp
  COMMAND ${CMAKE_COMMAND}
    -DLIBRARY=$<TARGET_FILE:QDX2>
    -DDATA_SOURCE=${PROJECT_SOURCE_DIR}/data/QDX2.data
    -DDATA_FOLDERS=${qdx2_data_folder_text}
    -DSTAGE=${QDX2_STAGE_DIR}
    -P ${PROJECT_SOURCE_DIR}/tools/stage_plugin.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${QDX2_STAGE_DIR}/stage.stamp
  DEPENDS QDX2 $<TARGET_FILE:QDX2> ${qdx2_data_files} ${PROJECT_SOURCE_DIR}/tools/stage_plugin.cmake
  COMMENT "Staging QDX2.so with its data folder in ${QDX2_STAGE_DIR}"
  VERBATIM)
add_custom_target(QDX2_stage ALL DEPENDS ${QDX2_STAGE_DIR}/stage.stamp)

# ---- installation: real copies of the library and the data folder in both places ----

foreach(place IN ITEMS "${QDX2_INSTALL_VST2_DIR}" "${QDX2_INSTALL_VST3_DIR}/QDX2.vst3/Contents/x86_64-linux")
  install(FILES $<TARGET_FILE:QDX2> DESTINATION ${place}
    PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/QDX2.data DESTINATION ${place})
  foreach(folder IN LISTS QDX2_DATA_FOLDERS)
    install(DIRECTORY DESTINATION ${place}/QDX2.data/${folder})
  endforeach()
endforeach()

# ---- checks ----

if(QDX2_TESTS)
  add_test(NAME QDX2_exports
    COMMAND ${CMAKE_COMMAND}
      -DNM=${CMAKE_NM}
      -DREADELF=${CMAKE_READELF}
      -DLIBRARY=${QDX2_STAGE_DIR}/vst/QDX2.so
      -DEXPORTS=${qdx2_export_text}
      -DWEAK=_XlcCurrentLC
      -P ${PROJECT_SOURCE_DIR}/tools/check_exports.cmake)

  # The install step makes, in both installed places, every folder the plug-in looks up in its data folder (named
  # here on their own, not taken from the list above, so a folder missing from that list is found).
  add_test(NAME QDX2_install_layout
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${CMAKE_BINARY_DIR}
      -DPREFIX=${CMAKE_BINARY_DIR}/install-check
      "-DDATA_FOLDERS=Data,Presets/QDX2/MIDI Programs,Modules,MetaAssignment,Tunefiles,CCMaps,Support,VST"
      -DVST2_DIR=${QDX2_INSTALL_VST2_DIR}
      -DVST3_DIR=${QDX2_INSTALL_VST3_DIR}
      -P ${PROJECT_SOURCE_DIR}/tools/check_install.cmake)

  # The self-check scenarios, run through the plug-in library itself (the export scenario is the one above).
  if(TARGET qdx2_selfcheck_driver)
    get_directory_property(qdx2_selfcheck_cases DIRECTORY selfcheck DEFINITION selfcheck_case_text)
    get_directory_property(qdx2_selfcheck_count DIRECTORY selfcheck DEFINITION selfcheck_case_count)
  endif()
  if(qdx2_selfcheck_cases)
    foreach(scenario IN ITEMS list run no_such_case help tmp_is_file)
      add_test(NAME QDX2_selfcheck_${scenario}
        COMMAND ${CMAKE_COMMAND}
          -DDRIVER=$<TARGET_FILE:qdx2_selfcheck_driver>
          -DLIBRARY=$<TARGET_FILE:QDX2>
          -DNM=${CMAKE_NM}
          -DSCRATCH=${CMAKE_BINARY_DIR}/selfcheck-qdx2/${scenario}
          -DSCENARIO=${scenario}
          -DCASES=${qdx2_selfcheck_cases}
          -DCASE_COUNT=${qdx2_selfcheck_count}
          -P ${PROJECT_SOURCE_DIR}/selfcheck/driver/run_selfcheck.cmake)
    endforeach()
  endif()
endif()
