#!/usr/bin/env bash
# Runs ratiolab-mpi under mpirun and checks it against the ordinary program,
# one process with one worker: the same bytes in every format, the same
# progress values; one output and one error line for the commands that run on
# the first rank alone; a refusal when the ranks were not given the same
# command; and the same error line, exit status and absent output when a value
# fails or a rank stops.
#   check_front.sh RATIOLAB RATIOLAB_MPI RATIOLAB_MPI_FAULTS MPIRUN \
#       same-bytes|one-command|failure|dead-rank
set -euo pipefail

program=$1
mpi_program=$2
faulty=$3
mpirun=$4
case=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
# Shared memory between the ranks of this machine; no network interface is probed.
export OMPI_MCA_btl=self,vader
# R = e (from 1) is a value no strategy keeps within its bound: marked failed
# in the data, which is written, and the run ends with status 1.
front=(front separated --k 1 --from 1 --to 1.2 --step 0.05)
failed_line="ratiolab front: separated: no parameters tried gave a strategy within the bound at 1 of 4 values (log_R = 1): they are marked failed in the data"
# The proven bounds on coarse cells: a value in milliseconds.
coarse=(--cell 0.2 --fine-below 3 --fine-above 1 --growth 1.2 --widest 0.8 --below 15 --above 5)
bounds=(bound --from 3 --to 5 --step 1 --no-families "${coarse[@]}")
# Once with the families beside the bound (their searches are the slow part).
with_families=(bound --r 4 --k 1 "${coarse[@]}")
lp_front=(front lp-bound --from 1.1 --to 1.4 --step 0.1 "${coarse[@]}")

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

on_ranks() {  # RANKS ARGS...: ratiolab-mpi on RANKS ranks, bounded in time
  local ranks=$1
  shift
  timeout 120 "$mpirun" --oversubscribe -np "$ranks" "$mpi_program" "$@"
}

# The progress lines, without the launcher's report.
progress_lines() {
  grep -E '^separated [0-9]+/[0-9]+: ' "$1" || true
}

# A progress line without its count and times: "R=... consistency=...".
progress_values() {
  progress_lines "$1" | sed -E 's/^separated [0-9]+\/[0-9]+: (.*) \(elapsed .*$/\1/' | sort
}

# The error lines, without the launcher's own report.
error_lines() {
  grep '^ratiolab' "$1" || true
}

# The status, standard output and error lines of a command run on 3 ranks
# are those of the ordinary program.
same_as_alone() {  # ARGS...
  local status=0 mpi_status=0
  "$program" "$@" > alone.out 2> alone.err || status=$?
  on_ranks 3 "$@" > ranks.out 2> ranks.err || mpi_status=$?
  [ "$mpi_status" -eq "$status" ] || fail "$*: exit status $mpi_status, alone $status"
  cmp alone.out ranks.out || fail "$*: standard output differs from one process"
  [ "$(error_lines ranks.err)" = "$(cat alone.err)" ] ||
    fail "$*: error lines: $(cat ranks.err), alone: $(cat alone.err)"
}

case $case in
  same-bytes)
    have_gnuplot=false
    command -v gnuplot > /dev/null && have_gnuplot=true
    figure() { $have_gnuplot && echo "--plot $1.svg" || true; }
    for format in dat csv json; do
      status=0
      # shellcheck disable=SC2046
      "$program" "${front[@]}" --jobs 1 --format "$format" -o "one.$format" \
        $(figure "one.$format") 2> one.err || status=$?
      [ "$status" -eq 1 ] || fail "one process: exit status $status, not 1 (a failed value)"
      for ranks in 2 3; do
        for jobs in 1 2; do
          run="np$ranks-j$jobs.$format"
          status=0
          # shellcheck disable=SC2046
          on_ranks "$ranks" "${front[@]}" --jobs "$jobs" --format "$format" -o "$run" \
            $(figure "$run") 2> "$run.err" || status=$?
          [ "$status" -eq 1 ] || fail "$run: exit status $status, not 1 (a failed value)"
          [ "$(error_lines "$run.err")" = "$failed_line" ] ||
            fail "$run: error lines: $(cat "$run.err")"
          cmp "one.$format" "$run" || fail "$run differs from one process"
          if $have_gnuplot; then
            cmp "one.$format.svg" "$run.svg" || fail "$run: the figure differs"
          fi
          # Every value once, counted 1..N on the first rank only.
          diff <(progress_values one.err) <(progress_values "$run.err") ||
            fail "$run: progress values differ"
          diff <(progress_lines one.err | sed -E 's/:.*//') \
            <(progress_lines "$run.err" | sed -E 's/:.*//') ||
            fail "$run: progress counts differ"
        done
      done
    done
    # The checks of --verify are made where each value is computed, on any
    # rank: the bytes of one process still (from above R = e, where there is
    # no strategy to check).
    checked=(front separated --k 1 --from 1.05 --to 1.25 --step 0.05 --verify -q --format csv)
    "$program" "${checked[@]}" --jobs 1 -o verify-one.csv
    on_ranks 3 "${checked[@]}" --jobs 2 -o verify-np3.csv ||
      fail "--verify on 3 ranks: exit status $?"
    cmp verify-one.csv verify-np3.csv || fail "--verify on 3 ranks differs from one process"
    # The bounds and the lp-bound front are shared the same way.
    for command in bounds lp_front; do
      declare -n args=$command
      for format in dat csv json; do
        "$program" "${args[@]}" --jobs 1 -q --format "$format" -o "$command-one.$format"
        for ranks in 2 3; do
          run="$command-np$ranks.$format"
          on_ranks "$ranks" "${args[@]}" --jobs 1 -q --format "$format" -o "$run" ||
            fail "$run: exit status $?"
          cmp "$command-one.$format" "$run" || fail "$run differs from one process"
        done
      done
      unset -n args
    done
    "$program" "${with_families[@]}" --jobs 1 -q --format csv -o families-one.csv
    on_ranks 2 "${with_families[@]}" --jobs 1 -q --format csv -o families-np2.csv ||
      fail "the families beside the bound on 2 ranks: exit status $?"
    cmp families-one.csv families-np2.csv || fail "the families beside the bound differ on 2 ranks"
    # Standard output is written by the first rank alone, and the line of
    # the failed value once.
    same_as_alone "${front[@]}" --jobs 1 -q
    [ "$(error_lines ranks.err)" = "$failed_line" ] || fail "standard error: $(cat ranks.err)"
    # The optimized family shares its values the same way (a program built
    # without Arb refuses it the same way too).
    same_as_alone front optimized --bids 4 --starts 1 --from 1.2 --to 1.5 --step 0.1 \
      --jobs 2 -q --format csv
    ;;

  one-command)
    # The commands that share nothing run on the first rank alone: one
    # output, one error line.
    "$program" build smooth --r 4 > strategy.txt
    same_as_alone calc ytop 3
    same_as_alone eval strategy.txt --at 2
    same_as_alone build smooth --r 4
    same_as_alone optimize --r 4 --bids 3 --starts 1 -q
    same_as_alone 3
    same_as_alone calc ybot 1
    same_as_alone eval missing.txt
    same_as_alone --help
    # The front runs on every rank: its help is still written once.
    same_as_alone front --help
    # Ranks given other arguments, or another command, are refused together
    # before any work: no rows mixed, no rank left waiting.
    for other in "${front[*]} --k 2" "calc ytop 3"; do
      status=0
      # shellcheck disable=SC2086
      timeout 120 "$mpirun" --oversubscribe -np 2 "$mpi_program" "${front[@]}" -o out.dat \
        : -np 1 "$mpi_program" $other -o out.dat 2> mixed.err || status=$?
      [ "$status" -eq 2 ] || fail "ranks running \"$other\": exit status $status, not 2"
      [ "$(error_lines mixed.err)" = "ratiolab: rank 2 was started with other arguments than rank 0: every rank must run the same command" ] ||
        fail "ranks running \"$other\": error lines: $(cat mixed.err)"
      [ ! -e out.dat ] || fail "ranks running \"$other\" wrote out.dat"
    done
    # The ordinary program neither links nor loads MPI ...
    if ldd "$program" | grep -i 'libmpi'; then fail "ratiolab links MPI"; fi
    # ... and does not share: started on several ranks, each would run the
    # whole command, and it refuses.
    status=0
    timeout 120 "$mpirun" --oversubscribe -np 2 "$program" "${front[@]}" -o out.dat \
      2> ordinary.err || status=$?
    [ "$status" -eq 2 ] || fail "ratiolab on 2 ranks: exit status $status, not 2"
    [ "$(error_lines ordinary.err | wc -l)" -eq 1 ] && grep -q 'ratiolab-mpi' ordinary.err ||
      fail "ratiolab on 2 ranks: error lines: $(cat ordinary.err)"
    [ ! -e out.dat ] || fail "ratiolab on 2 ranks wrote out.dat"
    ;;

  failure)
    # A value failing on whichever rank computes it: the first rank writes its
    # error line once, every rank ends with exit status 1, and no file is left.
    for index in 0 2 3; do
      status=0
      mkdir out
      RATIOLAB_TEST_FAIL_INDEX=$index timeout 120 "$mpirun" --oversubscribe -np 3 "$faulty" \
        "${front[@]}" --jobs 1 -q -o out/front.dat 2> fail.err || status=$?
      [ "$status" -eq 1 ] || fail "failing value $index: exit status $status, not 1"
      [ "$(error_lines fail.err)" = "ratiolab front: test failure injected at value $index" ] ||
        fail "failing value $index: error lines: $(cat fail.err)"
      [ -z "$(ls out)" ] || fail "failing value $index left files: $(ls out)"
      rmdir out
    done
    # A refusal on one rank alone (an output path that only its machine
    # cannot write: here its working directory holds a file "out") stops the
    # others, which were ready to compute.
    mkdir bad good
    touch bad/out
    (cd bad && "$program" "${front[@]}" -o out/front.dat 2> ../alone.err) && fail "refusal accepted"
    for order in first last; do
      status=0
      if [ $order = first ]; then
        timeout 120 "$mpirun" --oversubscribe -np 1 -wdir "$work/bad" "$mpi_program" "${front[@]}" \
          -o out/front.dat : -np 2 -wdir "$work/good" "$mpi_program" "${front[@]}" -o out/front.dat \
          2> refused.err || status=$?
      else
        timeout 120 "$mpirun" --oversubscribe -np 2 -wdir "$work/good" "$mpi_program" "${front[@]}" \
          -o out/front.dat : -np 1 -wdir "$work/bad" "$mpi_program" "${front[@]}" -o out/front.dat \
          2> refused.err || status=$?
      fi
      [ "$status" -eq 2 ] || fail "refusal on the $order rank: exit status $status, not 2"
      [ "$(error_lines refused.err)" = "$(cat alone.err)" ] ||
        fail "refusal on the $order rank: error lines: $(cat refused.err)"
      [ ! -e good/out ] || fail "refusal on the $order rank wrote good/out"
    done
    ;;

  dead-rank)
    # A rank killed while the values are shared ends the run, never hangs.
    for rank in 1 2; do
      status=0
      RATIOLAB_TEST_KILL_RANK=$rank timeout 120 "$mpirun" --oversubscribe -np 3 "$faulty" \
        "${front[@]}" --jobs 1 -q -o out.dat 2> dead.err || status=$?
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
