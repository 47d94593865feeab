#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what lands where: the
# module, the kernel, the fax library and the siblings in one folder (on
# Linux each versioned, with its soname link and its plain name), tiffhost,
# the config package and the pkg-config file. Then the installed tiffhost
# runs, from a prefix that has moved since it was installed: it finds the
# module, the module finds its siblings beside itself, and the demo's files
# are written and described; and the example host builds against it and
# runs.
# usage: install_test.sh linux|windows BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
platform=$1 build=$(cd "$2" && pwd -P) source=$(cd "$3" && pwd -P) version=$4
work=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$work"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }
has_file() { [[ -f $1 && ! -L $1 ]] || fail "missing: ${1#"$work"/}"; }
# link PATH TARGET: PATH is a symbolic link to TARGET
link() { [[ -L $1 && $(readlink "$1") == "$2" ]] || fail "${1#"$work"/} is not a link to $2"; }

cmake --install "$build" --prefix "$work/installed" >/dev/null
mv "$work/installed" "$work/moved"
prefix=$work/moved

has_file "$prefix/lib/cmake/QxTif/QxTifConfig.cmake"
has_file "$prefix/lib/cmake/QxTif/QxTifConfigVersion.cmake"
has_file "$prefix/lib/pkgconfig/qxtif.pc"
has_file "$prefix/include/qxtif/qxtif.h"

siblings=(QXPRV27R)
if [[ $platform == linux ]]; then
    [[ -e $build/bin/QXJBG27R.so ]] && siblings+=(QXJBG27R)
    major=${version%%.*}
    for name in QXTIF27R QXKRN27R QXFAX27R "${siblings[@]}"; do
        file=$prefix/lib/qxtif/$name.so
        has_file "$file.$version"
        link "$file.$major" "$name.so.$version"
        link "$file" "$name.so.$major"
        soname=$(objdump -p "$file.$version" | awk '$1 == "SONAME" { print $2 }')
        [[ $soname == "$name.so.$major" ]] || fail "$name has the soname '$soname'"
    done
    has_file "$prefix/bin/tiffhost"
    run() { "$prefix/bin/tiffhost" "$@"; }
    file_name() { echo "$1"; }
    module_file=$prefix/lib/qxtif/QXTIF27R.so.$version
else
    for name in QXTIF27R QXKRN27R QXFAX27R "${siblings[@]}"; do
        has_file "$prefix/bin/$name.DLL"
    done
    has_file "$prefix/bin/tiffhost.exe"
    has_file "$prefix/lib/libQXTIF27R.dll.a"
    has_file "$prefix/lib/libQXKRN27R.dll.a"
    run() { "$source/cmake/wine-run.sh" "$build/wineprefix" "$prefix/bin/tiffhost.exe" "$@"; }
    file_name() { echo "Z:$1"; }  # the Linux file system under Wine
    module_file='QXTIF27R.DLL'
fi

versions=$(run --version | tr -d '\r')
[[ $versions == *"tiffhost $version"* && $versions == *"module $version ("*"$module_file)"* ]] ||
    fail "tiffhost --version says: $versions"

run demo "$(file_name "$work/demo")" >"$work/demo.log" || fail "the installed tiffhost's demo failed: $(cat "$work/demo.log")"
described=$(run info "$(file_name "$work/demo/three-pages.tif")" | tr -d '\r')
[[ $described == *"Total Pages: 3"* ]] || fail "tiffhost info says: $described"

# A host built against the installed package, with CMake and with pkg-config.
"$source/packaging/example_test.sh" "$platform" "$prefix" "$source" "$build" "$work/demo/three-pages.tif"

if [[ $platform == linux ]]; then
    # The module loads its siblings from its own folder, by their plain names.
    LD_DEBUG=files run info "$work/demo/bilevel.tif" 2>"$work/loader.log" >/dev/null
    for name in "${siblings[@]}"; do
        grep -q "file=$prefix/lib/qxtif/$name.so .*dynamically loaded" "$work/loader.log" ||
            fail "the installed module did not load $name.so beside itself"
    done
fi
echo "install_test: $platform tree installed, moved and run"
