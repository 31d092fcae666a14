#!/bin/bash
# Builds the road sandbox inside a private mount namespace (run as root by
# the road fixture, libs/qnSetup/tests/RoadSandbox.h, after
# "unshare -m --propagation private"):
#   /tmp        a fresh tmpfs (per-user sockets and /tmp/.ziz-* stay in the
#               test)
#   /usr/bin    overlay on the real one, upper directory owned by the
#               desktop user
#   /etc        overlay on the real one, upper directory owned by the
#               desktop user, with /etc/gdm3 and /etc/gdm owned by it
#   /root       a tmpfs owned by the desktop user
# The desktop user is ZZ_ROAD_UID:ZZ_ROAD_GID (65534:65534 when unset).
# With ZZ_ROAD_NSS, the path of a name-service module libnss_<name>.so.2,
# the account and group lookups of every process in the sandbox ask that
# module after the files: it is copied to /tmp/.road-mounts/nss, which the
# loader's cache (rebuilt in the sandbox's /etc) names, and nsswitch.conf
# names it for passwd and group.
# A directory of the old /tmp or /root named in ZZ_ROAD_KEEP (e.g. the
# checkout and its build tree) is bound back into the new one, through a
# descriptor of the old one opened before it is covered.
# The desktop user is, mapped, the root of the fake elevation's user
# namespace. Nothing here writes to the real file system.
set -euo pipefail

uid=${ZZ_ROAD_UID:-65534} gid=${ZZ_ROAD_GID:-65534}

exec 8</root 9</tmp               # the old ones, for keep below

# keep <top> <fd>: binds the ZZ_ROAD_KEEP directories below <top> back.
. "$(dirname "$0")/keep_dirs.sh"
keep() {
  # shellcheck disable=SC2086 # the list is split on blanks
  keep_dirs "$1" "$2" ${ZZ_ROAD_KEEP:-}
}

mount -t tmpfs -o mode=1777 road-tmp /tmp
keep /tmp 9

base=/tmp/.road-mounts
mkdir -p "$base"
for name in usrbin etc; do
  mkdir -p "$base/$name/upper" "$base/$name/work"
  chown "$uid:$gid" "$base/$name/upper"
done
mount -t overlay road-usrbin \
  -o "lowerdir=/usr/bin,upperdir=$base/usrbin/upper,workdir=$base/usrbin/work" /usr/bin
mount -t overlay road-etc \
  -o "lowerdir=/etc,upperdir=$base/etc/upper,workdir=$base/etc/work" /etc
mkdir -p /etc/gdm3 /etc/gdm
chown "$uid:$gid" /etc/gdm3 /etc/gdm
mount -t tmpfs -o "mode=0700,uid=$uid,gid=$gid" road-root /root
keep /root 8
exec 8<&- 9<&-

if [ -n "${ZZ_ROAD_NSS:-}" ]; then
  module=$(basename "$ZZ_ROAD_NSS")
  service=${module#libnss_}
  service=${service%.so.2}
  mkdir -p -m 0755 "$base/nss"
  install -m 0755 "$ZZ_ROAD_NSS" "$base/nss/$module"
  echo "$base/nss" > /etc/ld.so.conf.d/zz-road-nss.conf
  # The loader's cache in the sandbox's /etc, and no links made in the
  # library folders (-X); ldconfig writes its auxiliary cache below
  # /var/cache whatever it is told, here on a tmpfs of a namespace of its
  # own.
  unshare -m --propagation private \
    sh -c 'mount -t tmpfs road-ldcache /var/cache && exec ldconfig -X'
  sed -i -E "s/^(passwd|group):.*/\1: files $service/" /etc/nsswitch.conf
fi
