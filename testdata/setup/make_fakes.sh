#!/bin/bash
# Makes the fakes of the package road tests (run in the road sandbox,
# libs/qnSetup/tests/RoadSandbox.h, as the wizard's user):
#   OUTDIR/ziz-server.deb   Architecture all: /usr/bin/vuzozudor-x11 and
#                           /etc/ziz/quzservice
#   OUTDIR/ziz-viewer.deb   /usr/bin/quzviewer
#   OUTDIR/dpkg             a stand-in for /usr/bin/dpkg
# Each fake program appends to /tmp/road/records/<name>.log one line
# "<uid> <parent's name> <arguments...>" and, for the file after
# "-joincloud" or "-signInToken", a line "token <the file's content>".
# Exit codes come from /tmp/road/<name>.exit.<base name of the last
# argument>, else /tmp/road/<name>.exit (0 when both are missing). Output:
# each prints /tmp/road/<name>.out when it exists, with every "@FILE@"
# replaced by the base name of its last argument. Holding: while
# /tmp/road/<name>.hold exists, each records "<name> held <arguments>",
# waits until /tmp/road/<name>.release exists and records "<name> got
# SIGTERM" (SIGHUP, SIGINT) in its log when signalled meanwhile (then exits
# 128 + the signal). The fake dpkg unpacks "-i <file>" with dpkg-deb
# --fsys-tarfile and tar without owners (dpkg-deb -x fails on ownership in
# a user namespace), then copies the files into /. When
# /tmp/road/dpkg.after exists, dpkg records "dpkg sigpipe <default|ignored>"
# before holding, and after the hold writes that file's lines on its output
# one by one as dpkg does while it configures (SIGPIPE as it found it: a
# line written into a closed output ends it), recording "dpkg wrote <line>"
# after each, and at its end "dpkg ended <exit code> <epoch ms> parent
# <alive|gone>" (its parent, the process that started it).
set -euo pipefail
out=${1:?usage: make_fakes.sh OUTDIR}
mkdir -p "$out"

record_lib='rec() {
  local name=$1; shift
  mkdir -p /tmp/road/records
  echo "$(id -u) $(cat /proc/$PPID/comm 2>/dev/null) $*" >> /tmp/road/records/$name.log
  local prev=""
  for a in "$@"; do
    if [ "$prev" = "-joincloud" ] || [ "$prev" = "-signInToken" ]; then
      echo "token $(cat "$a")" >> /tmp/road/records/$name.log
    fi
    prev=$a
  done
}
code() {
  local last=${!#}
  cat "/tmp/road/$1.exit.${last##*/}" 2>/dev/null || cat /tmp/road/$1.exit 2>/dev/null || echo 0
}
say() {
  local name=$1; shift
  local last=${!#}
  if [ -f /tmp/road/$name.out ]; then
    sed "s|@FILE@|${last##*/}|g" /tmp/road/$name.out
  fi
}
catch_signals() {
  local name=$1
  trap "echo \"$name got SIGTERM\" >> /tmp/road/records/$name.log; exit 143" TERM
  trap "echo \"$name got SIGHUP\" >> /tmp/road/records/$name.log; exit 129" HUP
  trap "echo \"$name got SIGINT\" >> /tmp/road/records/$name.log; exit 130" INT
}
hold() {
  local name=$1; shift
  [ -e /tmp/road/$name.hold ] || return 0
  catch_signals $name
  echo "$name held $*" >> /tmp/road/records/$name.log
  while [ ! -e /tmp/road/$name.release ]; do sleep 0.05; done
  trap - TERM HUP INT
}'

make_prog() {  # path name
  { echo '#!/bin/bash'; echo "$record_lib"; echo "rec $2 \"\$@\""; echo "say $2 \"\$@\""
    echo "hold $2 \"\$@\""; echo "exit \$(code $2 \"\$@\")"; } > "$1"
  chmod 755 "$1"
}

build() {  # package name, then path:fake-name pairs
  local pkg=$1; shift
  local root
  root=$(mktemp -d)
  chmod 755 "$root"
  mkdir -p "$root/DEBIAN"
  printf 'Package: %s\nVersion: 1.0\nArchitecture: all\nMaintainer: Test <test@example.invalid>\nDescription: road test package\n' \
    "$pkg" > "$root/DEBIAN/control"
  for pair in "$@"; do
    local path=${pair%%:*} name=${pair##*:}
    mkdir -p "$root$(dirname "$path")"
    make_prog "$root$path" "$name"
  done
  dpkg-deb --root-owner-group --build "$root" "$out/$pkg.deb" > /dev/null
  rm -rf "$root"
}

build ziz-server /usr/bin/vuzozudor-x11:vuzozudor-x11 /etc/ziz/quzservice:quzservice
build ziz-viewer /usr/bin/quzviewer:quzviewer

{ echo '#!/bin/bash'; echo "$record_lib"; cat <<'DPKG'
rec dpkg "$@"
say dpkg "$@"
after=/tmp/road/dpkg.after
if [ -f $after ]; then
  # Bit 13 of the ignored signals: SIGPIPE.
  ign=$(sed -n 's/^SigIgn:\t//p' /proc/$$/status)
  if (( (16#$ign >> 12) & 1 )); then pipe=ignored; else pipe=default; fi
  echo "dpkg sigpipe $pipe" >> /tmp/road/records/dpkg.log
fi
hold dpkg "$@"
if [ "$1" = "-i" ] && [ -n "${2:-}" ]; then
  # Unpacked beside, then copied in: tar would try to change the mode of
  # "/" itself, which the namespace's root may not.
  stage=$(mktemp -d)
  dpkg-deb --fsys-tarfile "$2" | tar -x --no-same-owner --no-overwrite-dir -C "$stage" || exit 1
  cp -r "$stage/." / || exit 1
  rm -rf "$stage"
fi
rc=$(code dpkg "$@")
if [ -f $after ]; then
  catch_signals dpkg
  while IFS= read -r line; do
    echo "$line"
    echo "dpkg wrote $line" >> /tmp/road/records/dpkg.log
  done < $after
  if kill -0 $PPID 2>/dev/null; then parent=alive; else parent=gone; fi
  echo "dpkg ended $rc $(date +%s%3N) parent $parent" >> /tmp/road/records/dpkg.log
fi
exit $rc
DPKG
} > "$out/dpkg"
chmod 755 "$out/dpkg"
