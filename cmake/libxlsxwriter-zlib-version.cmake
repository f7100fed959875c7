# Included by libxlsxwriter's own CMake run (CMAKE_PROJECT_INCLUDE, from
# cmake/build-libxlsxwriter.sh), right after its project(): it prints
# ZLIB_VERSION, which FindZLIB sets only from CMake 3.26 on; before that
# the version is in ZLIB_VERSION_STRING, and the line said nothing.
find_package(ZLIB QUIET)
if(NOT ZLIB_VERSION AND ZLIB_VERSION_STRING)
  set(ZLIB_VERSION "${ZLIB_VERSION_STRING}")
endif()
