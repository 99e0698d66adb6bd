# One interface target, velmar_deps, carrying every library the checker links.
add_library(velmar_deps INTERFACE)

# RapidJSON is header-only; only its own headers are put on the include path, so the
# cross-compiler never sees the rest of the host's /usr/include.
find_path(RAPIDJSON_INCLUDE rapidjson/reader.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(RAPIDJSON_LINK_DIR ${CMAKE_BINARY_DIR}/rapidjson-include)
file(MAKE_DIRECTORY ${RAPIDJSON_LINK_DIR})
file(CREATE_LINK ${RAPIDJSON_INCLUDE}/rapidjson ${RAPIDJSON_LINK_DIR}/rapidjson SYMBOLIC)
target_include_directories(velmar_deps SYSTEM INTERFACE ${RAPIDJSON_LINK_DIR})

if(WIN32)
  # zlib from Debian's mingw package; libdeflate compiled from Debian's source package,
  # which scripts/setup.sh unpacks into build-deps/.
  find_library(ZLIB_STATIC NAMES libz.a z REQUIRED)
  set(LIBDEFLATE_DIR ${PROJECT_SOURCE_DIR}/build-deps/libdeflate)
  if(NOT EXISTS ${LIBDEFLATE_DIR}/lib/deflate_decompress.c)
    message(FATAL_ERROR "libdeflate sources missing: run scripts/setup.sh windows")
  endif()
  file(GLOB LIBDEFLATE_SOURCES ${LIBDEFLATE_DIR}/lib/*.c ${LIBDEFLATE_DIR}/lib/x86/*.c)
  add_library(deflate_static STATIC ${LIBDEFLATE_SOURCES})
  target_include_directories(deflate_static SYSTEM PUBLIC ${LIBDEFLATE_DIR})
  target_compile_options(deflate_static PRIVATE -O2 -w)
  target_link_libraries(velmar_deps INTERFACE deflate_static ${ZLIB_STATIC})
else()
  find_package(ZLIB REQUIRED)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  find_package(CURL REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
  target_link_libraries(velmar_deps INTERFACE PkgConfig::LIBDEFLATE ZLIB::ZLIB OpenSSL::Crypto CURL::libcurl)
endif()
