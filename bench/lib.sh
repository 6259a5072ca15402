# lib.sh: shared by the benchmark scripts (sourced from the project root).

# best_of_three COMMAND...: runs COMMAND three times, output discarded, and sets best to the
# shortest wall time in seconds.
best_of_three() {
  best=
  local t0 t1 t
  for _ in 1 2 3; do
    t0=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
}
