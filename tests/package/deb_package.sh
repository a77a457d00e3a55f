#!/usr/bin/env bash
# The Debian package, end to end: CPack builds it from this build tree, dpkg installs it into a
# scratch root, and the installed files, the command on PATH and the installer-kind marker are
# checked; lintian reports no error and no warning (its overrides say why for the prebuilt deno).
#
# Usage: tests/package/deb_package.sh BUILD_DIR MARK_INSTALLER
set -euo pipefail
build=$1
mark_installer=$2

cd "$build"
rm -f mavlin_*_amd64.deb
cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }
deb=$(ls mavlin_*_amd64.deb)
echo "built $deb ($(stat -c %s "$deb") bytes)"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The scratch root has none of the libraries the package depends on.
force=(--force-depends)
[ "$(id -u)" -eq 0 ] || force+=(--force-not-root --force-bad-path)
dpkg --root="$root" --log=/dev/null "${force[@]}" -i "$deb" >/dev/null

failed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}

check "installed according to dpkg" bash -c "dpkg --root='$root' -s mavlin | grep -q '^Status: install ok installed'"
for file in usr/lib/mavlin/mavlin usr/lib/mavlin/deno; do
  check "$file is an executable" test -x "$root/$file" -a -f "$root/$file"
done
check "preload.ts beside the app" test -f "$root/usr/lib/mavlin/preload.ts"
check "the mavlin command on PATH leads to the app" \
  test "$(readlink "$root/usr/bin/mavlin")" = ../lib/mavlin/mavlin -a -x "$root/usr/bin/mavlin"
check "a desktop entry that starts the command" grep -qx 'Exec=mavlin' "$root/usr/share/applications/js.mavlin.desktop"
for size in 32x32 128x128 256x256; do
  check "the $size icon" bash -c "file '$root/usr/share/icons/hicolor/$size/apps/js.mavlin.png' | grep -q '${size/x/ x }'"
done
check "the manual page" test -f "$root/usr/share/man/man1/mavlin.1.gz"
check "the copyright file" test -f "$root/usr/share/doc/mavlin/copyright"
check "the packaged app is marked as a Debian install" test "$("$mark_installer" --read "$root/usr/lib/mavlin/mavlin")" = DEB
check "the build's own app stays unmarked" test "$("$mark_installer" --read "$build/bin/mavlin")" = XXX
check "the packaged deno is the build's" cmp -s "$root/usr/lib/mavlin/deno" "$build/bin/deno"

if command -v lintian >/dev/null; then
  check "lintian: no errors or warnings" lintian --fail-on error,warning "$deb"
else
  echo "FAILED: lintian is not installed"
  failed=1
fi
exit $failed
