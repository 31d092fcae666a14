#!/bin/bash
# Builds the road sandbox inside a private mount namespace (run as root by
# the road fixture, libs/qnSetup/tests/RoadSandbox.h, after
# "unshare -m --propagation private"):
#   /tmp        a fresh tmpfs (per-user sockets and /tmp/.ziz-* stay in the
#               test); a directory of the old /tmp named in ZZ_ROAD_KEEP
#               (e.g. a checkout under /tmp) is bound back into it first
#   /usr/bin    overlay on the real one, upper directory owned by 65534
#   /etc        overlay on the real one, upper directory owned by 65534,
#               with /etc/gdm3 and /etc/gdm owned by 65534
#   /root       a tmpfs owned by 65534
# 65534 is the desktop user of the tests and, mapped, the root of the fake
# elevation's user namespace. Nothing here writes to the real file system.
set -euo pipefail

exec 9</tmp                       # the old /tmp, for the bind mounts below
mount -t tmpfs -o mode=1777 road-tmp /tmp
for keep in ${ZZ_ROAD_KEEP:-}; do
  case "$keep" in
    /tmp/*) rel=${keep#/tmp/}
            mkdir -p "/tmp/$rel"
            # Not canonicalised: mount would resolve /proc/self/fd/9 to
            # "/tmp", i.e. the new tmpfs, and bind the empty directory.
            mount --no-canonicalize --bind "/proc/self/fd/9/$rel" "/tmp/$rel" ;;
  esac
done
exec 9<&-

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
