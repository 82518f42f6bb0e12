# Targets 10 and 11: no-change re-runs onto the destinations photographers back up to, each
# against `rsync -a` onto the same destination. Both need root: 10 mounts an exFAT image through
# its FUSE driver on a loop device, 11 mounts a FUSE pass-through whose status calls take 1 ms
# each with nothing cached (bench_slow_passthrough), as a NAS answers. Without root, FUSE or the
# drivers, each says why and is left out.

BENCH_MOUNTS=()

# unmount_bench_drives: unmounts whatever these targets mounted; run.sh calls it on exit too.
unmount_bench_drives() {
    local index
    for ((index = ${#BENCH_MOUNTS[@]} - 1; index >= 0; index--)); do
        umount "${BENCH_MOUNTS[index]}" 2>/dev/null || umount -l "${BENCH_MOUNTS[index]}" 2>/dev/null
    done
    BENCH_MOUNTS=()
}

# drive_bench_missing PROGRAMS...: prints why the drive targets cannot run here, if they cannot.
drive_bench_missing() {
    local program
    if [ "$(id -u)" -ne 0 ]; then
        echo "they need root"
        return 0
    fi
    if [ ! -w /dev/fuse ] || [ ! -w /dev/loop-control ]; then
        echo "they need /dev/fuse and loop devices"
        return 0
    fi
    for program in "$@"; do
        if ! PATH="$PATH:/usr/sbin:/sbin" command -v "$program" >/dev/null; then
            echo "$program is missing (make deps installs it)"
            return 0
        fi
    done
    return 1
}

# wait_for_mount FOLDER: waits up to 10 s for a file system to be mounted on FOLDER.
wait_for_mount() {
    local tries
    for ((tries = 0; tries < 500; tries++)); do
        mountpoint -q "$1" && return 0
        sleep 0.02
    done
    echo "  nothing was mounted on $1" >&2
    return 1
}

# drive_tree: the tree both targets back up, made once.
drive_tree() {
    make_tree D "$D_FOLDERS" "$((D_FILES / D_FOLDERS))" 2048 jpg,xmp,png
}

# no_change_onto NAME ID DEST: backs D up into DEST/tessivar and DEST/rsync, then times the
# no-change re-runs of both, alternately.
no_change_onto() {
    local name=$1 id=$2 dest=$3
    write_config "$name" "$WORK/D" "$dest/tessivar"
    tessivar "$name" || return 1
    rsync -a "$WORK/D/" "$dest/rsync/" || return 1
    check_nothing_to_do "$name" "$D_FILES" || return 1
    alternate "$id" "$PAIRS" : "tessivar $name" : "rsync -a '$WORK/D/' '$dest/rsync/'"
}

bench_exfat() {
    echo "== 10. No-change re-run onto an exFAT drive ($D_FILES files) vs rsync -a onto it"
    local why
    if why=$(drive_bench_missing mkfs.exfat mount.exfat-fuse losetup); then
        echo "  left out: $why"
        return 0
    fi
    drive_tree || return 1
    local image=$WORK/exfat.img mount=$WORK/exfat device
    truncate -s 2G "$image" && PATH="$PATH:/usr/sbin:/sbin" mkfs.exfat "$image" >/dev/null || return 1
    device=$(losetup --find --show "$image") || return 1
    mkdir -p "$mount"
    # The device lets go of the image once the driver is unmounted.
    PATH="$PATH:/usr/sbin:/sbin" mount.exfat-fuse "$device" "$mount" >/dev/null 2>&1 &&
        losetup -d "$device" && wait_for_mount "$mount" || { losetup -d "$device"; return 1; }
    BENCH_MOUNTS+=("$mount")
    local status=0
    no_change_onto d_exfat exfat_no_change "$mount" || status=1
    unmount_bench_drives
    return $status
}

bench_nas() {
    echo "== 11. No-change re-run onto a NAS stand-in ($D_FILES files, 1 ms per status call)" \
        "vs rsync -a onto it"
    local why
    if why=$(drive_bench_missing); then
        echo "  left out: $why"
        return 0
    fi
    if [ ! -x "$BUILD/bench/fuse/bench_slow_passthrough" ]; then
        echo "  left out: bench_slow_passthrough was not built (libfuse3-dev is missing)"
        return 0
    fi
    drive_tree || return 1
    local mount=$WORK/nas
    mkdir -p "$WORK/nas.shared" "$mount"
    "$BUILD/bench/fuse/bench_slow_passthrough" "$WORK/nas.shared" "$mount" &&
        wait_for_mount "$mount" || return 1
    BENCH_MOUNTS+=("$mount")
    local status=0 workers seconds line=""
    if no_change_onto d_nas nas_no_change "$mount"; then
        # The same re-run with other worker counts, once each.
        for workers in 1 8 16; do
            seconds=$(time_once "(cd '$WORK' && CLI --config '$WORK/d_nas.json' --workers $workers)") ||
                status=1
            printf '  %2d workers: %8.3fs\n' "$workers" "$seconds"
            line+=" $seconds"
        done
        echo "nas_workers$line" >>"$BENCH_SUMMARY"
    else
        status=1
    fi
    unmount_bench_drives
    return $status
}
