#!/bin/sh
# Installs the build into a fresh prefix and checks what a desktop needs:
# the program and its tools, the desktop entry, the icon, and that the
# installed program runs.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/vandrelisk bin/ce-reg bin/ce-open; do
  [ -x "$prefix/$f" ] || fail "$f is missing or not executable"
done
entry="$prefix/share/applications/vandrelisk.desktop"
[ -f "$entry" ] || fail "no desktop entry"
grep -qx 'MimeType=application/zip;' "$entry" || fail "the entry does not open .zip files"
grep -qx 'Exec=vandrelisk %f' "$entry" || fail "the entry does not start vandrelisk on the file"
grep -qx 'Icon=vandrelisk' "$entry" || fail "the entry names no icon"
grep -qx 'Terminal=false' "$entry" || fail "the entry asks for a terminal"
grep -qx 'Comment=Browse, view and extract ZIP archives' "$entry" || fail "the entry does not say what it does"
# Every size of the icon theme, each PNG as large as its folder says.
for side in 16 24 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${side}x${side}/apps/vandrelisk.png"
  [ -f "$icon" ] || fail "no ${side} px icon"
  dims=$(od -An -tu1 -j16 -N8 "$icon" | tr -s ' \n' ' ')
  want=$(printf ' 0 0 %d %d 0 0 %d %d ' $((side / 256)) $((side % 256)) $((side / 256)) $((side % 256)))
  [ "$dims" = "$want" ] || fail "the ${side} px icon is not ${side} x ${side}:$dims"
done
for icon in $(find "$prefix/share/icons/hicolor" -path '*/apps/vandrelisk.png'); do
  size=$(basename "$(dirname "$(dirname "$icon")")")
  head -c 8 "$icon" | od -An -c | grep -q 'P   N   G' || fail "$icon is not a PNG"
  case "$size" in [0-9]*x[0-9]*) ;; *) fail "$icon is not in a size folder" ;; esac
done
home="$prefix/home"
answer=$(printf 'state\n' | CE_HOME="$home" CE_DISPLAY=headless "$prefix/bin/vandrelisk" || true)
echo "$answer" | grep -q '"foreground":"Vandrelisk 1.0"' || fail "the installed program did not start: $answer"
echo "check-install: 1 passed, 0 failed"
