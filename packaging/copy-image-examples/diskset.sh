#!/bin/sh
# Example diskset.sh for Copy Image (see diskf.sh). The program runs it for each passed drive
# whose diskf.sh answered 0, as
#   diskset.sh <disk node>
# It puts the file system FILESYSTEM asks for on the partition diskf.sh made and notes the disk
# in set.txt for diskpart.sh. As root with the file system's own mkfs (mkfs.ntfs of ntfs-3g,
# mkfs.vfat of dosfstools), as another user through udisks2. Exit code 0: go on; anything else
# fails the port ("its format script failed") and nothing more is done with its drive. It must
# leave nothing running.
set -eu
FILESYSTEM=ntfs # ntfs or fat32; the same in diskf.sh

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
