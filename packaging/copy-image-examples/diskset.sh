#!/bin/sh
# Example diskset.sh for Copy Image (see diskf.sh). The program runs it for each passed drive
# whose diskf.sh answered 0, as
#   diskset.sh <disk node>
# It puts the file system FILESYSTEM asks for on the partition diskf.sh made and notes the disk
# in set.txt for diskpart.sh. As root with the file system's own mkfs (mkfs.ntfs of ntfs-3g,
# mkfs.vfat of dosfstools), as another user through udisks2 (gdbus, of libglib2.0-bin). The file
# system covers the partition: FAT32 counts at most 2^32 - 1 sectors, and a larger partition is
# refused (exit code 4) rather than formatted in part. Exit code 0: go on; anything else fails
# the port ("its format script failed") and nothing more is done with its drive. It must leave
# nothing running.
set -eu
FILESYSTEM=ntfs # ntfs or fat32; the same in diskf.sh
# A root started through su without "-" keeps a PATH without the system's own folders.
PATH="$PATH:/usr/sbin:/sbin"

disk="$1"
[ $# -eq 1 ] && [ -b "$disk" ] || { echo "diskset.sh: no disk node: $*" >&2; exit 2; }
here="$(dirname "$0")"
case "$disk" in
*[0-9]) part="${disk}p1" ;; # /dev/nvme0n1p1, /dev/loop0p1
*) part="${disk}1" ;;       # /dev/sdb1
esac
# The device manager (udev) makes the partition's node; a system without one gets it made here.
if [ -d /run/udev ]; then
    i=0
    while [ ! -b "$part" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
fi
if [ ! -b "$part" ] && [ "$(id -u)" -eq 0 ] && [ -r "/sys/class/block/$(basename "$part")/dev" ]; then
    dev=$(cat "/sys/class/block/$(basename "$part")/dev")
    mknod "$part" b "${dev%:*}" "${dev#*:}"
fi
[ -b "$part" ] || { echo "diskset.sh: no partition $part" >&2; exit 3; }

# The partition's size in the disk's logical sectors (the kernel counts 512-byte units).
units=$(cat "/sys/class/block/$(basename "$part")/size")
sector=$(cat "/sys/class/block/$(basename "$disk")/queue/logical_block_size")
for n in "$units" "$sector"; do
    case "$n" in '' | 0 | *[!0-9]*) echo "diskset.sh: no size for $part" >&2; exit 3 ;; esac
done
sectors=$((units * 512 / sector))
if [ "$FILESYSTEM" = fat32 ] && [ "$sectors" -gt 4294967295 ]; then
    echo "diskset.sh: $part has $sectors sectors of $sector bytes; FAT32 counts at most 4294967295 of them:" \
        "set FILESYSTEM=ntfs" >&2
    exit 4
fi

if [ "$(id -u)" -eq 0 ]; then
    case "$FILESYSTEM" in
    ntfs) mkfs.ntfs -Q -F -q -L IMAGE "$part" ;;
    fat32) mkfs.vfat -F 32 -n IMAGE "$part" >/dev/null ;;
    *) echo "diskset.sh: FILESYSTEM is ntfs or fat32" >&2; exit 2 ;;
    esac
else
    case "$FILESYSTEM" in
    ntfs) type=ntfs ;;
    fat32) type=vfat ;;
    *) echo "diskset.sh: FILESYSTEM is ntfs or fat32" >&2; exit 2 ;;
    esac
    gdbus call --system --dest org.freedesktop.UDisks2 \
        --object-path "/org/freedesktop/UDisks2/block_devices/$(basename "$part")" \
        --method org.freedesktop.UDisks2.Block.Format "$type" "{'label': <'IMAGE'>}" >/dev/null
fi
echo "$disk" >> "$here/set.txt"
exit 0
