#!/usr/bin/env bash
# Runs the probe scripts in PowerShell 7 on a stand-in Windows (probes_test.cpp): every
# scenario as players run the scripts and again under strict mode, plus broken copies of
# scripts. PowerShell 7 is the .NET tool that scripts/setup.sh puts in build-deps/pwsh
# (or a pwsh on the PATH); without one the stage says why it was skipped and passes.
set -euo pipefail
cd "$(dirname "$0")/../.."

pwsh=build-deps/pwsh/pwsh
[[ -x $pwsh ]] || pwsh=$(command -v pwsh || true)
if [[ -z $pwsh ]]; then
  echo "pwsh stage: skipped: PowerShell 7 is not installed (scripts/setup.sh installs it where the .NET SDK is)"
  exit 0
fi
STANDIN_PWSH=$(realpath "$pwsh")
export STANDIN_PWSH
# No update check or telemetry from the many short PowerShell runs, and no profiling of the
# code they JIT, which a run too short to profit from it pays for at every start.
export POWERSHELL_UPDATECHECK=Off POWERSHELL_TELEMETRY_OPTOUT=1 DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_TieredPGO=0
echo "pwsh stage: $("$STANDIN_PWSH" -NoProfile -NonInteractive -Command '"PowerShell $($PSVersionTable.PSVersion)"')"

cmake --preset linux >/dev/null
cmake --build --preset linux -j2 --target pwsh_probe_tests

# Each probe starts a PowerShell of its own, which takes most of the time: the tests run
# in two halves at once.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
run_halves() {
  local pids=() status=0 shard
  for shard in 0 1; do
    GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=$shard build/linux/pwsh_probe_tests "$@" >"$logs/$shard.log" 2>&1 &
    pids+=($!)
  done
  for shard in 0 1; do
    wait "${pids[shard]}" || status=1
    cat "$logs/$shard.log"
  done
  return "$status"
}
run_halves && exit 0
# A busy two-core machine can start PowerShell so slowly that a probe overruns the
# checker's own time-out (90 s, 30 s for the process list): the failed tests get one more
# run, alone.
failed=$(sed -n 's/^\[  FAILED  \] \([^ ,]*\.[^ ,]*\).*/\1/p' "$logs"/*.log | sort -u | paste -sd: -)
[[ -n $failed ]] || exit 1
echo "pwsh stage: running again: $failed"
build/linux/pwsh_probe_tests --gtest_filter="$failed"
