#!/usr/bin/env bash
# Freeing 10,000 small files and one folder of 10,000 files: the model's Trash (freeing-bench)
# beside trash-put and gio trash on the same trees, each in a scratch home of its own, so the
# user's own Trash is never touched. Usage: bench/freeing-compare.sh [build folder] [count]
set -euo pipefail
build=${1:-build}
count=${2:-10000}

make_trees() {
  mkdir -p "$1/batch" "$1/folder"
  (cd "$1/batch" && seq 0 $((count - 1)) | sed 's/^/f/' | xargs touch)
  (cd "$1/folder" && seq 0 $((count - 1)) | sed 's/^/f/' | xargs touch)
}

compare() { # name, command that takes paths
  local name=$1
  shift
  local home
  home=$(mktemp -d /tmp/freeing-compare-XXXXXX)
  make_trees "$home"
  export HOME=$home XDG_DATA_HOME=$home/.local/share
  mkdir -p "$XDG_DATA_HOME"
  local start end
  start=$(date +%s.%N)
  if ! (cd "$home/batch" && ls | sed "s|^|$home/batch/|" | xargs "$@" >/dev/null 2>&1); then
    echo "$name: not usable here"
    rm -rf "$home"
    return
  fi
  end=$(date +%s.%N)
  echo "$name: $count files: $(awk "BEGIN{printf \"%d\", ($end - $start) * 1000}") ms"
  start=$(date +%s.%N)
  "$@" "$home/folder" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$name: one folder of $count files: $(awk "BEGIN{printf \"%d\", ($end - $start) * 1000}") ms"
  rm -rf "$home"
}

command -v trash-put >/dev/null && compare trash-put trash-put
command -v gio >/dev/null && compare "gio trash" gio trash
"$build/bench/freeing-bench" "$count"
