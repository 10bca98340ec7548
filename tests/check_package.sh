#!/usr/bin/env bash
# The installable zip holds exactly one folder, pvr.nimbrel/, with the package's files; its
# addon.xml and settings.xml parse, addon.xml names the zip's version and the library, every label
# of the settings is a string id that strings.po gives a text, and the library is a stripped
# shared object of the zip's architecture that exports exactly its version script's names and
# loads on systems as old as glibc 2.13.
# Usage: check_package.sh ZIP VERSION_SCRIPT
set -euo pipefail
zip="$1"
script="$2"
here="$(cd "$(dirname "$0")" && pwd)"
fail() {
  echo "check_package.sh: $(basename "$zip"): $*" >&2
  exit 1
}

# The name says the version and the media center's architecture.
name="$(basename "$zip")"
[[ "$name" =~ ^pvr\.nimbrel-([0-9]+\.[0-9]+\.[0-9]+)-linux-(i486|x86_64|armhf|armv6)\.zip$ ]] ||
  fail "not named pvr.nimbrel-<version>-linux-<i486|x86_64|armhf|armv6>.zip"
version="${BASH_REMATCH[1]}"
arch="${BASH_REMATCH[2]}"
case "$arch" in
  i486) machine="ELF 32-bit LSB shared object, Intel 80386" ;;
  x86_64) machine="ELF 64-bit LSB shared object, x86-64" ;;
  armhf | armv6) machine="ELF 32-bit LSB shared object, ARM, EABI5" ;;
esac

expected="pvr.nimbrel/LICENSE.txt
pvr.nimbrel/addon.xml
pvr.nimbrel/changelog.txt
pvr.nimbrel/icon.png
pvr.nimbrel/pvr.nimbrel.so
pvr.nimbrel/resources/language/English/strings.po
pvr.nimbrel/resources/settings.xml"
actual="$(unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort)"
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  fail "holds other files than the package's"
fi

unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
unzip -q "$zip" -d "$unpacked"
package="$unpacked/pvr.nimbrel"

xmllint --noout "$package/addon.xml" "$package/resources/settings.xml" ||
  fail "addon.xml or resources/settings.xml does not parse"
attribute() {  # attribute FILE XPATH: the text of one attribute
  xmllint --xpath "string($2)" "$1"
}
[ "$(attribute "$package/addon.xml" /addon/@id)" = pvr.nimbrel ] ||
  fail "addon.xml gives another id than its folder's name"
[ "$(attribute "$package/addon.xml" /addon/@version)" = "$version" ] ||
  fail "addon.xml gives another version than $version"
[ "$(attribute "$package/addon.xml" '//extension[@point="xbmc.pvrclient"]/@library_linux')" = \
  pvr.nimbrel.so ] || fail "addon.xml does not name pvr.nimbrel.so as the add-on's library"

strings="$package/resources/language/English/strings.po"
msgfmt --check -o /dev/null "$strings" || fail "strings.po does not parse"
mapfile -t labels < <(xmllint --xpath '//@label' "$package/resources/settings.xml" |
  grep -o '"[^"]*"' | tr -d '"')
[ "${#labels[@]}" -gt 0 ] || fail "resources/settings.xml has no labels"
for label in "${labels[@]}"; do
  [[ "$label" =~ ^[0-9]+$ ]] && [ "$label" -ge 30000 ] ||
    fail "the settings' label \"$label\" is no string id of 30000 or more"
  text="$(awk -v context="msgctxt \"#$label\"" '
    found && /^msgid / { sub(/^msgid "/, ""); sub(/"$/, ""); print; exit }
    $0 == context { found = 1 }' "$strings")"
  [ -n "$text" ] || fail "strings.po gives no text for the settings' label $label"
done

description="$(file -b "$package/icon.png")"
[[ "$description" == "PNG image data, 256 x 256,"* ]] || fail "icon.png is no 256x256 PNG: $description"
# A whole PNG file ends with its empty IEND chunk.
[ "$(tail -c 12 "$package/icon.png" | od -An -tx1 | tr -d ' \n')" = 0000000049454e44ae426082 ] ||
  fail "icon.png is cut short"
grep -q "GNU GENERAL PUBLIC LICENSE" "$package/LICENSE.txt" &&
  grep -q "Version 2, June 1991" "$package/LICENSE.txt" || fail "LICENSE.txt is not the GPL-2.0 text"

description="$(file -b "$package/pvr.nimbrel.so")"
[[ "$description" == "$machine"[,\ ]* && "$description" == *", stripped" ]] ||
  fail "the library is no stripped $machine: $description"
# The armhf zip is for ARMv7 boxes with VFP and without NEON, which some Cortex-A9 chips lack.
if [ "$arch" = armhf ]; then
  attributes="$(readelf -A "$package/pvr.nimbrel.so")"
  grep -qE '^ *Tag_CPU_arch: v7$' <<< "$attributes" || fail "the library is not built for ARMv7"
  ! grep -q 'Tag_Advanced_SIMD_arch' <<< "$attributes" || fail "the library uses NEON"
fi
# The armv6 zip is for the first Raspberry Pi: ARMv6 with VFPv2 and no Thumb-2 (the build's
# library, not stripped, passes check_arm1176.sh, which names functions).
if [ "$arch" = armv6 ]; then
  attributes="$(readelf -A "$package/pvr.nimbrel.so")"
  grep -qE '^ *Tag_CPU_arch: v6$' <<< "$attributes" || fail "the library is not built for ARMv6"
  grep -qE '^ *Tag_FP_arch: VFPv2$' <<< "$attributes" || fail "the library is not built for VFPv2"
  ! grep -q 'Thumb-2' <<< "$attributes" || fail "the library uses Thumb-2"
fi
"$here/check_exports.sh" "$package/pvr.nimbrel.so" "$script" > /dev/null ||
  fail "the library exports other names than $script lists"
"$here/check_portable.sh" "$package/pvr.nimbrel.so" > /dev/null ||
  fail "the library would not load on a system of glibc 2.13"
echo "check_package.sh: $name holds pvr.nimbrel/ with its $(echo "$actual" | wc -l) files; labels ${labels[*]}"
