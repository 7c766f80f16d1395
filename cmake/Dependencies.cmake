# Libraries from Debian's packages, and tor's static library from scripts/setup.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)

pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET libssl libcrypto)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(GDKPIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(LIBEVENT REQUIRED IMPORTED_TARGET libevent)
pkg_check_modules(LIBVLC REQUIRED IMPORTED_TARGET libvlc)
find_package(nlohmann_json 3 REQUIRED)

set(TAVRIN_TOR_DIR "${TAVRIN_DEPS_DIR}/tor/current")
if(NOT EXISTS "${TAVRIN_TOR_DIR}/lib/libtor.a")
  message(FATAL_ERROR "libtor.a not found in ${TAVRIN_TOR_DIR}: run scripts/setup first")
endif()
add_library(tor_static STATIC IMPORTED GLOBAL)
set_target_properties(tor_static PROPERTIES
  IMPORTED_LOCATION "${TAVRIN_TOR_DIR}/lib/libtor.a"
  INTERFACE_INCLUDE_DIRECTORIES "${TAVRIN_TOR_DIR}/include")
target_link_libraries(tor_static INTERFACE PkgConfig::LIBEVENT PkgConfig::OPENSSL PkgConfig::ZLIB m Threads::Threads)

set(TAVRIN_TOR_BIN_DIR "${TAVRIN_DEPS_DIR}/tor-bin/current")
set(TAVRIN_TOR_BINARY "${TAVRIN_TOR_BIN_DIR}/usr/bin/tor")
set(TAVRIN_GEOIP "${TAVRIN_TOR_BIN_DIR}/usr/share/tor/geoip")
set(TAVRIN_GEOIP6 "${TAVRIN_TOR_BIN_DIR}/usr/share/tor/geoip6")

# MP3 extraction: FFmpeg decodes the audio of any container, LAME (no pkg-config file) encodes.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
find_library(TAVRIN_MP3LAME_LIBRARY mp3lame REQUIRED)
