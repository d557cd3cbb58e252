# The Windows build's libraries: the C libraries that scripts/windows.sh cross-built into
# KVX_WIN_ONEK, and the header-only ones. It defines the same imported targets the Linux
# build gets from find_package and pkg-config, so one set of target lists serves both.
# Everything links statically: the program is one .exe with nothing beside it.

if(NOT KVX_WIN_ONEK OR NOT EXISTS "${KVX_WIN_ONEK}/include/openssl/ssl.h")
  message(FATAL_ERROR "KVX_WIN_ONEK must name the prefix of the cross-built libraries "
                      "(scripts/windows.sh builds them and passes it)")
endif()
set(KVX_WIN_BASLIKLAR "${KVX_WIN_ONEK}/include")

# What Windows itself provides, for the program and for the libraries below.
add_library(Win32::sistem INTERFACE IMPORTED)
set_target_properties(Win32::sistem PROPERTIES INTERFACE_LINK_LIBRARIES
  "ws2_32;mswsock;iphlpapi;dnsapi;crypt32;bcrypt;advapi32;shell32;ole32;oleaut32;uuid;wbemuuid;user32;userenv;winmm")

# kvx_win_kitaplik(<target> <file in lib/> [dependencies...]): a static library of the prefix.
function(kvx_win_kitaplik hedef dosya)
  set(yol "${KVX_WIN_ONEK}/lib/${dosya}")
  if(NOT EXISTS "${yol}")
    message(FATAL_ERROR "${yol} is missing: run scripts/windows.sh")
  endif()
  add_library(${hedef} STATIC IMPORTED)
  set_target_properties(${hedef} PROPERTIES IMPORTED_LOCATION "${yol}"
    INTERFACE_INCLUDE_DIRECTORIES "${KVX_WIN_BASLIKLAR}" INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

kvx_win_kitaplik(OpenSSL::Crypto libcrypto.a Win32::sistem gdi32)
kvx_win_kitaplik(OpenSSL::SSL libssl.a OpenSSL::Crypto)
kvx_win_kitaplik(ZLIB::ZLIB libz.a)
kvx_win_kitaplik(PkgConfig::PCRE2 libpcre2-8.a)
kvx_win_kitaplik(PkgConfig::LIBZIP libzip.a ZLIB::ZLIB Win32::sistem)
# Without it pcre2.h declares the functions as imported from a DLL (libzip's zipconf.h
# says so itself).
set_target_properties(PkgConfig::PCRE2 PROPERTIES INTERFACE_COMPILE_DEFINITIONS PCRE2_STATIC)

# Header-only: Boost (Asio, Beast), nlohmann-json, fmt.
add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${KVX_WIN_BASLIKLAR}"
  INTERFACE_LINK_LIBRARIES Win32::sistem)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${KVX_WIN_BASLIKLAR}")
add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${KVX_WIN_BASLIKLAR}"
  INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)

find_package(Threads REQUIRED)

# Windows 10 and later; the W functions; no min/max macros; lean <windows.h>.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
# Asio and Beast units outgrow the 32k sections of a plain COFF object.
add_compile_options(-Wa,-mbig-obj)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 at -O3 takes std::string concatenations, inlined from libstdc++, for
  # overlapping copies (-Wrestrict): a false positive of that compiler, fixed in 13.
  add_compile_options(-Wno-restrict)
endif()
# libgcc, libstdc++ and winpthread inside the .exe.
add_link_options(-static -static-libgcc -static-libstdc++)
