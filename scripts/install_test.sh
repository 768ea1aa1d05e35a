#!/usr/bin/env bash
# Installs a build into a prefix of its own and uses it as an outside caller
# would: a pkg-config caller and the find_package(VKS) examples are built
# against it, and the installed programs run against the installed simulator
# with no LD_LIBRARY_PATH, each finding the installed library by its run path.
# Usage: scripts/install_test.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/install_test.sh BUILD_DIR}
prefix=$PWD/$build-install
unset LD_LIBRARY_PATH VKS_LIBRARY VKS_BUS_DIR

fail() { echo "$1"; shift; printf '%s\n' "$@"; exit 1; }
# links_installed FILE...: each file loads libVKS from the install prefix.
links_installed() {
  local file linked loaded
  for file in "$@"; do
    linked=$(ldd "$file")
    loaded=$(sed -n 's/^\s*libVKS\.so[.0-9]* => \(\S*\) .*/\1/p' <<<"$linked")
    [ -n "$loaded" ] && [ "$(realpath "$loaded")" = "$(realpath "$prefix/lib/libVKS.so")" ] ||
      fail "$file does not load the installed library:" "$linked"
  done
}

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix"

# Every installed program has its manual page, and man renders it.
for program in "$prefix"/bin/*; do
  name=$(basename "$program")
  page=$prefix/share/man/man1/$name.1
  [ -f "$page" ] || fail "$name is installed without its manual page $page"
  rendered=$(MANPAGER=cat MANWIDTH=120 man -l "$page" 2>&1) || fail "man -l $page failed:" "$rendered"
  case "$rendered" in
    "${name^^}(1)"*) ;;
    *) fail "$page does not render as the page of $name:" "$rendered" ;;
  esac
done
echo "each of the $(ls "$prefix/bin" | wc -l) installed programs has a manual page that man renders"

# pkg-config gives no run path: the caller adds the libdir of VKS.pc.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
cc -std=c11 -Wall -Werror examples/vks_demo.c $(pkg-config --cflags --libs VKS) \
  -Wl,-rpath,"$(pkg-config --variable=libdir VKS)" -o "$prefix/pkg-config-demo"
links_installed "$prefix/pkg-config-demo"
echo "a pkg-config caller links the installed library"

# A CMake caller finds the installed library with find_package(VKS) and links
# VKS::VKS: the record and replay examples. The imported target's full path
# gives them a run path.
rm -rf "$build-find-package"
cmake -S examples/find_package -B "$build-find-package" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$build-find-package"
links_installed "$build-find-package/vks-record" "$build-find-package/vks-replay"
echo "the find_package(VKS) examples link the installed library"

# The installed Benchgrab finds the installed library by itself (an empty bus:
# it loads the library, finds no scanner and ends).
empty_bus=$(mktemp -d)
ran=$(cd "$empty_bus" && VKS_BUS_DIR="$empty_bus" "$prefix/bin/Benchgrab" -if none -nm run -no check 2>&1) || true
rm -rf "$empty_bus"
case "$ran" in
  *"There are no VKSs connected"*) echo "the installed Benchgrab loads the installed library" ;;
  *) fail "the installed Benchgrab did not run:" "$ran" ;;
esac

# The installed example programs and the pkg-config caller against the
# installed simulator: a scan recorded and replayed.
links_installed "$prefix/bin/vks-demo" "$prefix/bin/vks-record" "$prefix/bin/vks-replay"
source scripts/simulator.sh
start_simulator "$prefix/bin/vks4100-sim"
work=$(mktemp -d)
for demo in "$prefix/bin/vks-demo" "$prefix/pkg-config-demo"; do
  ran=$(timeout 60 "$demo" 2>&1) || fail "$demo failed:" "$ran"
  case "$ran" in
    *"scanners on the bus: 1"*"device name:"*) ;;
    *) fail "$demo did not find the simulated scanner:" "$ran" ;;
  esac
done
ran=$(timeout 60 "$prefix/bin/vks-record" "$work/scan.vks" 300 2>&1) || fail "vks-record failed:" "$ran"
recorded=$(sed -n 's/^recorded \([0-9]*\) profiles.*/\1/p' <<<"$ran")
ran=$(timeout 60 "$prefix/bin/vks-replay" "$work/scan.vks" 2>&1) || fail "vks-replay failed:" "$ran"
replayed=$(sed -n 's/^replayed \([0-9]*\) profiles.*/\1/p' <<<"$ran")
# A moved install tree still finds its own library.
cp -a "$prefix" "$work/moved"
prefix=$work/moved links_installed "$work/moved/bin/vks-replay"
moved=$(timeout 60 "$work/moved/bin/vks-replay" "$work/scan.vks" 2>&1) || fail "the moved vks-replay failed:" "$moved"
rm -rf "$work"
if [ -z "$recorded" ] || [ "$recorded" -eq 0 ] || [ "$replayed" != "$recorded" ]; then
  fail "the installed vks-record wrote ${recorded:-no} profiles, vks-replay read ${replayed:-none}"
fi
echo "the installed vks-demo, vks-record and vks-replay run against the installed simulator ($recorded profiles)," \
  "also from a moved install tree"
