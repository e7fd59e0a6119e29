#!/usr/bin/env bash
# Prepares the 32-bit Windows build: installs mingw-w64 and Wine (adding the
# i386 architecture when needed); fetches Debian's source packages of Lua 5.1,
# zlib, libpng, libjpeg-turbo, libtiff and libdeflate, which Debian does not build for
# mingw, and cross-builds lua51.dll and static libraries of the others from
# them; cross-builds GoogleTest from /usr/src/googletest and lays Debian's
# CLI11 headers beside them. Everything it fetches and builds goes to
# build/windows-deps; nothing of it is kept in the source tree.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

deps=$root/build/windows-deps
prefix=$deps/prefix
sources=$deps/sources
toolchain=$root/cmake/toolchain-i686-mingw.cmake
cc=i686-w64-mingw32-gcc-posix
jobs=$(nproc)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

install_packages() {
  local packages=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
                  wine wine32 dpkg-dev cmake ninja-build libgtest-dev libgmock-dev libcli11-dev)
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  # wine32 is an i386 package.
  dpkg --print-foreign-architectures | grep -qx i386 || "${sudo_cmd[@]}" dpkg --add-architecture i386
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
}

# Prints deb-src entries (deb822) for the machine's own binary entries of the
# running release's main suite, read from its apt sources in either format.
derive_source_entries() {
  local codename
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  local files=()
  [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
  local f
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
  done
  for f in "${files[@]}"; do
    case $f in
      *.sources)
        awk -v codename="$codename" '
          function flush() {
            n = split(suites, suite_list, " ")
            release_suites = ""
            for (i = 1; i <= n; i++)
              if (suite_list[i] == codename)
                release_suites = release_suites (release_suites == "" ? "" : " ") suite_list[i]
            if (types ~ /(^| )deb( |$)/ && release_suites != "" && enabled != "no" && uris != "") {
              print "Types: deb-src"
              print "URIs: " uris
              print "Suites: " release_suites
              print "Components: " components
              if (signed != "") print "Signed-By: " signed
              print ""
            }
            types = uris = suites = components = signed = enabled = ""
          }
          /^[ \t]*#/ { next }
          /^[ \t]*$/ { flush(); next }
          /^[A-Za-z-]+:/ {
            field = tolower(substr($0, 1, index($0, ":") - 1))
            value = substr($0, index($0, ":") + 1)
            gsub(/^[ \t]+|[ \t]+$/, "", value)
            if (field == "types") types = value
            else if (field == "uris") uris = value
            else if (field == "suites") suites = value
            else if (field == "components") components = value
            else if (field == "signed-by") signed = value
            else if (field == "enabled") enabled = tolower(value)
          }
          END { flush() }' "$f"
        ;;
      *)
        awk -v codename="$codename" '
          $1 == "deb" {
            i = 2; options = ""
            if ($2 ~ /^\[/) {
              while (i <= NF && $i !~ /\]$/) { options = options " " $i; i++ }
              options = options " " $i; i++
              gsub(/^ \[ ?|\]$/, "", options)
            }
            uri = $i; suite = $(i + 1)
            if (suite != codename) next
            components = ""
            for (j = i + 2; j <= NF && $j !~ /^#/; j++) components = components (components == "" ? "" : " ") $j
            print "Types: deb-src"
            print "URIs: " uri
            print "Suites: " suite
            print "Components: " components
            if (match(options, /signed-by=[^ ]+/)) print "Signed-By: " substr(options, RSTART + 10, RLENGTH - 10)
            print ""
          }' "$f"
        ;;
    esac
  done
}

# Fetches the source packages through a private apt state, so that the
# machine's own apt configuration stays as it is.
fetch_sources() {
  local apt_state=$deps/apt
  rm -rf "$apt_state"
  mkdir -p "$apt_state/lists/partial" "$apt_state/cache/archives/partial" "$apt_state/sources.list.d"
  derive_source_entries > "$apt_state/sources.list.d/source-packages.sources"
  if ! grep -q '^Types: deb-src' "$apt_state/sources.list.d/source-packages.sources"; then
    echo "setup-windows: no Debian entry of this release among the apt sources" >&2
    exit 1
  fi
  : > "$apt_state/sources.list"
  local apt_options=(-o "Dir::Etc::SourceList=$apt_state/sources.list"
                     -o "Dir::Etc::SourceParts=$apt_state/sources.list.d"
                     -o "Dir::State::Lists=$apt_state/lists"
                     -o "Dir::Cache=$apt_state/cache"
                     -o "APT::Sandbox::User=root")
  apt-get "${apt_options[@]}" update -qq
  rm -rf "$sources"
  mkdir -p "$sources"
  (cd "$sources" && apt-get "${apt_options[@]}" source -qq lua5.1 zlib libpng1.6 libjpeg-turbo tiff libdeflate > "$deps/sources.log" 2>&1) ||
    { cat "$deps/sources.log" >&2; exit 1; }
}

unpacked_source() {
  find "$sources" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1
}

# Compiles the C files given into the object folder, in parallel.
compile_c() {
  local objects=$1 flags=$2
  shift 2
  rm -rf "$objects"
  mkdir -p "$objects"
  local c pids=() pid
  for c in "$@"; do
    # shellcheck disable=SC2086
    "$cc" -O2 $flags -c "$c" -o "$objects/$(basename "$c" .c).o" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
}

# lua51.dll from the library sources (everything but the stand-alone
# interpreter and compiler), with its import library and a pkg-config file.
# Callers include the headers without LUA_BUILD_AS_DLL: Debian's luaconf.h
# then declares the API extern "C" for C++, and the import library resolves
# it.
build_lua() {
  local source_dir objects=$deps/lua-objects
  source_dir=$(unpacked_source lua5.1)
  mkdir -p "$prefix/bin" "$prefix/lib/pkgconfig" "$prefix/include"
  local library_sources=() c
  for c in "$source_dir"/src/*.c; do
    case $(basename "$c") in lua.c | luac.c | print.c) ;; *) library_sources+=("$c") ;; esac
  done
  compile_c "$objects" -DLUA_BUILD_AS_DLL "${library_sources[@]}"
  "$cc" -shared -static-libgcc -o "$prefix/bin/lua51.dll" "$objects"/*.o \
    -Wl,--out-implib,"$prefix/lib/liblua51.dll.a"
  cp "$source_dir"/src/{lua.h,luaconf.h,lualib.h,lauxlib.h} "$source_dir"/etc/lua.hpp "$prefix/include/"
  cat > "$prefix/lib/pkgconfig/lua5.1.pc" <<EOF
prefix=$prefix
Name: Lua
Description: Lua 5.1 for 32-bit Windows (lua51.dll)
Version: 5.1.5
Libs: -L\${prefix}/lib -llua51
Cflags: -I\${prefix}/include
EOF
}

# The pkg-config file of a static library built here: NAME VERSION LIBRARY.
write_static_pkg_config() {
  cat > "$prefix/lib/pkgconfig/$1.pc" <<EOF
prefix=$prefix
Name: $1
Description: $1 for 32-bit Windows (static)
Version: $2
Libs: -L\${prefix}/lib -l$3
Cflags: -I\${prefix}/include
EOF
}

# zlib as a static library (libpng's only dependency).
build_zlib() {
  local source_dir objects=$deps/zlib-objects
  source_dir=$(unpacked_source zlib)
  mkdir -p "$prefix/lib" "$prefix/include"
  compile_c "$objects" "" "$source_dir"/*.c
  rm -f "$prefix/lib/libz.a"
  i686-w64-mingw32-ar rcs "$prefix/lib/libz.a" "$objects"/*.o
  cp "$source_dir"/{zlib.h,zconf.h} "$prefix/include/"
  write_static_pkg_config zlib 1.2.13 z
}

# libdeflate as a static library, for the tool's TIFF strips: the same
# release as Debian's, so that both builds write the same bytes.
build_libdeflate() {
  local source_dir objects=$deps/libdeflate-objects
  source_dir=$(unpacked_source libdeflate)
  mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"
  compile_c "$objects" "-I$source_dir" "$source_dir"/lib/*.c "$source_dir"/lib/x86/*.c
  rm -f "$prefix/lib/libdeflate.a"
  i686-w64-mingw32-ar rcs "$prefix/lib/libdeflate.a" "$objects"/*.o
  cp "$source_dir"/libdeflate.h "$prefix/include/"
  write_static_pkg_config libdeflate 1.14 deflate
}

# Configures, builds and installs a CMake project of the fetched sources into
# the prefix with this toolchain; its output goes to a log beside it.
build_with_cmake() {
  local name=$1 source_dir=$2
  shift 2
  local log=$deps/$name.log
  { cmake -S "$source_dir" -B "$deps/$name-build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DDESCREEN_WINDOWS_DEPS="$prefix" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" &&
    cmake --build "$deps/$name-build" -j "$jobs" &&
    cmake --install "$deps/$name-build"; } > "$log" 2>&1 || { tail -n 40 "$log" >&2; exit 1; }
}

build_image_libraries() {
  build_with_cmake libpng "$(unpacked_source libpng1.6)" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF
  build_with_cmake libjpeg "$(unpacked_source libjpeg-turbo)" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
  build_with_cmake libtiff "$(unpacked_source tiff)" \
    -DBUILD_SHARED_LIBS=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
    -Dlibdeflate=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dwebp=OFF -Dzstd=OFF -Dsphinx=OFF -Dtiff-opengl=OFF
  # Static libraries only: what the libraries need themselves is what their
  # users link, too.
  local pc
  for pc in libpng16.pc libtiff-4.pc; do
    sed -i -e '/^Libs:/{N;s/\nLibs.private:/ /}' -e 's/^Requires.private:/Requires:/' "$prefix/lib/pkgconfig/$pc"
  done
}

# CLI11 is headers only: Debian's, with a package configuration that names
# them in their place beside the Windows libraries.
provide_cli11() {
  rm -rf "$prefix/include/CLI"
  cp -r /usr/include/CLI "$prefix/include/CLI"
  mkdir -p "$prefix/lib/cmake/CLI11"
  cat > "$prefix/lib/cmake/CLI11/CLI11Config.cmake" <<'EOF'
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/../../../include")
endif()
EOF
}

build_googletest() {
  build_with_cmake googletest /usr/src/googletest
}

install_packages
built_from_sources=(bin/lua51.dll lib/libz.a lib/libpng16.a lib/libjpeg.a lib/libtiff.a lib/libdeflate.a)
for library in "${built_from_sources[@]}"; do
  if [ ! -f "$prefix/$library" ]; then
    fetch_sources
    build_lua
    build_zlib
    build_libdeflate
    build_image_libraries
    break
  fi
done
[ -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ] || build_googletest
[ -f "$prefix/lib/cmake/CLI11/CLI11Config.cmake" ] || provide_cli11
