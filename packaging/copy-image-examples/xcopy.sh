#!/bin/sh
# Example xcopy.sh for Copy Image (see diskf.sh). The program runs it for each formatted drive,
# once it has mounted the drive's new partition itself, as
#   xcopy.sh <folder>/copy <mount folder>
# (as root the mount folder is mnt/Port_<n> of the program folder, through udisks2 the service's
# choice under /media: take it from the second argument only). It copies the program folder's
# copy/ onto the partition. It neither unmounts the folder (the program does, and the copy
# counts only then) nor leaves anything running in it. Exit code 0: go on.
set -eu
[ $# -eq 2 ] && [ -d "$1" ] && [ -d "$2" ] || { echo "xcopy.sh: <from> <to> expected" >&2; exit 2; }
cp -R -- "$1"/. "$2"/
exit 0
