# The VST3 SDK subset shipped by Debian's juce-modules-source-data, built as static PIC libraries:
# - vst3sdk: what the plug-in needs (base objects, strings, interface ids, component and controller classes,
#   parameters, buses, memory stream, preset file, update handler) and our file of the interface ids the subset
#   leaves undefined;
# - vst3sdk_hosting: the SDK's host-side message and attribute-list classes, linked only by tests that play host.
# The SDK's own warnings are silenced and its headers come in as system headers. The audio processor base, the
# plug-in factory and a few interface ids, which the subset lacks, are ours (AM_VST3/).

set(QDX2_VST3_SDK_DIR "/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK"
    CACHE PATH "Root of the VST3 SDK subset (pluginterfaces, base, public.sdk)")

if(NOT EXISTS "${QDX2_VST3_SDK_DIR}/pluginterfaces/base/funknown.h")
  message(FATAL_ERROR "VST3 SDK subset not found at ${QDX2_VST3_SDK_DIR} (package juce-modules-source-data)")
endif()

set(_vst3 "${QDX2_VST3_SDK_DIR}")
set(vst3sdk_sources
  ${_vst3}/base/source/baseiids.cpp
  ${_vst3}/base/source/fbuffer.cpp
  ${_vst3}/base/source/fdebug.cpp
  ${_vst3}/base/source/fobject.cpp
  ${_vst3}/base/source/fstreamer.cpp
  ${_vst3}/base/source/fstring.cpp
  ${_vst3}/base/source/updatehandler.cpp
  ${_vst3}/base/thread/source/flock.cpp
  ${_vst3}/pluginterfaces/base/conststringtable.cpp
  ${_vst3}/pluginterfaces/base/coreiids.cpp
  ${_vst3}/pluginterfaces/base/funknown.cpp
  ${_vst3}/pluginterfaces/base/ustring.cpp
  ${_vst3}/public.sdk/source/common/memorystream.cpp
  ${_vst3}/public.sdk/source/common/pluginview.cpp
  ${_vst3}/public.sdk/source/vst/vstbus.cpp
  ${_vst3}/public.sdk/source/vst/vstcomponent.cpp
  ${_vst3}/public.sdk/source/vst/vstcomponentbase.cpp
  ${_vst3}/public.sdk/source/vst/vsteditcontroller.cpp
  ${_vst3}/public.sdk/source/vst/vstinitiids.cpp
  ${_vst3}/public.sdk/source/vst/vstparameters.cpp
  ${_vst3}/public.sdk/source/vst/vstpresetfile.cpp
  # Ours: the interface ids the subset declares but never defines. Kept in this library (not in the VST3 layer)
  # so the SDK objects that need them find them whatever the link order.
  ${PROJECT_SOURCE_DIR}/AM_VST3/sdk/AM_VST3_InterfaceIds.cpp)

# Settings every user of the SDK headers needs as well (the class layouts depend on them).
add_library(vst3sdk_settings INTERFACE)
target_include_directories(vst3sdk_settings SYSTEM INTERFACE ${_vst3})
target_compile_definitions(vst3sdk_settings INTERFACE RELEASE=1)

function(_qdx2_vst3_library target)
  add_library(${target} STATIC ${ARGN})
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PUBLIC vst3sdk_settings Threads::Threads)
  # Third-party code: no warnings of ours, but the same sanitizers as the rest so the tests see one world.
  target_compile_options(${target} PRIVATE -w -ffp-contract=off -fno-fast-math)
  if(QDX2_SANITIZE)
    target_compile_options(${target} PRIVATE
      -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  endif()
endfunction()

_qdx2_vst3_library(vst3sdk ${vst3sdk_sources})

_qdx2_vst3_library(vst3sdk_hosting
  ${_vst3}/public.sdk/source/vst/hosting/hostclasses.cpp
  ${_vst3}/public.sdk/source/vst/hosting/pluginterfacesupport.cpp)
target_link_libraries(vst3sdk_hosting PUBLIC vst3sdk)

unset(_vst3)

# The VST3 layer and its tests are declared after this file is included; link them to the SDK once the whole
# directory has been read (the layer may still be an INTERFACE library while it has no sources).
function(_qdx2_vst3_link_users)
  if(TARGET AM_VST3)
    qdx2_link(AM_VST3 vst3sdk)
  endif()
  if(TARGET test_AM_VST3)
    target_link_libraries(test_AM_VST3 PRIVATE vst3sdk_hosting)
  endif()
endfunction()
cmake_language(DEFER CALL _qdx2_vst3_link_users)
