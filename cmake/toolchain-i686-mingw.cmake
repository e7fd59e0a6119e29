# Cross-build for 32-bit Windows with mingw-w64, tests run under Wine.
# The posix thread variant of the compilers is the one with std::thread,
# which GoogleTest needs.
#
# DESCREEN_WINDOWS_DEPS names the prefix that scripts/setup-windows.sh fills
# with lua51.dll and GoogleTest built by this same toolchain.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(mingw_triplet i686-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)
set(CMAKE_OBJDUMP ${mingw_triplet}-objdump)

get_filename_component(descreen_build_root "${CMAKE_CURRENT_LIST_DIR}/../build" ABSOLUTE)
set(DESCREEN_WINDOWS_DEPS "${descreen_build_root}/windows-deps/prefix"
    CACHE PATH "Prefix holding lua51.dll and GoogleTest for Windows")
# try_compile projects see only the variables named here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DESCREEN_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet} "${DESCREEN_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers from the Windows prefix only, never with the build
# machine's own libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${DESCREEN_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The C and C++ runtimes (and winpthread) are linked in, so that a module
# needs only system DLLs and lua51.dll.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test executables run under Wine in a prefix of the build's own, headless,
# finding lua51.dll through WINEPATH. The prefix is made by
# scripts/test-windows.sh, which also keeps a wineserver running meanwhile.
set(DESCREEN_WINE_PREFIX "${descreen_build_root}/windows-wine"
    CACHE PATH "Wine prefix the Windows tests run in")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DESCREEN_WINE_PREFIX)
string(REPLACE "/" "\\" lua_dll_folder "Z:${DESCREEN_WINDOWS_DEPS}/bin")
set(CMAKE_CROSSCOMPILING_EMULATOR
    env "WINEPREFIX=${DESCREEN_WINE_PREFIX}" "WINEPATH=${lua_dll_folder}" WINEDEBUG=-all
    "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=" wine)
