#!/usr/bin/env bash
# Runs end-to-end test files one at a time (all of tests/e2e/ by default), each in its own
# `node --test` under a hard time limit, so that one file that hangs fails alone instead of
# holding up the rest. Prints how long each file took and which failed; exits 1 if any did.
# Expects a display (scripts/test.sh runs it under xvfb-run) and FOLVO_BUILD_DIR.
#   scripts/e2e.sh [FILE...]
#   FOLVO_E2E_FILE_LIMIT=900   seconds one file may take (default 900)
#
# Each file runs in a session of its own (setsid): the drivers, browsers and shells its tests
# start are in that session or below one of its processes. Whatever of them is still running
# when the file has ended is ended by process id, and nothing else: other programs of the same
# names (another run of the tests, the user's own browser) are left alone.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

limit=${FOLVO_E2E_FILE_LIMIT:-900}
files=("$@")
[ ${#files[@]} -gt 0 ] || files=(tests/e2e/*.test.mjs)

# The processes of session $1 and everything below them, as "pid:start" words (start: the
# process's start time, so that an id the system has given to another process since is never
# signalled). Read from /proc: the session is the sixth field of a process's stat line, its parent
# the fourth, its start time the 22nd (the command name, in parentheses, may hold spaces, so
# fields are counted after its closing parenthesis).
session_processes() {
  local session=$1 stat entry pid rest
  local -A parent_of=() start_of=()
  local -a members=() fields=()
  for entry in /proc/[0-9]*; do
    pid=${entry#/proc/}
    stat=$(cat "$entry/stat" 2>/dev/null) || continue
    rest=${stat##*) }
    read -r -a fields <<<"$rest"
    # A zombie has ended already; its parent reaps it.
    [ "${fields[0]}" = Z ] && continue
    parent_of[$pid]=${fields[1]}
    start_of[$pid]=${fields[19]}
    [ "${fields[3]}" = "$session" ] && members+=("$pid")
  done
  # Descendants that started sessions of their own (a sandbox launcher may) are still below one
  # of the members.
  local -A found=()
  for pid in "${members[@]}"; do found[$pid]=1; done
  local grew=1
  while [ $grew -eq 1 ]; do
    grew=0
    for pid in "${!parent_of[@]}"; do
      [ -z "${found[$pid]:-}" ] && [ -n "${found[${parent_of[$pid]}]:-}" ] && found[$pid]=1 && grew=1
    done
  done
  for pid in "${!found[@]}"; do printf '%s:%s ' "$pid" "${start_of[$pid]}"; done
}

# Sends signal $1 to each "pid:start" word that still names the same process; gives whether any
# of them was still there.
signal_processes() {
  local signal=$1 word pid start stat rest any=1
  local -a fields=()
  shift
  for word in "$@"; do
    pid=${word%%:*}
    start=${word#*:}
    stat=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
    rest=${stat##*) }
    read -r -a fields <<<"$rest"
    [ "${fields[19]}" = "$start" ] && [ "${fields[0]}" != Z ] || continue
    kill "-$signal" "$pid" 2>/dev/null && any=0
  done
  return $any
}

# Ends what is left of session $1 (taken as a whole first: a process whose parent is gone can no
# longer be found below it): TERM, then KILL for what is still there ten seconds later.
end_session() {
  local -a left=()
  read -r -a left <<<"$(session_processes "$1")"
  [ ${#left[@]} -gt 0 ] || return 0
  echo "e2e: ending what $file left running: $(for word in "${left[@]}"; do printf '%s(%s) ' "${word%%:*}" "$(cat /proc/"${word%%:*}"/comm 2>/dev/null)"; done)" >&2
  signal_processes TERM "${left[@]}" || return 0
  for _ in $(seq 20); do
    sleep 0.5
    signal_processes 0 "${left[@]}" || return 0
  done
  signal_processes KILL "${left[@]}"
  return 0
}

summary=()
failed=()
session=''
# Stopped from outside (Ctrl+C, a CI timeout): the file under way goes with the script.
trap '[ -z "$session" ] || end_session "$session"; exit 130' INT TERM
for file in "${files[@]}"; do
  echo "== e2e $file ($(date -u +%H:%M:%S))"
  started=$(date +%s)
  # A test that waits on something that never comes fails after ten minutes; the file limit
  # catches what a test's own timeout cannot (a hook, a child process that never ends).
  # setsid starts the file's session; in this script (no job control) the background job is no
  # group leader, so setsid does not fork and the job's id is the session's.
  setsid node --test --test-concurrency=1 --test-timeout=600000 "$file" &
  session=$!
  killed=0
  while [ -n "$(jobs -rp)" ]; do
    if [ $(($(date +%s) - started)) -ge "$limit" ]; then
      end_session "$session"
      killed=1
      break
    fi
    sleep 0.2
  done
  wait "$session"
  status=$?
  [ $killed -eq 0 ] || status=124
  took=$(($(date +%s) - started))
  case $status in
    0) verdict=ok ;;
    124 | 137) verdict="KILLED after ${limit} s" ;;
    *) verdict="FAILED ($status)" ;;
  esac
  [ $status -eq 0 ] || failed+=("$file")
  summary+=("$(printf '%5d s  %-40s %s' "$took" "$(basename "$file")" "$verdict")")
  # Anything the file left behind (all of it, when it was killed) would only slow down the next.
  end_session "$session"
done

echo "== e2e summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "e2e: ${#failed[@]} file(s) failed: ${failed[*]}" >&2
  exit 1
fi
