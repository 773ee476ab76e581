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
foreach(name xml2 lzma icui18n icuuc icudata sqlite3 sodium minizip)
  find_library(REELGATE_STATIC_${name} NAMES lib${name}.a REQUIRED)
endforeach()
set_target_properties(PkgConfig::ICU PROPERTIES INTERFACE_LINK_LIBRARIES
  "${REELGATE_STATIC_icui18n};${REELGATE_STATIC_icuuc};${REELGATE_STATIC_icudata};Threads::Threads;m;${CMAKE_DL_LIBS}")
set_target_properties(PkgConfig::LIBXML2 PROPERTIES INTERFACE_LINK_LIBRARIES
  "${REELGATE_STATIC_xml2};PkgConfig::ICU;PkgConfig::ZLIB;${REELGATE_STATIC_lzma};m")
set_target_properties(PkgConfig::SODIUM PROPERTIES INTERFACE_LINK_LIBRARIES
  "${REELGATE_STATIC_sodium};Threads::Threads")
set_target_properties(PkgConfig::MINIZIP PROPERTIES INTERFACE_LINK_LIBRARIES
  "${REELGATE_STATIC_minizip};PkgConfig::ZLIB")
set_target_properties(SQLite::SQLite3 PROPERTIES IMPORTED_LOCATION "${REELGATE_STATIC_sqlite3}"
  INTERFACE_LINK_LIBRARIES "PkgConfig::ZLIB;Threads::Threads;m;${CMAKE_DL_LIBS}")

# zint ships neither a pkg-config file nor a CMake config.
find_library(ZINT_LIBRARY zint REQUIRED)
find_path(ZINT_INCLUDE_DIR zint.h REQUIRED)
add_library(zint_lib INTERFACE)
target_link_libraries(zint_lib INTERFACE ${ZINT_LIBRARY})
target_include_directories(zint_lib INTERFACE ${ZINT_INCLUDE_DIR})
