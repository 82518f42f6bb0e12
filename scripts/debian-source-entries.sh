# Sourced by the scripts that fetch a Debian source package (apt-get source); they define say().
# Source packages come from entries of type deb-src, which a fresh Debian leaves out. They are made
# from the binary entries the machine already has, so the source comes from the same place.
ensure_source_entries() {
    if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        return
    fi
    local made=0 file
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -e "$file" ] || continue
        grep -q '^Types: deb$' "$file" || continue
        sed 's/^Types: deb$/Types: deb-src/' "$file" \
            >"/etc/apt/sources.list.d/tessivar-src-$(basename "$file")"
        made=1
    done
    if [ -f /etc/apt/sources.list ] && grep -qE '^deb ' /etc/apt/sources.list; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/tessivar-src.list
        made=1
    fi
    if [ "$made" = 0 ]; then
        say "no Debian package entry to make a source entry from"
        exit 1
    fi
    say "added source entries made from the machine's package entries; updating apt's lists"
    apt-get update >/dev/null
}
