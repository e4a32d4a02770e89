#!/usr/bin/env bash
# Builds the Debian package from a finished build tree and checks what a user
# installs: the files, that the programs run from the unpacked tree, the
# dependencies, and that the desktop metadata validates.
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
for dep in dcraw libqt6core6 libqt6gui6 libqt6widgets6 libjpeg62-turbo libc6 libstdc++6; do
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
         usr/share/man/man1/vorlane.1.gz usr/share/man/man1/vorlane-cli.1.gz; do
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

desktop-file-validate "$root/usr/share/applications/vorlane.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.vorlane.Vorlane.metainfo.xml" || fail "appstreamcli validate"
echo "package checks passed"
