#!/usr/bin/env bash
# Makes the package of a build with CPack and tries it as a user would; in
# both, the example host is built against what was installed and run.
#   linux    the .deb: installed with dpkg -i on this machine (as root), its
#            files where they belong, its tiffhost run from the PATH on the
#            demo's files, then purged again (also when a check fails)
#   windows  the .zip: unpacked, its tiffhost.exe run under Wine
# usage: package_test.sh linux|windows BUILD_DIR SOURCE_DIR VERSION
# Exit code 77 (skipped): not root, or no dpkg (linux).
set -euo pipefail
platform=$1 build=$(cd "$2" && pwd -P) source=$(cd "$3" && pwd -P) version=$4
work=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$work"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

if [[ $platform == windows ]]; then
    (cd "$build" && cpack -G ZIP -B "$work/packages" >"$work/cpack.log" 2>&1) || fail "cpack: $(cat "$work/cpack.log")"
    zip=$work/packages/qxtif-$version-win32.zip
    [[ -f $zip ]] || fail "cpack made no $(basename "$zip")"
    (cd "$work" && cmake -E tar xf "$zip")
    tree=$work/qxtif-$version-win32
    for file in bin/QXTIF27R.DLL bin/QXKRN27R.DLL bin/QXFAX27R.DLL bin/QXPRV27R.DLL \
                bin/tiffhost.exe lib/libQXTIF27R.dll.a lib/libQXKRN27R.dll.a \
                lib/cmake/QxTif/QxTifConfig.cmake lib/pkgconfig/qxtif.pc include/qxtif/qxtif.h; do
        [[ -f $tree/$file ]] || fail "the zip has no $file"
    done
    run() { "$source/cmake/wine-run.sh" "$build/wineprefix" "$tree/bin/tiffhost.exe" "$@"; }
    demo="Z:$work/demo"
else
    if [[ $(id -u) != 0 ]] || ! command -v dpkg >/dev/null; then
        echo "package_test: installing a .deb needs root and dpkg; skipped"
        exit 77
    fi
    (cd "$build" && cpack -G DEB -B "$work/packages" >"$work/cpack.log" 2>&1) || fail "cpack: $(cat "$work/cpack.log")"
    deb=$work/packages/qxtif_${version}_$(dpkg --print-architecture).deb
    [[ -f $deb ]] || fail "cpack made no $(basename "$deb")"
    # One package test on this machine at a time, whichever tree it runs
    # from; dpkg itself may be busy with another installation for a while.
    exec 9>/tmp/qxtif-package-test.lock
    flock 9
    dpkg_retrying() {
        local tries=0
        until dpkg "$@" >"$work/dpkg.log" 2>&1; do
            grep -q 'lock' "$work/dpkg.log" && ((++tries < 60)) || fail "dpkg $*: $(cat "$work/dpkg.log")"
            sleep 2
        done
    }
    trap 'dpkg_retrying --purge qxtif; rm -rf "$work"' EXIT
    dpkg_retrying -i "$deb"
    for file in /usr/lib/qxtif/QXTIF27R.so /usr/lib/qxtif/QXKRN27R.so.1 /usr/bin/tiffhost \
                /usr/lib/cmake/QxTif/QxTifConfig.cmake /usr/lib/pkgconfig/qxtif.pc \
                /usr/include/qxtif/qxtif.h; do
        [[ -e $file ]] || fail "the installed package has no $file"
    done
    [[ $(command -v tiffhost) == /usr/bin/tiffhost ]] || fail "tiffhost on the PATH is $(command -v tiffhost)"
    run() { /usr/bin/tiffhost "$@"; }
    demo=$work/demo
fi

versions=$(run --version | tr -d '\r')
[[ $versions == *"tiffhost $version"* && $versions == *"module $version ("* ]] ||
    fail "the packaged tiffhost --version says: $versions"
run demo "$demo" >"$work/demo.log" || fail "the packaged tiffhost's demo failed: $(cat "$work/demo.log")"
described=$(run info "$demo/three-pages.tif" | tr -d '\r')
[[ $described == *"Total Pages: 3"* ]] || fail "the packaged tiffhost info says: $described"

if [[ $platform == linux ]]; then
    "$source/packaging/example_test.sh" linux /usr "$source" "$build" "$demo/three-pages.tif"
else
    "$source/packaging/example_test.sh" windows "$tree" "$source" "$build" "$work/demo/three-pages.tif"
fi

if [[ $platform == linux ]]; then
    trap 'rm -rf "$work"' EXIT
    dpkg_retrying --purge qxtif
    [[ ! -e /usr/lib/qxtif && ! -e /usr/bin/tiffhost ]] || fail "dpkg --purge qxtif left files behind"
    echo "package_test: the .deb installed, run and purged"
else
    echo "package_test: the .zip unpacked and run"
fi
