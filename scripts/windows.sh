#!/usr/bin/env bash
# Cross-builds VemtarSantral.exe for 64-bit Windows with Debian's mingw-w64 (POSIX threads),
# statically linked: one .exe and nothing beside it.
#
# The C libraries the exchange needs (OpenSSL, zlib, PCRE2, libzip) and GoogleTest are
# built for Windows once, from the Debian source packages of the versions installed on
# this machine, into ${XDG_CACHE_HOME:-~/.cache}/kvx-windows/<key>/; later runs reuse
# them. Boost, nlohmann-json and fmt are used header-only from the host's packages.
#
# Usage: scripts/windows.sh [target...]   (default: the exchange, copied to windows-cikti/)
# Environment: KVX_WIN_YAPI, the build folder (default build-windows, or
#              build-windows-olcum with KVX_WIN_OLCUM);
#              KVX_WIN_OLCUM=1, a build with the benchmarks (target olcum) and without the
#              tests, which also builds Google Benchmark for Windows into the cache.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
kok="$PWD"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
uclu=x86_64-w64-mingw32
olcum="${KVX_WIN_OLCUM:-}"
yapi="${KVX_WIN_YAPI:-build-windows${olcum:+-olcum}}"
hedefler=("$@")
[ ${#hedefler[@]} -gt 0 ] || hedefler=(vemtar-santral)

# The cross compiler, Wine, the build tools, and the host's -dev packages whose versions
# choose the sources (and whose headers serve the header-only libraries).
bash scripts/kurulum.sh windows${olcum:+-olcum}

# --- The cache folder. Its key covers everything that changes the built libraries: the
# source versions wanted, the compiler and this recipe (raise `tarif` when the way a
# library is built changes).
tarif=3
kaynakSurum() { dpkg-query -W -f='${source:Package} ${source:Version}' "$1"; }
gcc_surum=$($uclu-gcc-posix --version | head -1)
istenen=$(printf '%s\n' "tarif $tarif" "derleyici $gcc_surum" \
  "$(kaynakSurum libssl-dev)" "$(kaynakSurum zlib1g-dev)" "$(kaynakSurum libpcre2-dev)" \
  "$(kaynakSurum libzip-dev)" "$(kaynakSurum libgtest-dev)")
anahtar=$(printf '%s' "$istenen" | sha256sum | cut -c1-16)
onbellek="${XDG_CACHE_HOME:-$HOME/.cache}/kvx-windows"
is="$onbellek/$anahtar"
onek="$is/onek"
damga="$is/damga"
mkdir -p "$onek" "$damga"
printf '%s\n' "$istenen" >"$is/istenen.txt"

# One run at a time per cache folder.
exec 9>"$is/kilit"
flock 9

# --- Sources through a list of our own: the machine's apt lists stay as they are.
apt_klasor="$onbellek/apt"
aptSecenek=(-o "Dir::Etc::SourceList=$apt_klasor/sources.list" -o Dir::Etc::SourceParts=-
  -o "Dir::State::Lists=$apt_klasor/lists" -o "Dir::Cache=$apt_klasor/onbellek")
[ "$(id -u)" -ne 0 ] || aptSecenek+=(-o APT::Sandbox::User=root)
kaynakListesiHazir=""
kaynakListesi() {
  [ -z "$kaynakListesiHazir" ] || return 0
  mkdir -p "$apt_klasor/lists/partial" "$apt_klasor/onbellek/archives/partial"
  local imza=/usr/share/keyrings/debian-archive-keyring.gpg
  {
    echo "deb-src [signed-by=$imza] http://deb.debian.org/debian bookworm main"
    echo "deb-src [signed-by=$imza] http://deb.debian.org/debian bookworm-updates main"
    echo "deb-src [signed-by=$imza] http://deb.debian.org/debian-security bookworm-security main"
  } >"$apt_klasor/sources.list"
  apt-get "${aptSecenek[@]}" -qq update
  kaynakListesiHazir=1
}

# Fetches and unpacks source package $1 at the version installed with -dev package $2
# into the folder named by $kaynak. When the archive no longer has that version, the
# newest of the same upstream series that it still serves is taken (e.g. 3.0.20 for an
# installed 3.0.19), and said.
kaynakGetir() {
  local paket=$1 istenen seri surum klasor adaylar
  istenen=$(dpkg-query -W -f='${source:Version}' "$2")
  seri=$(sed -E 's/^([0-9]+:)?([0-9]+\.[0-9]+).*/\1\2/' <<<"$istenen")
  adaylar=$( (echo "$istenen"
    apt-cache "${aptSecenek[@]}" showsrc --only-source "$paket" | sed -n 's/^Version: //p' |
      { grep -E "^${seri//./\\.}([.~+-]|$)" || true; } | sort -rV) | awk '!gorulen[$0]++')
  klasor="$is/kaynak/$paket"
  for surum in $adaylar; do
    rm -rf "$klasor"; mkdir -p "$klasor"
    if (cd "$klasor" && apt-get "${aptSecenek[@]}" -qq source --only-source "$paket=$surum" \
          2>&1); then
      [ "$surum" = "$istenen" ] || echo "$paket: $istenen arşivden alınamadı, $surum kullanılıyor"
      echo "$paket $surum" >>"$is/surumler.txt"
      kaynak=$(find "$klasor" -mindepth 1 -maxdepth 1 -type d -name "$paket-*" | head -1)
      [ -n "$kaynak" ]
      return
    fi
  done
  echo "$paket: $istenen ve aynı serideki sürümler arşivden alınamadı" >&2
  return 1
}

# Runs step $1 (a function) unless its stamp ($2, by default the step's name) says it
# finished before. What the build tools print goes to a log beside the libraries, shown in
# part only when the step fails.
adim() {
  local ad=$1 imza=${2:-$1} bas
  [ ! -e "$damga/$imza" ] || return 0
  echo "== $ad ($is)"
  bas=$(date +%s)
  kaynakListesi
  local kod=0
  # A subshell outside any condition, so that the step stops at its first failing command.
  set +e
  (set -e; "$ad") >"$is/$ad.log" 2>&1
  kod=$?
  set -e
  if [ $kod -ne 0 ]; then
    tail -n 40 "$is/$ad.log" >&2
    echo "$ad kurulamadı; ayrıntı: $is/$ad.log" >&2
    return 1
  fi
  grep -h ' kullanılıyor$' "$is/$ad.log" || true
  rm -rf "$is/kaynak"
  touch "$damga/$imza"
  echo "== $ad: $(( $(date +%s) - bas )) s"
}

cmakeKur() { # source folder, then options
  local kaynak=$1; shift
  cmake -S "$kaynak" -B "$kaynak/_yapi" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$kok/cmake/mingw-w64.cmake" -DKVX_WIN_ONEK="$onek" \
    -DCMAKE_INSTALL_PREFIX="$onek" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF "$@"
  nice -n 19 cmake --build "$kaynak/_yapi" -j2
  cmake --install "$kaynak/_yapi"
}

# The configuration file, engines and provider modules are looked up only where just an
# administrator may write (never under a folder named like this cache, which any user can
# create on drive C:), and no configuration file is loaded on its own.
openssl() {
  kaynakGetir openssl libssl-dev
  local ssl="C:/Program Files/Common Files/SSL"
  # Given to make: Configure would take "C:/..." for a path relative to the prefix.
  local dizinler=("OPENSSLDIR=$ssl" "ENGINESDIR=$ssl/engines-3" "MODULESDIR=$ssl/ossl-modules")
  (cd "$kaynak" && CC=gcc-posix ./Configure mingw64 --cross-compile-prefix=$uclu- --prefix="$onek" \
     --libdir=lib no-shared no-tests no-autoload-config &&
   nice -n 19 make -j2 "${dizinler[@]}" build_libs && make "${dizinler[@]}" install_dev)
}
zlib() {
  kaynakGetir zlib zlib1g-dev
  local c
  mkdir -p "$is/kaynak/zlib-o" "$onek/include" "$onek/lib"
  for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
           inftrees trees uncompr zutil; do
    nice -n 19 $uclu-gcc-posix -O2 -c "$kaynak/$c.c" -o "$is/kaynak/zlib-o/$c.o"
  done
  rm -f "$onek/lib/libz.a"
  $uclu-ar rcs "$onek/lib/libz.a" "$is/kaynak/zlib-o"/*.o
  cp "$kaynak/zlib.h" "$kaynak/zconf.h" "$onek/include/"
}
pcre2() {
  kaynakGetir pcre2 libpcre2-dev
  cmakeKur "$kaynak" -DBUILD_STATIC_LIBS=ON -DPCRE2_SUPPORT_JIT=ON -DPCRE2_BUILD_PCRE2GREP=OFF \
    -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF -DPCRE2_SUPPORT_LIBEDIT=OFF
}
libzip() {
  kaynakGetir libzip libzip-dev
  cmakeKur "$kaynak" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF \
    -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}
googletest() {
  rm -rf "$is/kaynak/googletest"; mkdir -p "$is/kaynak"
  cp -r /usr/src/googletest "$is/kaynak/googletest"
  echo "googletest $(dpkg-query -W -f='${Version}' libgtest-dev) (/usr/src/googletest)" >>"$is/surumler.txt"
  cmakeKur "$is/kaynak/googletest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}
# Google Benchmark, for the benchmark build only.
benchmark() {
  kaynakGetir benchmark libbenchmark-dev
  # Debian's patch leaves the version to the caller (no git history in a source package).
  cmakeKur "$kaynak" -DGIT_VERSION="${kaynak##*/benchmark-}" -DBENCHMARK_ENABLE_TESTING=OFF \
    -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_LTO=OFF \
    -DBENCHMARK_INSTALL_DOCS=OFF
}
# The header-only libraries: only their own folders of the host's include folder, never the
# whole of it (its C library headers are not the target's).
basliklar() {
  mkdir -p "$onek/include"
  local d
  for d in boost nlohmann fmt; do ln -sfn "/usr/include/$d" "$onek/include/$d"; done
}

adim openssl
adim zlib
adim pcre2
adim libzip
adim googletest
adim basliklar
secenek=()
if [ -n "$olcum" ]; then
  # Outside the cache key, which the benchmarks do not change for the other libraries:
  # its own stamp names the version, so that a newer one is built again.
  adim benchmark "benchmark-$(dpkg-query -W -f='${source:Version}' libbenchmark-dev)"
  secenek=(-DKVX_OLCUM=ON -DKVX_TESTLER=OFF)
fi

# --- The program.
cmake -S . -B "$yapi" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$kok/cmake/mingw-w64.cmake" -DKVX_WIN_ONEK="$onek" "${secenek[@]}" >/dev/null
nice -n 19 cmake --build "$yapi" -j2 --target "${hedefler[@]}"

if [[ " ${hedefler[*]} " == *" vemtar-santral "* ]]; then
  exe="$yapi/VemtarSantral.exe"
  # Statically linked: it may import only what Windows itself provides.
  disari=$($uclu-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' |
    grep -viE '^(kernel32|user32|winmm|advapi32|shell32|ole32|oleaut32|ws2_32|mswsock|iphlpapi|dnsapi|crypt32|bcrypt|userenv|gdi32|comdlg32|comctl32|shlwapi|secur32|ncrypt|rpcrt4|dwmapi|uxtheme|api-ms-win-[a-z0-9-]+|msvcrt|ucrtbase)\.dll$' || true)
  if [ -n "$disari" ]; then
    echo "VemtarSantral.exe Windows'un vermediği kitaplıklara bağlı: $disari" >&2
    exit 1
  fi
  mkdir -p windows-cikti
  cp "$exe" windows-cikti/VemtarSantral.exe
  echo "Windows programı: $kok/windows-cikti/VemtarSantral.exe"
fi
