#!/usr/bin/env bash
# Installs the given Debian packages that are missing, and never removes a package to do it.
# apt's plan is simulated first: when it would remove anything (an installed package that
# conflicts with one asked for, say a Node.js from outside Debian), nothing is installed and one
# line on standard error names what would be removed and what asked for it. While another
# process holds the package system (a desktop's updater, another apt-get), it says so on one line
# and waits, up to QUILLORA_APT_LOCK_WAIT seconds (ten minutes unless set), then stops with one line.
# Usage: apt-install.sh PACKAGE...   (as root, or through sudo)
set -euo pipefail
me=$(basename "$0")
if [[ "${1:-}" == "--help" || "${1:-}" == "-h" ]]; then
  echo "Usage: $me PACKAGE..."
  echo "Installs the Debian packages given that are missing, without recommends. Stops with one line,"
  echo "having installed nothing, when apt would have to remove an installed package to do it."
  echo "Waits while another install holds the package system, up to \$QUILLORA_APT_LOCK_WAIT seconds"
  echo "(default 600)."
  exit 0
fi

# Installed is "install ok installed", or "hold ok installed" for a package held at its version
# (which an install would try to upgrade, and apt refuse).
missing=()
for p in "$@"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == *" ok installed" ]] || missing+=("$p")
done
((${#missing[@]})) || exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "$me: ${missing[*]} missing, and installing needs root or sudo; install them and run again" >&2
    exit 1
  fi
  sudo=(sudo)
fi
apt=(env DEBIAN_FRONTEND=noninteractive apt-get -q -o Dpkg::Use-Pty=0)

lock_wait=${QUILLORA_APT_LOCK_WAIT:-600}
if ! [[ $lock_wait =~ ^[0-9]+$ ]]; then
  echo "$me: QUILLORA_APT_LOCK_WAIT must be a whole number of seconds, not \"$lock_wait\"" >&2
  exit 1
fi
lock_wait=$((10#$lock_wait))
if ((lock_wait % 60)); then lock_wait_text="$lock_wait seconds"; else lock_wait_text="$((lock_wait / 60)) minutes"; fi
waiting_since=""
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

# Runs the command (an apt-get that takes the package system's lock; a simulation takes none)
# with its standard error held until it ends. While another process holds the lock, which apt
# names in its first error ("Could not get lock /var/lib/dpkg/lock-frontend. It is held by process
# N (NAME)"), it says so on one line and runs the command again every second, up to $lock_wait
# seconds from the first wait of this run. A lock file that apt could not open at all ("Could not
# open lock file /var/lib/apt/lists/lock - open (13: Permission denied)") is no other install's:
# of the system's reasons apt gives, only EAGAIN (11) says that the lock is taken.
wait_for_lock() {
  local status lock
  local unopened=' - open \(([0-9]+):'
  while :; do
    status=0
    "$@" 2>"$errors" || status=$?
    lock=$(grep -m1 -E '^E: .*/lock(-frontend)?([^[:alnum:]-]|$)' "$errors" || true)
    if [[ "$lock" =~ $unopened ]] && ((BASH_REMATCH[1] != 11)); then lock=""; fi
    if ((status == 0)) || [[ -z "$lock" ]]; then
      cat "$errors" >&2
      return "$status"
    fi
    if [[ -z "$waiting_since" ]]; then
      waiting_since=$SECONDS
      echo "$me: waiting for another install to finish (${lock#E: }), up to $lock_wait_text" >&2
    elif ((SECONDS - waiting_since >= lock_wait)); then
      echo "$me: installed nothing: another install still held the package system after $lock_wait_text (${lock#E: }); run again once it has finished" >&2
      exit 1
    fi
    sleep 1
  done
}

# What apt would do for these packages: the names it would remove ("Remv NAME [VERSION]"), or
# its first error when it finds no plan at all. Prints nothing for a plan that only installs.
plan_problem() {
  local out
  if ! out=$(LC_ALL=C "${apt[@]}" install -s --no-install-recommends "$@" 2>&1); then
    grep -m1 '^E: ' <<<"$out" || echo "apt-get failed"
    return
  fi
  local removed
  removed=$(awk '$1 == "Remv" { v = $3; gsub(/^\[|\]$/, "", v); printf "%s%s (%s)", sep, $2, v; sep = ", " }' <<<"$out")
  [[ -z "$removed" ]] || echo "Remv $removed"
}

wait_for_lock "${sudo[@]}" "${apt[@]}" update >/dev/null

problem=$(plan_problem "${missing[@]}")
if [[ -n "$problem" ]]; then
  # Name the packages that bring the problem on their own; when none does, it is their sum.
  askers=()
  for p in "${missing[@]}"; do
    [[ -z "$(plan_problem "$p")" ]] || askers+=("$p")
  done
  ((${#askers[@]})) || askers=("${missing[@]}")
  if [[ "$problem" == Remv* ]]; then
    echo "$me: installed nothing: installing ${askers[*]} would remove ${problem#Remv }; set-up never removes a package, so if you want ${askers[*]} in its place, install it yourself, then run again" >&2
  else
    echo "$me: installed nothing: apt cannot install ${askers[*]} (${problem#E: }); install ${askers[*]} yourself, then run again" >&2
  fi
  exit 1
fi

echo "Installing: ${missing[*]}"
# --no-remove holds even if the package lists changed since the simulation.
wait_for_lock "${sudo[@]}" "${apt[@]}" install -y --no-install-recommends --no-remove "${missing[@]}"
