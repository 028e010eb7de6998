# Libraries of the drawing layer: AGG (anti-aliased rendering) with its FreeType font engine, FreeType and libpng.
# Debian's libagg-dev ships the font engine as a separate static library beside libagg (both in PIC form).

find_package(PkgConfig REQUIRED)
pkg_check_modules(QDX2_AGG REQUIRED IMPORTED_TARGET libagg)
find_package(Freetype REQUIRED)
find_package(PNG REQUIRED)

find_library(QDX2_AGG_FONT_FREETYPE_LIBRARY NAMES aggfontfreetype_pic aggfontfreetype
             HINTS ${QDX2_AGG_LIBRARY_DIRS})
if(NOT QDX2_AGG_FONT_FREETYPE_LIBRARY)
  message(FATAL_ERROR "AGG's FreeType font engine (libaggfontfreetype_pic.a of libagg-dev) not found")
endif()

# The font engine before AGG itself and FreeType after it, so the static archives resolve in one pass.
add_library(qdx2_gui_deps INTERFACE)
target_link_libraries(qdx2_gui_deps INTERFACE
  ${QDX2_AGG_FONT_FREETYPE_LIBRARY} PkgConfig::QDX2_AGG Freetype::Freetype PNG::PNG)

qdx2_link(gui_render qdx2_gui_deps)
