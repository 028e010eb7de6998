# Common compiler settings and the one-library-per-folder rule.

find_package(Threads REQUIRED)

add_library(qdx2_options INTERFACE)
target_compile_options(qdx2_options INTERFACE
  -Wall -Wextra -ffp-contract=off -fno-fast-math
  -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=
  $<$<COMPILE_LANGUAGE:CXX>:-Wno-format-security>
  # Thread-local data through TLS descriptors: cheap on the audio thread, and no static TLS in the plug-in.
  $<$<CXX_COMPILER_ID:GNU>:-mtls-dialect=gnu2>)
target_include_directories(qdx2_options INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(qdx2_options INTERFACE Threads::Threads ${CMAKE_DL_LIBS})

if(QDX2_SANITIZE)
  # The project's own code gets both sanitizers. Test programs (targets with the property QDX2_TEST_CODE) keep
  # AddressSanitizer but leave out UBSan's checks of their own code: the code under test keeps them all, and the
  # checks doubled the compile time of the test suites.
  target_compile_options(qdx2_options INTERFACE
    $<IF:$<BOOL:$<TARGET_PROPERTY:QDX2_TEST_CODE>>,-fsanitize=address,-fsanitize=address$<COMMA>undefined>
    -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(qdx2_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# Coverage instrumentation for libFuzzer (clang only; tools/fuzz.sh): every library is built with it, and the fuzz
# targets under tests/fuzz link libFuzzer's main.
option(QDX2_FUZZ "Build the fuzz targets with libFuzzer (clang)" OFF)
if(QDX2_FUZZ)
  target_compile_options(qdx2_options INTERFACE -fsanitize=fuzzer-no-link)
  target_link_options(qdx2_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# qdx2_layer(<target> <folder> [deps...])
# Every .cpp directly inside <folder> belongs to <target>. A folder with no sources yet is an INTERFACE
# library, so later layers can already name it.
function(qdx2_layer target folder)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC qdx2_options ${ARGN})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE qdx2_options ${ARGN})
  endif()
endfunction()

# qdx2_link(<target> deps...): adds dependencies whatever kind of library <target> is yet.
function(qdx2_link target)
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${target} INTERFACE ${ARGN})
  else()
    target_link_libraries(${target} PUBLIC ${ARGN})
  endif()
endfunction()
