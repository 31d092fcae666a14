# Sourced by the scripts that cover /tmp or /root with a fresh file system
# in a private mount namespace (road_mounts.sh, and the program runs of
# libs/qnSetup/tests/ProgramRunner.h), after opening the old folder on a
# descriptor and mounting the new one over it:
#   keep_dirs <top> <fd> <dir>...
# binds each <dir> that lies below <top> (the checkout, its build tree, a
# test's own folder) back into the new <top> from the old one, seen
# through descriptor <fd>. Fails when a bind fails.
keep_dirs() {
  local top=$1 fd=$2 dir rel
  shift 2
  for dir in "$@"; do
    case "$dir" in
      "$top"/*) rel=${dir#"$top"/}
                mkdir -p "$top/$rel" || return 1
                # Not canonicalised: mount would resolve /proc/self/fd/N to
                # the covered path, i.e. the new file system, and bind the
                # empty directory.
                mount --no-canonicalize --bind "/proc/self/fd/$fd/$rel" "$top/$rel" || return 1 ;;
    esac
  done
}
