#!/bin/sh
# Example diskf.sh for Copy Image: a station starts from it (copy the four example scripts into
# the program folder beside the program's own files, then set FILESYSTEM below and in
# diskset.sh). The program runs it once for each passed drive, in the program folder, as
#   diskf.sh <disk node>        (the port's own whole disk, /dev/sdX, found from its socket)
# It replaces whatever the disk held by one partition from 1 MiB to the disk's end, of the type
# FILESYSTEM asks for, and notes the disk in cre.txt for diskpart.sh. As root it writes the
# partition table itself; as another user (the operator of the group "vorlane") it asks the disk
# service, udisks2, whose packaged rule allows that group removable drives. Exit code 0: go on;
# anything else fails the port ("its format script failed"). It must leave nothing running.
set -eu
FILESYSTEM=ntfs # ntfs or fat32; the same in diskset.sh

disk="$1"
[ $# -eq 1 ] && [ -b "$disk" ] || { echo "diskf.sh: no disk node: $*" >&2; exit 2; }
here="$(dirname "$0")"
case "$FILESYSTEM" in
ntfs) type=7 ;;
fat32) type=12 ;;
*) echo "diskf.sh: FILESYSTEM is ntfs or fat32" >&2; exit 2 ;;
esac

# The disk as the system names it by its identity (its serial), noted for diskpart.sh, which
# checks each disk before it writes it: the kernel gives a freed node to the next drive.
identity=-
if [ -d /dev/disk/by-id ]; then
    for link in /dev/disk/by-id/*; do
        case "$link" in *-part*) continue ;; esac
        [ "$(readlink -f "$link")" = "$disk" ] && identity="$(basename "$link")" && break
    done
fi
echo "$disk $identity" >> "$here/cre.txt"

if [ "$(id -u)" -eq 0 ]; then
    # One MBR entry (status, CHS, type, CHS, first sector, sectors) over the disk's first sector.
    sectors=$(( $(cat "/sys/class/block/$(basename "$disk")/size") - 2048 ))
    le() { v=$1; for i in 1 2 3 4; do printf "\\$(printf %o $((v % 256)))"; v=$((v / 256)); done; }
    { head -c 446 /dev/zero; printf '\000\000\000\000'; printf "\\$(printf %o "$type")"; printf '\000\000\000'
      le 2048; le "$sectors"; head -c 48 /dev/zero; printf '\125\252'; } |
        dd of="$disk" bs=512 count=1 iflag=fullblock conv=notrunc,fsync 2>/dev/null
    # The kernel reads the new table (the disk's old partitions are unmounted by the program).
    partx -u "$disk" 2>/dev/null || partx -a "$disk"
else
    object=/org/freedesktop/UDisks2/block_devices/$(basename "$disk")
    gdbus call --system --dest org.freedesktop.UDisks2 --object-path "$object" \
        --method org.freedesktop.UDisks2.Block.Format dos '{}' >/dev/null
    gdbus call --system --dest org.freedesktop.UDisks2 --object-path "$object" \
        --method org.freedesktop.UDisks2.PartitionTable.CreatePartition \
        1048576 0 "$(printf '0x%02x' "$type")" '' '{}' >/dev/null
fi
exit 0
