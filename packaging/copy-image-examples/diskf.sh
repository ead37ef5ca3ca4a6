#!/bin/sh
# Example diskf.sh for Copy Image: a station starts from it (copy the four example scripts into
# the program folder beside the program's own files, then set FILESYSTEM and TABLE below and
# FILESYSTEM in diskset.sh). The program runs it once for each passed drive, in the program
# folder, as
#   diskf.sh <disk node>        (the port's own whole disk, /dev/sdX, found from its socket)
# It replaces whatever the disk held by one partition that covers the disk: from 1 MiB to the
# disk's last whole MiB (a GPT also keeps its backup table at the disk's end), in a partition
# table of the kind TABLE asks for, of the type FILESYSTEM asks for, and notes the disk in
# cre.txt for diskpart.sh. TABLE=gpt covers a disk of any size. TABLE=mbr covers a disk of at
# most 2^32 sectors (2 TiB at 512 bytes a sector): a larger disk is refused (exit code 4), its
# table left as it was. As root it writes the table with sfdisk (Debian package fdisk); as
# another user (the operator of the group "vorlane") it asks the disk service, udisks2, through
# gdbus (package libglib2.0-bin), whose packaged rule allows that group removable drives. Then
# it checks the partition the kernel holds: one that does not cover the disk fails (exit code 5).
# Exit code 0: go on; anything else fails the port ("its format script failed"). It must leave
# nothing running.
set -eu
FILESYSTEM=ntfs # ntfs or fat32; the same in diskset.sh
TABLE=gpt       # gpt (any size) or mbr (at most 2^32 sectors)
# A root started through su without "-" keeps a PATH without the system's own folders.
PATH="$PATH:/usr/sbin:/sbin"

disk="$1"
[ $# -eq 1 ] && [ -b "$disk" ] || { echo "diskf.sh: no disk node: $*" >&2; exit 2; }
here="$(dirname "$0")"
case "$FILESYSTEM" in
ntfs) mbrtype=07 ;;
fat32) mbrtype=0c ;;
*) echo "diskf.sh: FILESYSTEM is ntfs or fat32" >&2; exit 2 ;;
esac
case "$TABLE" in
gpt) label=gpt gpttype=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7 ;; # a Microsoft basic data partition
mbr) label=dos ;;
*) echo "diskf.sh: TABLE is gpt or mbr" >&2; exit 2 ;;
esac

# The disk's size in its own logical sectors (the kernel counts 512-byte units).
block=/sys/class/block/$(basename "$disk")
units=$(cat "$block/size")
sector=$(cat "$block/queue/logical_block_size")
for n in "$units" "$sector"; do
    case "$n" in '' | 0 | *[!0-9]*) echo "diskf.sh: no size for $disk" >&2; exit 3 ;; esac
done
sectors=$((units * 512 / sector))
# An MBR entry holds a partition's first sector and its length in 32 bits each.
if [ "$TABLE" = mbr ] && [ "$sectors" -gt 4294967296 ]; then
    echo "diskf.sh: $disk has $sectors sectors of $sector bytes; an MBR partition table covers at most" \
        "4294967296 of them: set TABLE=gpt" >&2
    exit 4
fi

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
    # A new table with one partition at sfdisk's own defaults: its start at 1 MiB, its end at the
    # disk's last whole MiB. The old table (both GPT copies) and the signatures of old file
    # systems go. The disk's old partitions were unmounted by the program; sfdisk's own check
    # that the disk is unused (a re-read of its table) is left out, as the system's probes answer
    # it busy for a moment after a change.
    if [ "$TABLE" = gpt ]; then type=$gpttype; else type=$mbrtype; fi
    printf 'label: %s\n,,%s\n' "$label" "$type" |
        sfdisk --quiet --lock --no-reread --no-tell-kernel --wipe always --wipe-partitions always "$disk" >/dev/null
    # The kernel reads the new table itself; where it cannot (a partition still held for a
    # moment, a disk that takes no re-read), partx tells it the partitions.
    blockdev --rereadpt "$disk" 2>/dev/null || partx -u "$disk" 2>/dev/null || partx -a "$disk"
else
    object=/org/freedesktop/UDisks2/block_devices/$(basename "$disk")
    # A partition of size 0 is the largest that fits from its offset on.
    if [ "$TABLE" = gpt ]; then type=$gpttype; else type=0x$mbrtype; fi
    gdbus call --system --dest org.freedesktop.UDisks2 --object-path "$object" \
        --method org.freedesktop.UDisks2.Block.Format "$label" '{}' >/dev/null
    gdbus call --system --dest org.freedesktop.UDisks2 --object-path "$object" \
        --method org.freedesktop.UDisks2.PartitionTable.CreatePartition \
        1048576 0 "$type" '' '{}' >/dev/null
fi

# The partition the kernel now holds covers the disk: it starts within the first MiB and ends
# within a MiB (and a GPT's backup table) of the disk's end; anything else fails the port.
case "$disk" in
*[0-9]) first=$(basename "$disk")p1 ;;
*) first=$(basename "$disk")1 ;;
esac
start=$(cat "$block/$first/start" 2>/dev/null || echo none)
length=$(cat "$block/$first/size" 2>/dev/null || echo none)
for n in "$start" "$length"; do
    case "$n" in '' | *[!0-9]*) echo "diskf.sh: the kernel holds no partition 1 of $disk" >&2; exit 5 ;; esac
done
end=$((start + length))
slack=2048 # 1 MiB in 512-byte units
[ "$TABLE" = gpt ] && slack=$((slack + 32 + sector / 512))
if [ "$start" -gt 2048 ] || [ "$end" -gt "$units" ] || [ $((units - end)) -gt "$slack" ]; then
    echo "diskf.sh: partition 1 of $disk spans 512-byte units $start to $end of $units; it does not cover the disk" >&2
    exit 5
fi
exit 0
