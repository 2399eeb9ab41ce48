#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ (clang's libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz and runs them.
#
#   scripts/fuzz.sh [--seconds N] [--jobs J] [TARGET...]   fuzz each target for N seconds
#   scripts/fuzz.sh --smoke [--jobs J] [TARGET...]         CI: seeds, then 5 seconds each
#
# TARGET is a name of fuzz/ (bmp_reader, spin_edit_text, icon_header, icon_reader,
# metafile_layout, emf_reader, wmf_reader, and the photo readers png_reader, jpeg_reader,
# webp_reader, tiff_reader, gif_reader, heif_reader); none means all. --jobs J runs J fuzzing processes at once: with J at least
# the number of targets, every target runs at the same time with J shared out among them
# (the processes of one target share its corpus); with fewer, J targets at a time. A long run keeps its corpus in build/fuzz/corpus/<target>,
# so the next run starts where it stopped; a smoke run starts afresh from the seeds each time.
# Prints, per target, executions, executions a second, coverage and any finding, and exits
# non-zero when a target found something. CROSSFADE_FUZZ_BUILD=<folder> builds and runs in
# another folder than build/fuzz. See fuzz/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }

seconds=""
jobs=1
smoke=0
targets=()
while (($#)); do
  case "$1" in
    --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
    --seconds=*) seconds=${1#*=}; shift ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
    --jobs=*) jobs=${1#*=}; shift ;;
    --smoke) smoke=1; shift ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[[ -n "$seconds" ]] || seconds=$((smoke ? 5 : 60))
[[ "$seconds" =~ ^[0-9]+$ && "$seconds" -gt 0 ]] || { echo "fuzz.sh: --seconds must be a positive number" >&2; exit 2; }
[[ "$jobs" =~ ^[0-9]+$ && "$jobs" -gt 0 ]] || { echo "fuzz.sh: --jobs must be a positive number" >&2; exit 2; }

known=()
for source in fuzz/*_fuzzer.cpp; do
  name=${source#fuzz/}
  known+=("${name%_fuzzer.cpp}")
done
((${#targets[@]})) || targets=("${known[@]}")
for target in "${targets[@]}"; do
  [[ " ${known[*]} " == *" $target "* ]] || { echo "fuzz.sh: no target '$target' (known: ${known[*]})" >&2; exit 2; }
done

scripts/install-deps.sh

build=${CROSSFADE_FUZZ_BUILD:-build/fuzz}  # another folder for a second, separate build
echo "== fuzz.sh: configure and build $build (clang, libFuzzer, ASan, UBSan)"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -C fuzz/fuzz-build.cmake >/dev/null
fi
cmake --build "$build" --target "${targets[@]/%/_fuzzer}"

bmpsuite=${CROSSFADE_BMPSUITE_DIR:-$root/../shared/bmpsuite}

# Seeds a target starts from: its own (fuzz/corpus/<target>/), plus the files of the wider
# world it reads (the public BMP corpus; the sample icon and metafiles), plus the regression
# files of the tests, so a fixed finding stays fixed.
copy_seeds() {
  local target=$1 corpus=$2
  mkdir -p "$corpus"
  if [[ -d "fuzz/corpus/$target" ]]; then
    cp -f fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  fi
  local file
  case "$target" in
    bmp_reader)
      if [[ -d "$bmpsuite" ]]; then
        for file in "$bmpsuite"/{g,q,b}/*.bmp; do
          local folder=${file%/*}
          cp -f "$file" "$corpus/suite-${folder##*/}-${file##*/}"
        done
      else
        echo "fuzz.sh: warning: no BMP corpus at $bmpsuite (set CROSSFADE_BMPSUITE_DIR)" >&2
      fi
      for file in tests/platform/data/*.bmp; do
        [[ -f "$file" ]] && cp -f "$file" "$corpus/${file//\//-}"
      done
      ;;
    spin_edit_text | icon_reader | icon_header | emf_reader | wmf_reader | metafile_layout)
      # The header targets read what the reader targets read: their seeds too.
      local extensions seeds
      case "$target" in
        spin_edit_text) extensions=(txt) seeds=() ;;
        icon_reader) extensions=(ico) seeds=() ;;
        icon_header) extensions=(ico) seeds=(icon_reader) ;;
        emf_reader) extensions=(emf) seeds=() ;;
        wmf_reader) extensions=(wmf) seeds=() ;;
        metafile_layout) extensions=(emf wmf) seeds=(emf_reader wmf_reader) ;;
      esac
      local seed extension
      for seed in "${seeds[@]}"; do
        cp -f fuzz/corpus/"$seed"/* "$corpus"/ 2>/dev/null || true
      done
      for extension in "${extensions[@]}"; do
        for file in samples/*."$extension" tests/*/data/*."$extension"; do
          [[ -f "$file" ]] && cp -f "$file" "$corpus/${file//\//-}"
        done
      done
      ;;
  esac
  return 0
}

# The libFuzzer flags of fuzz/<target>.flags, one a line; a relative -dict= is in fuzz/.
target_flags() {
  local line
  [[ -f "fuzz/$1.flags" ]] || return 0
  while IFS= read -r line || [[ -n "$line" ]]; do
    [[ -z "${line// /}" || "$line" == \#* ]] && continue
    if [[ "$line" == -dict=* && "${line#-dict=}" != /* ]]; then
      line="-dict=$root/fuzz/${line#-dict=}"
    fi
    printf '%s\n' "$line"
  done <"fuzz/$1.flags"
}

# Processes a target gets: J shared out, at least one each.
count=${#targets[@]}
declare -A workers corpus_of log_dir artifacts_of
index=0
for target in "${targets[@]}"; do
  if ((jobs >= count)); then
    workers[$target]=$((jobs / count + (index < jobs % count ? 1 : 0)))
  else
    workers[$target]=1
  fi
  index=$((index + 1))
done

run_root=$build
((smoke)) && run_root=$build/smoke
for target in "${targets[@]}"; do
  corpus_of[$target]=$run_root/corpus/$target
  log_dir[$target]=$run_root/logs/$target
  artifacts_of[$target]=$run_root/artifacts/$target
  if ((smoke)); then
    rm -rf "${corpus_of[$target]}"
  fi
  copy_seeds "$target" "${corpus_of[$target]}"
  rm -rf "${log_dir[$target]}"
  mkdir -p "${log_dir[$target]}" "${artifacts_of[$target]}"
done

export QT_QPA_PLATFORM=offscreen  # the Qt readers need a QGuiApplication, never a display
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
started=$(mktemp)
trap 'rm -f "$started"' EXIT

# One queue of (target, worker) runs, at most J at a time.
queue=()
for target in "${targets[@]}"; do
  for ((worker = 1; worker <= workers[$target]; worker++)); do
    queue+=("$target:$worker")
  done
done

declare -A pid_of_run status_of_run
running=()
stop_all() {
  local pid
  for pid in "${running[@]}"; do kill "$pid" 2>/dev/null || true; done
  exit 130
}
trap stop_all INT TERM

# A smoke run's first process goes over every seed first, with nothing passed over for its
# cost (CROSSFADE_FUZZ_FULL_SIZE=1, see fuzz/README.md), then fuzzes like the others.
launch() {
  local target=${1%:*} worker=${1#*:}
  local -a flags command
  mapfile -t flags < <(target_flags "$target")
  command=("$build/fuzz/${target}_fuzzer" -print_final_stats=1 -artifact_prefix="${artifacts_of[$target]}/"
           "${flags[@]}")
  if ((smoke && worker == 1)); then
    (CROSSFADE_FUZZ_FULL_SIZE=1 "${command[@]}" -runs=0 "${corpus_of[$target]}" &&
       exec "${command[@]}" -max_total_time="$seconds" "${corpus_of[$target]}") \
      >"${log_dir[$target]}/worker-$worker.log" 2>&1 &
  else
    "${command[@]}" -max_total_time="$seconds" "${corpus_of[$target]}" \
      >"${log_dir[$target]}/worker-$worker.log" 2>&1 &
  fi
  pid_of_run[$1]=$!
  running+=("$!")
}

if ((smoke)); then
  echo "== fuzz.sh: smoke run of ${targets[*]}: every seed, then $seconds s of fuzzing each"
else
  echo "== fuzz.sh: fuzzing ${targets[*]} for $seconds s each, $jobs process(es) at once"
fi
for target in "${targets[@]}"; do
  echo "   $target: ${workers[$target]} process(es), corpus ${corpus_of[$target]}, logs ${log_dir[$target]}"
done

next=0
while ((next < ${#queue[@]})) || ((${#running[@]})); do
  while ((next < ${#queue[@]})) && ((${#running[@]} < jobs)); do
    launch "${queue[next]}"
    next=$((next + 1))
  done
  done_pid=""
  status=0
  wait -n -p done_pid "${running[@]}" || status=$?
  [[ -n "$done_pid" ]] || continue
  for run in "${!pid_of_run[@]}"; do
    [[ "${pid_of_run[$run]}" == "$done_pid" ]] && status_of_run[$run]=$status
  done
  remaining=()
  for pid in "${running[@]}"; do [[ "$pid" == "$done_pid" ]] || remaining+=("$pid"); done
  running=("${remaining[@]+"${remaining[@]}"}")
done
trap - INT TERM

# A libFuzzer statistic of a log: the sum of its values (a smoke log holds the seed pass and
# the fuzzing), or the last one; 0 when there is none.
stat_sum() { grep -o "stat::$2: *[0-9]*" "$1" | awk '{s += $2} END {print s + 0}'; }
stat_last() { grep -o "stat::$2: *[0-9]*" "$1" | awk '{v = $2} END {print v + 0}'; }
# The last "cov: N ft: M" a log printed, as "N M".
coverage() { grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$1" | tail -n 1 | awk '{print $2, $4}'; }

failed=0
echo
printf '%-16s %12s %9s %7s %8s %7s  %s\n' target executions exec/s cov ft corpus findings
for target in "${targets[@]}"; do
  executions=0 rate=0 cov=0 ft=0 target_failed=0
  for ((worker = 1; worker <= workers[$target]; worker++)); do
    log=${log_dir[$target]}/worker-$worker.log
    executions=$((executions + $(stat_sum "$log" number_of_executed_units)))
    rate=$((rate + $(stat_last "$log" average_exec_per_sec)))
    read -r worker_cov worker_ft < <(coverage "$log"; echo) || true
    ((${worker_cov:-0} > cov)) && cov=$worker_cov
    ((${worker_ft:-0} > ft)) && ft=$worker_ft
    ((${status_of_run[$target:$worker]:-1} == 0)) || target_failed=1
  done
  # After a long run, the corpus the processes built together is merged down to the inputs
  # that add coverage (each process keeps its own finds, so it holds many alike), and its
  # coverage is that of the whole corpus, replayed once.
  if ((!smoke)); then
    mapfile -t flags < <(target_flags "$target")
    corpus=${corpus_of[$target]}
    rm -rf "$corpus.merged"
    mkdir -p "$corpus.merged"
    if "$build/fuzz/${target}_fuzzer" -merge=1 "${flags[@]}" "$corpus.merged" "$corpus" \
         >"${log_dir[$target]}/merge.log" 2>&1 &&
       [[ -n "$(find "$corpus.merged" -type f -print -quit)" ]]; then
      rm -rf "$corpus"
      mv "$corpus.merged" "$corpus"
    else
      rm -rf "$corpus.merged"
    fi
    replay=$("$build/fuzz/${target}_fuzzer" -runs=0 "${flags[@]}" "$corpus" 2>&1 || true)
    read -r cov ft < <(grep -Eo 'INITED cov: [0-9]+ ft: [0-9]+' <<<"$replay" | awk '{print $3, $5}'; echo) || true
  fi
  corpus_size=$(find "${corpus_of[$target]}" -type f | wc -l)
  mapfile -t found < <(find "${artifacts_of[$target]}" -type f -newer "$started" \
    \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | sort)
  ((${#found[@]})) && target_failed=1
  summary=none
  if ((target_failed)); then
    failed=1
    summary="${#found[@]} file(s)"
    ((${#found[@]})) || summary="process failed (see its log)"
  fi
  printf '%-16s %12d %9d %7s %8s %7d  %s\n' "$target" "$executions" "$rate" "${cov:-?}" "${ft:-?}" "$corpus_size" "$summary"
  for file in "${found[@]+"${found[@]}"}"; do echo "    finding: $file"; done
  if ((target_failed)); then
    for ((worker = 1; worker <= workers[$target]; worker++)); do
      log=${log_dir[$target]}/worker-$worker.log
      ((${status_of_run[$target:$worker]:-1} == 0)) && continue
      echo "    --- $log (end):"
      grep -v '^#[0-9]' "$log" | tail -n 40 | sed 's/^/    /'
    done
  fi
done

if ((failed)); then
  echo "== fuzz.sh: a target found something; reproduce with build/fuzz/fuzz/<target>_fuzzer <file>." >&2
  exit 1
fi
echo "== fuzz.sh: no findings."
