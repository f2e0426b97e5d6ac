#!/usr/bin/env bash
# Checks the Debian package as a user meets it: lintian finds no error in
# it, and (as root, on a machine where whorlmap is not installed yet) apt
# installs it, the installed program draws a picture and knows its version,
# and apt removes it again without leaving a file behind.
#   tests/packaging/deb_test.sh DEB_DIR
set -u
dir=$(cd "$1" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
finish() {
    if [ "$failures" -eq 0 ]; then
        echo "package: 1 passed, 0 failed"
        exit 0
    fi
    echo "package: 0 passed, $failures failed"
    exit 1
}

deb=$(ls "$dir"/whorlmap_*_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { fail "no package in $dir"; finish; }
version=$(dpkg-deb -f "$deb" Version)

# lintian warns that it runs as root; that line is no finding.
findings=$(lintian --fail-on error "$deb" 2>&1)
status=$?
findings=$(echo "$findings" | grep -v 'running with root privileges')
if [ "$status" -ne 0 ] || echo "$findings" | grep -q '^E:'; then
    fail "lintian reports errors (exit $status):"
    echo "$findings"
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: installing the package needs root; lintian alone was run"
    finish
fi
if dpkg-query -W -f='${Status}' whorlmap 2>/dev/null | grep -q 'install ok installed'; then
    echo "SKIP: whorlmap is installed on this machine already; lintian alone was run"
    finish
fi

export DEBIAN_FRONTEND=noninteractive
if ! apt-get install -y -qq "$deb" >/tmp/whorlmap-deb-install.log 2>&1; then
    fail "apt-get install $deb failed:"
    tail -n 20 /tmp/whorlmap-deb-install.log
    finish
fi
files=$(dpkg -L whorlmap)

got=$(/usr/bin/whorlmap --version)
[ "$got" = "whorlmap $version" ] || fail "the installed whorlmap --version says '$got', want 'whorlmap $version'"

work=$(mktemp -d)
if /usr/bin/whorlmap 1 1.2 8 20 --sweeps 1000 --quiet --output "$work/picture.png" &&
    [ "$(head -c 8 "$work/picture.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ]; then
    :
else
    fail "the installed whorlmap did not draw a PNG picture"
fi
rm -rf "$work"

for path in /usr/bin/whorlmap /usr/share/man/man1/whorlmap.1.gz /usr/share/applications/whorlmap.desktop \
    /usr/share/metainfo/org.whorlmap.whorlmap.metainfo.xml /usr/share/icons/hicolor/48x48/apps/whorlmap.png \
    /usr/share/bash-completion/completions/whorlmap /usr/share/zsh/vendor-completions/_whorlmap; do
    echo "$files" | grep -qx "$path" || fail "the package does not install $path"
done

if ! apt-get remove --purge -y -qq whorlmap >/tmp/whorlmap-deb-remove.log 2>&1; then
    fail "apt-get remove whorlmap failed:"
    tail -n 20 /tmp/whorlmap-deb-remove.log
fi
dpkg-query -W -f='${Status}' whorlmap 2>/dev/null | grep -q 'installed' && fail "whorlmap is still installed"
while read -r path; do
    # Folders such as /usr/share are shared with other packages and stay.
    if [ -e "$path" ] && [ ! -d "$path" ]; then
        fail "removing the package left $path"
    fi
done <<<"$files"
finish
