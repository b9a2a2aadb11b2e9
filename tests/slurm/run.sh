#!/usr/bin/env bash
# An experiment through a real Slurm on this machine: installs Slurm and
# MUNGE when they are missing, starts a MUNGE daemon, a controller and one
# node daemon of its own (local ports, state in a temporary folder,
# proctrack/linuxproc, task/none), runs an experiment with --slurm, waits
# for the merge job and compares its files (result, CSV, charts, report)
# with those of --jobs 1, byte for byte; then the same by precision, through
# the driver job that submits each round; then a model that warns, whose
# merge job tells the warning and fails with --warnings-as-errors.
# It stops the daemons it started, by their process ids.
#
#   tests/slurm/run.sh BUILD_DIR
#
# It skips, with one line saying why, only where the daemons cannot start
# (the line goes to the file $OSTRELLE_SKIPPED names too, for tools/test
# to repeat at its end); under CI (root and CI=true) that is a failure.
# Every wait is for a state Slurm reports; its deadline is a guard against
# hanging, and says so.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: tests/slurm/run.sh BUILD_DIR}" && pwd)
kavrin=$build/bin/kavrin
model=$root/examples/experiment.lua

say() { echo "slurm test: $*"; }
skip() {
  if [ "$(id -u)" -eq 0 ] && [ "${CI:-}" = true ]; then
    say "FAILED: $* (under CI the test may not be skipped)"
    exit 1
  fi
  say "SKIPPED: $*"
  [ -z "${OSTRELLE_SKIPPED:-}" ] || echo "slurm test: $*" >>"$OSTRELLE_SKIPPED"
  exit 0
}

packages=(slurmctld slurmd slurm-client munge)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || skip "Slurm is not installed and installing it needs root: apt-get install ${missing[*]}"
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1 ||
    { apt-get update >/dev/null 2>&1 && apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1; } ||
    skip "Slurm cannot be installed here (apt-get install ${missing[*]} failed)"
fi
[ "$(id -u)" -eq 0 ] || skip "a node daemon of our own needs root (slurmd runs the jobs as their user)"

work=$(mktemp -d /tmp/kavrin-slurm.XXXXXX)
chmod 700 "$work"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits for the command after $1 to succeed, up to a guard of $1 seconds.
await() {
  local seconds=$1; shift
  for _ in $(seq $((seconds * 10))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
alive() { local pid; for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null || return 1; done; }
logs() { local f; for f in "$work"/*.log; do echo "--- $f"; tail -n 20 "$f"; done; }

# ---- MUNGE, with a key and a socket of its own ----
mkdir -m 700 "$work/munge"
head -c 1024 /dev/urandom >"$work/munge/munge.key"
chmod 400 "$work/munge/munge.key"
socket=$work/munge/socket
munged --foreground --force --socket="$socket" --key-file="$work/munge/munge.key" \
  --pid-file="$work/munge/munged.pid" --seed-file="$work/munge/seed" --log-file="$work/munged.log" \
  2>>"$work/munged.log" &
pids+=($!)
await 120 test -S "$socket" || { logs; skip "the MUNGE daemon does not start here"; }

# ---- a controller and one node, on free local ports ----
host=$(hostname -s)
cpus=$(nproc); [ "$cpus" -gt 4 ] && cpus=4
export SLURM_CONF=$work/slurm.conf
write_conf() {
  cat >"$SLURM_CONF" <<CONF
ClusterName=kavrintest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctlport
SlurmdPort=$nodeport
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
MpiDefault=none
ReturnToService=2
MailProg=/bin/true
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=kavrin Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
}
node_idle() { sinfo -h -N -o %T 2>/dev/null | grep -q '^idle'; }
# Starts the controller and the node on two ports free a moment ago: 0 once
# the node is idle, 1 when a daemon ended first (a port taken meanwhile,
# say; both are stopped then), 2 past the guard.
start_slurm() {
  read -r ctlport nodeport < <(python3 -c '
import socket
socks = [socket.socket() for _ in range(2)]
for s in socks: s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in socks])')
  rm -rf "$work/state" "$work/spool"
  mkdir -p "$work/state" "$work/spool" "$work/out"
  write_conf
  slurmctld -D -i -f "$SLURM_CONF" 2>>"$work/slurmctld.log" &
  local ctld=$!
  slurmd -D -f "$SLURM_CONF" -N "$host" 2>>"$work/slurmd.log" &
  local node=$!
  pids+=("$ctld" "$node")
  for _ in $(seq 3000); do
    node_idle && return 0
    if ! kill -0 "$ctld" 2>/dev/null || ! kill -0 "$node" 2>/dev/null; then
      kill "$ctld" "$node" 2>/dev/null || true
      wait "$ctld" "$node" 2>/dev/null || true
      pids=("${pids[@]:0:${#pids[@]}-2}")
      return 1
    fi
    sleep 0.1
  done
  return 2
}
started=1
for attempt in 1 2 3; do
  started=0
  start_slurm || started=$?
  [ "$started" -eq 1 ] || break
  say "a daemon ended as it started (attempt $attempt); again on other ports"
done
case $started in
  1) logs; skip "a Slurm controller and node of our own do not start here" ;;
  2) logs; say "FAILED: the node was not idle within the guard of 300 s"; exit 1 ;;
esac
say "Slurm is up: controller on port $ctlport, node $host on port $nodeport with $cpus CPUs"

# ---- the experiment through Slurm and on one core ----
# The files through Slurm go to a folder whose name holds a % that sbatch
# must not read as a pattern in the logs' names.
cd "$work/out"
mkdir local 'slurm%j'

# Every file one run writes: the result, the summary, the charts, the report.
outputs() {
  echo --out "$1/result.json" --csv "$1/result.csv" --chart "$1/chart.svg" --report "$1/report.html" \
    --warmup-plot "$1/warmup.svg"
}
# The files of both runs are the same bytes, or the test fails with the logs.
same() {
  local f
  for f in result.json result.csv chart.svg report.html warmup.svg; do
    if ! cmp -s "$1/$f" "$2/$f"; then
      for log in "$2"/result.json.slurm/*.log; do echo "--- $log"; cat "$log"; done
      logs
      say "FAILED: $2/$f through Slurm differs from --jobs 1 (or is missing)"
      exit 1
    fi
  done
}
# Waits for the job of the id after the text $2 in the lines $1.
await_job() {
  local id
  id=$(echo "$1" | sed -n "s/.*$2 \([0-9]*\).*/\1/p" | head -n 1)
  [ -n "$id" ] || { say "FAILED: no job id after '$2' in the output"; exit 1; }
  job_gone() { ! squeue -h -j "$id" -o %i 2>/dev/null | grep -q .; }
  await "$3" job_gone || { logs; say "FAILED: job $id did not end within the guard of $3 s"; exit 1; }
}
# shellcheck disable=SC2046
"$kavrin" experiment "$model" --replications 9 --seed 11 --compare Today $(outputs local) --jobs 1 >/dev/null
# shellcheck disable=SC2046
submitted=$("$kavrin" experiment "$model" --replications 9 --seed 11 --compare Today $(outputs 'slurm%j') \
  --slurm --slurm-tasks 3 --slurm-options "--cpus-per-task=1")
echo "$submitted" | sed 's/^/  /'
await_job "$submitted" "and merge job" 1200
same local 'slurm%j'
grep -q '<td class="n">30</td>' 'slurm%j/report.html' ||
  { say "FAILED: the report of the merged parts shows no scenario values"; exit 1; }
say "passed: 3 slices and a merge job through Slurm give the bytes of --jobs 1 (result, CSV, charts, report), logs in a folder named with a %"

# ---- replications by precision: a driver job that submits each round ----
mkdir local-precision slurm-precision
# shellcheck disable=SC2046
"$kavrin" experiment "$model" --replications 4 --precision 0.05 --seed 11 --compare Today \
  $(outputs local-precision) --jobs 1 >local-precision/summary.txt
# shellcheck disable=SC2046
submitted=$("$kavrin" experiment "$model" --replications 4 --precision 0.05 --seed 11 --compare Today \
  $(outputs slurm-precision) --slurm --slurm-tasks 2 --slurm-options "--cpus-per-task=1")
echo "$submitted" | sed 's/^/  /'
await_job "$submitted" "driver job" 1800
same local-precision slurm-precision
rounds=$(ls slurm-precision/result.json.slurm/round-*-part-0.json | wc -l)
head -n 1 local-precision/summary.txt | grep -q " in $rounds rounds " ||
  { cat local-precision/summary.txt; say "FAILED: $rounds rounds through Slurm, not the rounds of the run here"; exit 1; }
say "passed: $rounds rounds by precision through a driver job give the bytes of --jobs 1"

# ---- warnings: the merge job tells the parts' warnings and fails on them ----
cat >warns.lua <<'LUA'
local m = createinstance(node("/Kavrin/Machine", library()), model()); setname(m, "Saw")
local b = createMeanTimeBreak(); setname(b, "Failures")
setvarcode(b, "firstFailureTime", "return exponential(0, 4, 1)")
setvarcode(b, "upTime", "return exponential(0, 4, 1)")
setvarcode(b, "downTime", "return exponential(0, 0.25, 2)")
addBreakMember(b, m)
setBreakManagerTotolTime(480)
addmeasure("down", 'return getvarnum(node("/Saw"), "stats_timedown")')
LUA
mkdir local-warns slurm-warns
status=0
"$kavrin" experiment warns.lua --replications 6 --warnings-as-errors --out local-warns/result.json --jobs 1 \
  >/dev/null 2>local-warns/stderr.txt || status=$?
[ "$status" -eq 1 ] && grep -q '^kavrin: warning: break Failures: ' local-warns/stderr.txt ||
  { cat local-warns/stderr.txt; say "FAILED: the run here gave no warning or no status 1 ($status)"; exit 1; }
submitted=$("$kavrin" experiment warns.lua --replications 6 --warnings-as-errors --out slurm-warns/result.json \
  --slurm --slurm-tasks 3 --slurm-options "--cpus-per-task=1")
echo "$submitted" | sed 's/^/  /'
await_job "$submitted" "and merge job" 1200
merge_log=slurm-warns/result.json.slurm/merge.log
cmp -s local-warns/result.json slurm-warns/result.json ||
  { cat "$merge_log"; say "FAILED: the result with warnings through Slurm differs from --jobs 1"; exit 1; }
[ "$(grep -c '^kavrin: warning: ' "$merge_log")" -eq 1 ] && grep -qxF -f local-warns/stderr.txt "$merge_log" ||
  { cat "$merge_log"; say "FAILED: the merge job's log does not tell the warning of the run here, once"; exit 1; }
merge_id=$(echo "$submitted" | sed -n 's/.*and merge job \([0-9]*\).*/\1/p')
scontrol show job "$merge_id" 2>/dev/null | grep -q 'ExitCode=1:0' ||
  { scontrol show job "$merge_id"; say "FAILED: the merge job did not fail with --warnings-as-errors"; exit 1; }
say "passed: the merge job tells the parts' warning once, as a run here does, and fails with --warnings-as-errors"

# ---- the driver cancelled while its round waits: the round goes too ----
# The driver holds more than half the node's cores, so its round, asking
# as many, waits behind it until it is cancelled.
mkdir cancelled
half=$((cpus / 2 + 1))
submitted=$("$kavrin" experiment "$model" --replications 4 --precision 0.05 --seed 11 --out cancelled/result.json \
  --slurm --slurm-tasks 2 --slurm-options "--cpus-per-task=$half")
driver=$(echo "$submitted" | sed -n 's/.*driver job \([0-9]*\).*/\1/p')
round_waits() { squeue -h -n kavrin-experiment-round -o %i | grep -q .; }
await 600 round_waits || { logs; say "FAILED: the driver $driver submitted no round within the guard of 600 s"; exit 1; }
scancel "$driver"
round_gone() { ! round_waits && ! squeue -h -j "$driver" -o %i 2>/dev/null | grep -q .; }
await 600 round_gone ||
  { squeue; logs; say "FAILED: the round of the cancelled driver $driver is still there past the guard of 600 s"; exit 1; }
await 300 grep -q "is cancelled and no result was written" cancelled/result.json.slurm/driver.log ||
  { cat cancelled/result.json.slurm/driver.log; say "FAILED: the driver's log does not say it stopped"; exit 1; }
[ ! -e cancelled/result.json ] || { say "FAILED: the cancelled driver wrote a result"; exit 1; }
say "passed: a cancelled driver cancels its waiting round and writes nothing"
