#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each one for
# a bounded time: first over its regression corpus (every input that once
# failed, run once), then over its seed corpus for SECONDS in all.
# New inputs go to build/fuzz/work/, failures to build/fuzz/artifacts/: copy a
# failing input into fuzz/regressions/TARGET/ once it is fixed.
#   scripts/fuzz.sh [SECONDS]     (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
targets=(numbers command_line eval_file figure_script output_paths)
build=build/fuzz

command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is not installed" >&2; exit 1; }
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRATIOLAB_FUZZ=ON -DRATIOLAB_BUILD_TESTS=OFF -DRATIOLAB_BUILD_BENCH=OFF \
  -DRATIOLAB_INSTALL=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target "${targets[@]/%/_fuzz}"

per_target=$(( seconds / ${#targets[@]} ))
[ "$per_target" -ge 1 ] || per_target=1
mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  program="$build/fuzz/${target}_fuzz"
  regressions=fuzz/regressions/$target
  if compgen -G "$regressions/*" >/dev/null; then
    echo "== $target: regression corpus"
    find "$regressions" -type f ! -name '.keep' -print0 |
      xargs -0 -r "$program" -close_fd_mask=3 >/dev/null 2>"$build/artifacts/$target-regressions.log" ||
      { cat "$build/artifacts/$target-regressions.log" >&2; exit 1; }
  fi
  echo "== $target: ${per_target}s"
  work="$build/work/$target"
  mkdir -p "$work"
  "$program" -max_total_time="$per_target" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 \
    -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 \
    "$work" "fuzz/corpus/$target" 2>"$build/artifacts/$target.log" ||
    { tail -40 "$build/artifacts/$target.log" >&2; exit 1; }
  grep -E "stat::number_of_executed_units|Done" "$build/artifacts/$target.log" | tail -1
done
