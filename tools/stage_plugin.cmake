# Stages the built plug-in library: one data folder and two plug-in places that each hold a copy of the library
# with a link to that data folder beside it.
# Inputs: LIBRARY (the built QDX2.so), DATA_SOURCE (data/QDX2.data), DATA_FOLDERS (comma-separated folders the
# data folder must hold), STAGE (the stage folder).

cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" folders "${DATA_FOLDERS}")
set(data "${STAGE}/QDX2.data")

# The data folder: the source files over whatever a run left there (support files stay), then the empty folders.
file(MAKE_DIRECTORY "${data}")
file(COPY "${DATA_SOURCE}/" DESTINATION "${data}")
foreach(folder IN LISTS folders)
  file(MAKE_DIRECTORY "${data}/${folder}")
endforeach()

# Relative links, so the stage can be moved as a whole.
foreach(place IN ITEMS "vst" "vst3/QDX2.vst3/Contents/x86_64-linux")
  set(dir "${STAGE}/${place}")
  file(MAKE_DIRECTORY "${dir}")
  # A copy, not a link: the library finds its data folder beside its own resolved path.
  file(REMOVE "${dir}/QDX2.so")
  file(COPY_FILE "${LIBRARY}" "${dir}/QDX2.so")
  file(RELATIVE_PATH target "${dir}" "${data}")
  if(IS_SYMLINK "${dir}/QDX2.data" OR NOT EXISTS "${dir}/QDX2.data")
    file(REMOVE "${dir}/QDX2.data")
    file(CREATE_LINK "${target}" "${dir}/QDX2.data" SYMBOLIC)
  endif()
endforeach()
