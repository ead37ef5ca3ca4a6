#!/bin/sh
# Example diskpart.sh for Copy Image (see diskf.sh). The program runs it once for the station:
#   diskpart.sh <folder>/cre.txt   after the format scripts, when at least one port's diskf.sh
#                                  and diskset.sh answered 0
#   diskpart.sh <folder>/set.txt   after the copies, when at least one port was copied
# (<folder>: the program folder's real path). The program deletes both files before the batch;
# diskf.sh and diskset.sh write them. These examples partition and format each disk in its own
# port's scripts, so this one only checks that every disk named is still the one noted: the
# kernel gives a freed node to whichever drive comes next, and a station script that writes a
# disk must check it first (here its identity under /dev/disk/by-id, its serial). A failure
# fails every port it ran for. It must leave nothing running.
set -eu
[ $# -eq 1 ] || { echo "diskpart.sh: one file expected" >&2; exit 2; }
[ -f "$1" ] || exit 0
while read -r disk identity; do
    [ -b "$disk" ] || { echo "diskpart.sh: $disk is gone" >&2; exit 3; }
    if [ -n "${identity:-}" ] && [ "$identity" != - ] &&
        [ "$(readlink -f "/dev/disk/by-id/$identity")" != "$disk" ]; then
        echo "diskpart.sh: $disk is no longer $identity" >&2
        exit 3
    fi
done < "$1"
exit 0
