# Sourced by the bench scripts that run as root on fresh loop volumes, with $work their scratch
# folder: `volume NAME TYPE SIZE` makes a sparse image of SIZE, XFS with reflink or btrfs, and
# mounts it at $work/NAME; `unvolume NAME` unmounts it (its loop device goes with it) and removes
# its image; `unmountVolumes`, in the script's cleanup, unmounts what is still mounted.

mounts=()

volume() {
  truncate -s "$3" "$work/$1.img"
  case $2 in
  xfs) mkfs.xfs -q -f -m reflink=1 "$work/$1.img" ;;
  btrfs) mkfs.btrfs -q -f "$work/$1.img" >/dev/null 2>&1 ;;
  esac
  mkdir -p "$work/$1"
  mount -o loop "$work/$1.img" "$work/$1"
  mounts+=("$work/$1")
}

unvolume() {
  umount "$work/$1"
  local left=() m
  for m in "${mounts[@]}"; do [ "$m" = "$work/$1" ] || left+=("$m"); done
  mounts=("${left[@]}")
  rm -f "$work/$1.img"
}

unmountVolumes() {
  local m
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true; done
}
