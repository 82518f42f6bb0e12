#!/usr/bin/env bash
# Builds the .deb, unpacks it into a temporary root and checks it as a desktop finds it: every
# file in its place and valid, the run-time dependencies worked out, and the unpacked
# tessivar-cli telling its version and running a small backup.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
app_id=org.tessivar.Tessivar

fail() {
    echo "check-package: $*" >&2
    exit 1
}

make --no-print-directory package BUILD_DIR="$build_dir"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
deb="$build_dir/tessivar_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no package at $deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/root"
dpkg -x "$deb" "$root"

# Exactly these files, nothing from the tests or the build.
expected="usr/bin/tessivar
usr/bin/tessivar-cli
usr/share/applications/$app_id.desktop
usr/share/icons/hicolor/256x256/apps/$app_id.png
usr/share/icons/hicolor/scalable/apps/$app_id.svg
usr/share/man/man1/tessivar-cli.1
usr/share/man/man1/tessivar.1
usr/share/metainfo/$app_id.metainfo.xml"
actual=$(cd "$root" && find . -type f -printf '%P\n' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$actual") || true)"

for program in tessivar tessivar-cli; do
    [ -x "$root/usr/bin/$program" ] || fail "$program is not executable"
    if ldd "$root/usr/bin/$program" | grep -q 'not found'; then
        fail "$program needs libraries that are not installed: $(ldd "$root/usr/bin/$program")"
    fi
    page="$root/usr/share/man/man1/$program.1"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "manual page of $program: $warnings"
done

depends=$(dpkg-deb --field "$deb" Depends)
for library in libqt6core6 libqt6widgets6 libsqlite3 libstdc++6; do
    [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

desktop="$root/usr/share/applications/$app_id.desktop"
desktop-file-validate "$desktop"
grep -qx 'Exec=tessivar --from-menu' "$desktop" || fail "the menu entry's Exec line is wrong"
grep -qx "Icon=$app_id" "$desktop" || fail "the menu entry names another icon"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$app_id.metainfo.xml" \
    || fail "the metainfo names another version"
# A PNG's width and height are the big-endian words at bytes 16 to 23.
size=$(od -An -tu1 -j16 -N8 "$root/usr/share/icons/hicolor/256x256/apps/$app_id.png" | tr -s ' ')
[ "$size" = " 0 0 1 0 0 0 1 0" ] || fail "the PNG icon is not 256 x 256:$size"

cli="$root/usr/bin/tessivar-cli"
[ "$("$cli" --version)" = "tessivar-cli $version" ] || fail "--version says $("$cli" --version)"

# A small backup by the unpacked runner, with the stand-in converter.
job="$work/job"
mkdir -p "$job/photos/2024"
echo "raw" >"$job/photos/2024/IMG_0001.CR2"
echo "jpeg" >"$job/photos/2024/IMG_0001.jpg"
converter=$(cd "$build_dir" && pwd)/tests/support/fake_dng_converter
(cd "$job" && "$cli" --quiet --converter "$converter" photos backup) >"$work/out.txt" \
    || fail "the backup failed: $(cat "$work/out.txt")"
grep -qx 'STATUS: Completato' "$work/out.txt" \
    || fail "the backup did not complete: $(cat "$work/out.txt")"
[ -s "$job/backup/2024/IMG_0001.dng" ] || fail "the backup holds no DNG"
[ -s "$job/backup/2024/IMG_0001.jpg" ] || fail "the backup holds no JPEG copy"

echo "check-package: $(basename "$deb") is in order ($(echo "$expected" | wc -l) files)"
