#!/usr/bin/env bash
# tools/setup.sh [play|test|ci]: installs the Debian packages of
# tools/debian-packages.txt that are missing, those of the set named (test
# when none is) and of the sets above it, through apt-get, with sudo when not
# run as root. Does nothing when all are there.
#
# Another apt-get, or the system's own updates soon after boot, may hold the
# package manager's locks: set-up then waits for them, BRIVALTE_APT_WAIT
# seconds at most (30 minutes unless set), and says that it is waiting.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
upto=${1:-test}
case "$upto" in
  play | test | ci) ;;
  *)
    echo "usage: tools/setup.sh [play|test|ci]" >&2
    exit 2
    ;;
esac

# The list's sections come in the order play, test, ci; the packages are read
# until the section after the one named begins.
mapfile -t wanted < <(awk -v upto="$upto" '
  { sub(/#.*/, ""); gsub(/[ \t\r]/, "") }
  /^\[.+\]$/ { if (section == upto) exit; section = substr($0, 2, length($0) - 2); next }
  $0 != "" && section != "" { print }
' "$here/debian-packages.txt")
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

wait_seconds=${BRIVALTE_APT_WAIT:-1800}
deadline=$((SECONDS + wait_seconds))
said_waiting=""
lock_files=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
  /var/cache/apt/archives/lock)

# 0 when a process holds a lock on one of the package manager's lock files:
# /proc/locks names each lock's file as device:inode, and the inode is matched.
locks_held() {
  local f inode
  for f in "${lock_files[@]}"; do
    inode=$(stat -c %i "$f" 2>/dev/null) || continue
    if awk -v inode="$inode" '{ for (i = 1; i <= NF; i++) if ($i ~ /^[0-9a-f]+:[0-9a-f]+:[0-9]+$/) {
           split($i, id, ":"); if (id[3] == inode) found = 1 } }
         END { exit !found }' /proc/locks 2>/dev/null; then
      return 0
    fi
  done
  return 1
}

say_waiting() {
  if [ -z "$said_waiting" ]; then
    echo "Waiting for the package manager's lock (another apt-get or the system's updates)," \
      "at most ${wait_seconds} s ..."
    said_waiting=1
  fi
}

# apt-get ARGS, waiting for the package manager's locks until the deadline.
# apt-get waits for dpkg's lock itself (DPkg::Lock::Timeout), but gives up at
# once on the lists and archives locks: a run that failed on a lock is tried
# again every few seconds, its lock messages kept back.
apt_get() {
  local log rc left
  log=$(mktemp)
  while :; do
    if locks_held; then say_waiting; fi
    set +e
    left=$((deadline > SECONDS ? deadline - SECONDS : 0))
    $sudo apt-get -o DPkg::Lock::Timeout="$left" "$@" 2>&1 | tee "$log" |
      grep -v --line-buffered -e '^E: Could not get lock' -e '^E: Unable to lock'
    rc=${PIPESTATUS[0]}
    set -e
    if [ "$rc" -eq 0 ] || ! grep -q '^E: Could not get lock' "$log" ||
      [ "$SECONDS" -ge "$deadline" ]; then
      break
    fi
    say_waiting
    sleep 5
  done
  if [ "$rc" -ne 0 ]; then
    grep -e '^E: Could not get lock' -e '^E: Unable to lock' "$log" >&2 || true
  fi
  rm -f "$log"
  return "$rc"
}

apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
