#!/usr/bin/env bash
# Builds the Debian package from a finished build tree and checks what a user
# installs: the files, that the programs run from the unpacked tree, the
# dependencies, the licence and change log, that the desktop metadata
# validates and that Debian's own checker (lintian) finds nothing to report.
# Usage: check_package.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/out/vorlane_*_amd64.deb)
[ -f "${debs[0]}" ] || fail "no vorlane_<version>_amd64.deb in $(ls "$work/out")"
deb=${debs[0]}
echo "package: $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# libheif1 and libjxl0.7 come from the binaries (HEIC/HEIF, AVIF, JPEG XL).
for dep in dcraw libqt6core6 libqt6gui6 libqt6widgets6 libjpeg62-turbo libheif1 libjxl0.7 libc6 libstdc++6; do
    case ", $depends," in
        *", $dep,"* | *", $dep ("*) ;;
        *) fail "Depends lacks $dep" ;;
    esac
done
[ "$(dpkg-deb -f "$deb" Package)" = vorlane ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "architecture"

root=$work/root
dpkg-deb -x "$deb" "$root"
for f in usr/bin/vorlane usr/bin/vorlane-cli \
         usr/share/applications/vorlane.desktop \
         usr/share/icons/hicolor/256x256/apps/vorlane.png \
         usr/share/metainfo/org.vorlane.Vorlane.metainfo.xml \
         usr/share/vorlane/styles/style.qss \
         usr/share/man/man1/vorlane.1.gz usr/share/man/man1/vorlane-cli.1.gz \
         usr/share/doc/vorlane/copyright usr/share/doc/vorlane/changelog.gz; do
    [ -e "$root/$f" ] || fail "missing /$f"
done
# Only what the package itself should own under /usr.
if find "$root/usr/bin" -mindepth 1 -not -name vorlane -not -name vorlane-cli | grep -q .; then
    fail "unexpected files in /usr/bin: $(find "$root/usr/bin" -mindepth 1)"
fi

help=$(env -u DISPLAY QT_QPA_PLATFORM=offscreen "$root/usr/bin/vorlane-cli" --help 2>/dev/null) || fail "vorlane-cli --help from the unpacked tree"
grep -q "vorlane-cli arrange" <<<"$help" || fail "vorlane-cli --help text"
zcat "$root/usr/share/man/man1/vorlane-cli.1.gz" | grep -q "arrange" || fail "vorlane-cli manual page"
zcat "$root/usr/share/man/man1/vorlane.1.gz" | grep -q "^\.TH VORLANE 1" || fail "vorlane manual page"

grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$root/usr/share/doc/vorlane/copyright" || fail "copyright is not in the machine-readable format"
grep -q '^License: GPL-3+' "$root/usr/share/doc/vorlane/copyright" || fail "copyright names no GPL-3+ licence"
zcat "$root/usr/share/doc/vorlane/changelog.gz" | head -1 | grep -q "^vorlane ($(dpkg-deb -f "$deb" Version))" \
    || fail "changelog does not start with this version"
long=$(dpkg-deb -f "$deb" Description | awk 'length > 80')
[ -z "$long" ] || fail "description lines over 80 characters: $long"

desktop-file-validate "$root/usr/share/applications/vorlane.desktop" || fail "desktop-file-validate"
grep -q '^Exec=vorlane %F$' "$root/usr/share/applications/vorlane.desktop" || fail "desktop entry does not pass files"
for type in inode/directory image/jpeg image/webp image/heic image/heif image/avif image/jxl; do
    grep -q "^MimeType=.*$type;" "$root/usr/share/applications/vorlane.desktop" || fail "desktop entry lacks $type"
done
appstreamcli validate --no-net "$root/usr/share/metainfo/org.vorlane.Vorlane.metainfo.xml" || fail "appstreamcli validate"
# Both programs answer --version and --help without any display.
for program in vorlane vorlane-cli; do
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/$program" --version | grep -q "^$program 4" \
        || fail "$program --version without a display"
done
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/vorlane" --help | grep -q "^Usage: vorlane" \
    || fail "vorlane --help without a display"

# Debian's checker: no error and no warning (informational notes pass).
status=0
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || status=$?
echo "lintian (exit $status):"
cat "$work/lintian.log"
[ "$status" = 0 ] && ! grep -qE '^[EW]: ' "$work/lintian.log" || fail "lintian reports errors or warnings"
echo "package checks passed"
