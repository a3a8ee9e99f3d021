#!/usr/bin/env bash
# Runs `ratiolab front separated` under mpirun and checks it against one
# process with one worker: the same bytes in every format, the same progress
# values, and the same error line, exit status and absent output when a value
# fails or a rank stops.
#   check_front.sh PROGRAM MPIRUN same-bytes|failure|dead-rank
set -euo pipefail

program=$1
mpirun=$2
case=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
# Shared memory between the ranks of this machine; no network interface is probed.
export OMPI_MCA_btl=self,vader
front=(front separated --k 1 --from 1 --to 1.2 --step 0.05)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

on_ranks() {  # RANKS ARGS...: the program on RANKS ranks, bounded in time
  local ranks=$1
  shift
  timeout 120 "$mpirun" --allow-run-as-root --oversubscribe -np "$ranks" "$program" "$@"
}

# A progress line without its count and times: "R=... consistency=...".
progress_values() {
  sed -E 's/^separated [0-9]+\/[0-9]+: (.*) \(elapsed .*$/\1/' "$1" | sort
}

# The error lines, without the launcher's own report.
error_lines() {
  grep '^ratiolab' "$1" || true
}

case $case in
  same-bytes)
    have_gnuplot=false
    command -v gnuplot > /dev/null && have_gnuplot=true
    figure() { $have_gnuplot && echo "--plot $1.svg" || true; }
    for format in dat csv json; do
      # shellcheck disable=SC2046
      "$program" "${front[@]}" --jobs 1 --format "$format" -o "one.$format" \
        $(figure "one.$format") 2> one.err
      for ranks in 2 3; do
        for jobs in 1 2; do
          run="np$ranks-j$jobs.$format"
          # shellcheck disable=SC2046
          on_ranks "$ranks" "${front[@]}" --jobs "$jobs" --format "$format" -o "$run" \
            $(figure "$run") 2> "$run.err" || fail "$run: exit status $?"
          cmp "one.$format" "$run" || fail "$run differs from one process"
          if $have_gnuplot; then
            cmp "one.$format.svg" "$run.svg" || fail "$run: the figure differs"
          fi
          # Every value once, counted 1..N on the first rank only.
          diff <(progress_values one.err) <(progress_values "$run.err") ||
            fail "$run: progress values differ"
          diff <(sed -E 's/:.*//' one.err) <(sed -E 's/:.*//' "$run.err") ||
            fail "$run: progress counts differ"
        done
      done
    done
    # Standard output is written by the first rank alone.
    "$program" "${front[@]}" --jobs 1 -q > one.out
    on_ranks 3 "${front[@]}" --jobs 1 -q > np3.out 2> np3.err || fail "stdout: exit status $?"
    cmp one.out np3.out || fail "standard output differs from one process"
    [ ! -s np3.err ] || fail "standard error not empty: $(cat np3.err)"
    ;;

  failure)
    # A value failing on whichever rank computes it: the first rank writes its
    # error line once, every rank ends with exit status 1, and no file is left.
    for index in 0 2 3; do
      status=0
      mkdir out
      RATIOLAB_TEST_FAIL_INDEX=$index on_ranks 3 "${front[@]}" --jobs 1 -q -o out/front.dat \
        2> fail.err || status=$?
      [ "$status" -eq 1 ] || fail "failing value $index: exit status $status, not 1"
      [ "$(error_lines fail.err)" = "ratiolab front: test failure injected at value $index" ] ||
        fail "failing value $index: error lines: $(cat fail.err)"
      [ -z "$(ls out)" ] || fail "failing value $index left files: $(ls out)"
      rmdir out
    done
    # A refusal on one rank alone (its own command line here; on a cluster, a
    # path its node cannot write) stops the others, which were ready to compute.
    "$program" "${front[@]}" --precision 9 -o out.dat 2> alone.err && fail "refusal accepted"
    for order in first last; do
      status=0
      if [ $order = first ]; then
        timeout 120 "$mpirun" --oversubscribe -np 1 "$program" "${front[@]}" --precision 9 -o out.dat \
          : -np 2 "$program" "${front[@]}" -o out.dat 2> refused.err || status=$?
      else
        timeout 120 "$mpirun" --oversubscribe -np 2 "$program" "${front[@]}" -o out.dat \
          : -np 1 "$program" "${front[@]}" --precision 9 -o out.dat 2> refused.err || status=$?
      fi
      [ "$status" -eq 2 ] || fail "refusal on the $order rank: exit status $status, not 2"
      [ "$(error_lines refused.err)" = "$(cat alone.err)" ] ||
        fail "refusal on the $order rank: error lines: $(cat refused.err)"
      [ ! -e out.dat ] || fail "refusal on the $order rank wrote out.dat"
    done
    ;;

  dead-rank)
    # A rank killed while the values are handed out ends the run, never hangs.
    for rank in 1 2; do
      status=0
      RATIOLAB_TEST_KILL_RANK=$rank on_ranks 3 "${front[@]}" --jobs 1 -q -o out.dat \
        2> dead.err || status=$?
      [ "$status" -ne 0 ] && [ "$status" -ne 124 ] ||
        fail "killed rank $rank: exit status $status"
      # mpirun names the dead rank, or the abort that followed it, depending
      # on which it noticed first.
      grep -qiE "signal 9|rank $rank|abort" dead.err || fail "killed rank $rank: $(cat dead.err)"
      [ ! -e out.dat ] || fail "killed rank $rank: out.dat written"
    done
    ;;

  *)
    fail "unknown case $case"
    ;;
esac
echo "ok: $case"
