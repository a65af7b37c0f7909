# Sourced by the bench scripts that time rounds of their own side and of peers.

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# With BUSY=1, keeps the machine busy while they run, as a loaded desktop is: a spinning process
# on half the cores, and BUSY_MB of memory held (by default a third of it), so that the page
# cache is short. The processes' ids go into the array `helpers`, which the script's clean-up
# ends.
keepBusy() {
  [ "${BUSY:-0}" = 1 ] || return 0
  local megabytes=${BUSY_MB:-$(($(awk '/MemTotal/ { print $2 }' /proc/meminfo) / 3072))}
  for _ in $(seq $(($(nproc) / 2))); do
    sh -c 'while :; do :; done' &
    helpers+=($!)
  done
  python3 -c "import time; b = bytearray($megabytes << 20); b[::4096] = b'x' * len(b[::4096]); time.sleep(86400)" &
  helpers+=($!)
  echo "busy: $((${#helpers[@]} - 1)) spinning processes, $megabytes MB held"
}
