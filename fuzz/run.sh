#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a while on corpora seeded from the samples.
# usage: fuzz/run.sh [seconds per target, default 60]
# Fails on the first finding. The input that shows it is left in build/fuzz/findings/ and
# copied to tests/data/crashers/ as TARGET-KIND-HASH, where ctest replays it through the same
# target (test crashers.TARGET) from then on: commit it with the fix. An input found some other
# way is added the same way, by a file named TARGET-SOMETHING in that directory, holding what
# the target's entry takes (for convert: the options byte, then the AVI file).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
corpus=build/fuzz/corpus
findings=build/fuzz/findings
crashers=tests/data/crashers
mkdir -p "$corpus" "$findings"
python3 fuzz/make_seeds.py "$corpus/seeds"

for target in walk msvc rle delta convert; do
  case $target in
    walk) max_len=16384 ;;
    msvc) max_len=40000 ;;
    rle) max_len=16002 ;;
    delta) max_len=51203 ;;
    convert) max_len=262144 ;;
  esac
  mkdir -p "$corpus/$target"
  echo "== $target: $seconds s"
  # libFuzzer exits non-zero on a crash, a leak, a time-out or running out of memory, and
  # leaves the input in $findings; slow units (a movie may declare billions of frames, which
  # are all written) are only reported.
  status=0
  build/fuzz/fuzz/${target}_fuzz "$corpus/$target" "$corpus/seeds/$target" \
    -max_total_time="$seconds" -max_len="$max_len" -timeout=60 -rss_limit_mb=4096 \
    -artifact_prefix="$findings/$target-" -print_final_stats=1 >"$findings/$target.log" 2>&1 ||
    status=$?
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|SUMMARY|.*Test unit written)' \
    "$findings/$target.log" || true
  if [ "$status" -ne 0 ]; then
    for found in "$findings/$target"-{crash,leak,timeout,oom}-*; do
      if [ -e "$found" ]; then
        cp "$found" "$crashers/"
        echo "kept as $crashers/${found##*/}"
      fi
    done
    echo "fuzzing $target failed (exit $status); see $findings/$target.log"
    exit 1
  fi
done
