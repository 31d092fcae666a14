#!/bin/bash
# Builds the road sandbox inside a private mount namespace (run as root by
# the road fixture, libs/qnSetup/tests/RoadSandbox.h, after
# "unshare -m --propagation private"):
#   /tmp        a fresh tmpfs (per-user sockets and /tmp/.ziz-* stay in the
#               test)
#   /usr/bin    overlay on the real one, upper directory owned by 65534
#   /etc        overlay on the real one, upper directory owned by 65534,
#               with /etc/gdm3 and /etc/gdm owned by 65534
#   /root       a tmpfs owned by 65534
# A directory of the old /tmp or /root named in ZZ_ROAD_KEEP (e.g. the
# checkout and its build tree) is bound back into the new one, through a
# descriptor of the old one opened before it is covered.
# 65534 is the desktop user of the tests and, mapped, the root of the fake
# elevation's user namespace. Nothing here writes to the real file system.
set -euo pipefail

exec 8</root 9</tmp               # the old ones, for keep below

# keep <top> <fd>: binds the ZZ_ROAD_KEEP directories below <top> back.
keep() {
  local top=$1 fd=$2 dir rel
  for dir in ${ZZ_ROAD_KEEP:-}; do
    case "$dir" in
      "$top"/*) rel=${dir#"$top"/}
                mkdir -p "$top/$rel"
                # Not canonicalised: mount would resolve /proc/self/fd/N to
                # the covered path, i.e. the new tmpfs, and bind the empty
                # directory.
                mount --no-canonicalize --bind "/proc/self/fd/$fd/$rel" "$top/$rel" ;;
    esac
  done
}

mount -t tmpfs -o mode=1777 road-tmp /tmp
keep /tmp 9

base=/tmp/.road-mounts
mkdir -p "$base"
for name in usrbin etc; do
  mkdir -p "$base/$name/upper" "$base/$name/work"
  chown 65534:65534 "$base/$name/upper"
done
mount -t overlay road-usrbin \
  -o "lowerdir=/usr/bin,upperdir=$base/usrbin/upper,workdir=$base/usrbin/work" /usr/bin
mount -t overlay road-etc \
  -o "lowerdir=/etc,upperdir=$base/etc/upper,workdir=$base/etc/work" /etc
mkdir -p /etc/gdm3 /etc/gdm
chown 65534:65534 /etc/gdm3 /etc/gdm
mount -t tmpfs -o mode=0700,uid=65534,gid=65534 road-root /root
keep /root 8
exec 8<&- 9<&-
