# Every third-party library, found once; folders link the imported targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(SQLiteCpp REQUIRED)
find_package(SQLite3 REQUIRED)

pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(ZBAR REQUIRED IMPORTED_TARGET zbar)
# Pictures from the network: libpng and libjpeg-turbo, which Debian keeps patched.
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(PANGO REQUIRED IMPORTED_TARGET pangocairo)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(POPPLER REQUIRED IMPORTED_TARGET poppler-glib)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

# Read at every start of the application, ICU, libxml2 (which brings ICU), SQLite, libsodium and
# minizip are linked from their static archives: the dynamic loader's symbol look-ups for their own
# internal calls cost the first frame several milliseconds. The archives are Debian's, so a
# rebuild takes their updates. libxml2 and ICU come together, so that one copy of ICU is loaded.
#
# Each archive is an imported target that names what it needs. CMake orders a link line by the
# dependencies of targets only, and writes a shared library (zlib) once: an archive given as a
# plain path inside an interface list carries no order, so zlib could land before libxml2, and a
# linker that drops unused shared libraries as it meets them (GNU ld with --as-needed, the
# default of Debian's g++) then fails on libxml2's calls into zlib.
foreach(name xml2 lzma icui18n icuuc icudata sqlite3 sodium minizip)
  find_library(REELGATE_STATIC_${name} NAMES lib${name}.a REQUIRED)
endforeach()
function(reelgate_static_archive name)
  add_library(reelgate_static::${name} STATIC IMPORTED)
  set_target_properties(reelgate_static::${name} PROPERTIES
    IMPORTED_LOCATION "${REELGATE_STATIC_${name}}" INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()
reelgate_static_archive(icudata)
reelgate_static_archive(icuuc reelgate_static::icudata Threads::Threads m ${CMAKE_DL_LIBS})
reelgate_static_archive(icui18n reelgate_static::icuuc m)
reelgate_static_archive(lzma Threads::Threads)
reelgate_static_archive(xml2 reelgate_static::icui18n reelgate_static::icuuc PkgConfig::ZLIB
                        reelgate_static::lzma m ${CMAKE_DL_LIBS})
reelgate_static_archive(sodium Threads::Threads)
reelgate_static_archive(minizip PkgConfig::ZLIB)
set_target_properties(PkgConfig::ICU PROPERTIES INTERFACE_LINK_LIBRARIES
  "reelgate_static::icui18n;reelgate_static::icuuc")
set_target_properties(PkgConfig::LIBXML2 PROPERTIES INTERFACE_LINK_LIBRARIES "reelgate_static::xml2")
set_target_properties(PkgConfig::SODIUM PROPERTIES INTERFACE_LINK_LIBRARIES "reelgate_static::sodium")
set_target_properties(PkgConfig::MINIZIP PROPERTIES INTERFACE_LINK_LIBRARIES
  "reelgate_static::minizip")
set_target_properties(SQLite::SQLite3 PROPERTIES IMPORTED_LOCATION "${REELGATE_STATIC_sqlite3}"
  INTERFACE_LINK_LIBRARIES "Threads::Threads;m;${CMAKE_DL_LIBS}")

# zint ships neither a pkg-config file nor a CMake config.
find_library(ZINT_LIBRARY zint REQUIRED)
find_path(ZINT_INCLUDE_DIR zint.h REQUIRED)
add_library(zint_lib INTERFACE)
target_link_libraries(zint_lib INTERFACE ${ZINT_LIBRARY})
target_include_directories(zint_lib INTERFACE ${ZINT_INCLUDE_DIR})
