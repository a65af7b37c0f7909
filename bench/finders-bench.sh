#!/usr/bin/env bash
# Runs the finder benchmarks: ghost-space collection with many processes (and lsof +L1 over the
# same processes for scale), then the Downloads content comparison against cmp.
# Usage: bench/finders-bench.sh [processes] [MiB]
set -euo pipefail
cd "$(dirname "$0")/.."
./build/bench/ghost-bench "${1:-500}"
./build/bench/downloads-compare-bench "${2:-1024}"
