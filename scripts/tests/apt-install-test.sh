#!/usr/bin/env bash
# apt-install.sh against a stand-in apt: what it asks apt to do, what it prints and how it exits,
# for installs that apt plans cleanly, that would remove a package, and that apt cannot plan, and
# while another install holds the package system.
set -euo pipefail
script="$(cd "$(dirname "$0")/.." && pwd)/apt-install.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# Installed packages are the lines of $work/installed (NAME:hold held at its version, NAME:removed
# removed with its configuration kept); a package's plan is $work/plan-NAME, its
# lines as apt-get -s prints them (a missing file plans "Inst NAME"). While $work/lock exists, it
# holds the process id of another install, which holds the lock that every apt-get call but a
# simulation takes; while $work/unopened exists, those calls cannot open the lock file at all.
# Every apt-get call is logged.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
if grep -qx "${!#}" "$FAKE/installed"; then echo "install ok installed"
elif grep -qx "${!#}:hold" "$FAKE/installed"; then echo "hold ok installed"
elif grep -qx "${!#}:removed" "$FAKE/installed"; then echo "deinstall ok config-files"
else exit 1
fi
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $*" >>"$FAKE/log"
simulate=0 packages=()
for a in "$@"; do
  case "$a" in -s) simulate=1 ;; -*|install|update|Dpkg::*) ;; *) packages+=("$a") ;; esac
done
if ((!simulate)) && [[ -f "$FAKE/unopened" ]]; then
  echo "E: Could not open lock file /var/lib/apt/lists/lock - open (13: Permission denied)" >&2
  echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
  exit 100
fi
if ((!simulate)) && [[ -f "$FAKE/lock" ]]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process $(cat "$FAKE/lock") (unattended-upgr)" >&2
  echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
  exit 100
fi
((simulate)) || exit 0
status=0
for p in "${packages[@]}"; do
  if [[ -f "$FAKE/plan-$p" ]]; then cat "$FAKE/plan-$p"; grep -q '^E: ' "$FAKE/plan-$p" && status=100; else echo "Inst $p (1.0 Debian:12)"; fi
done
exit $status
STUB
printf '#!/bin/sh\necho 0\n' >"$work/bin/id"
chmod +x "$work/bin/"*
export FAKE=$work PATH="$work/bin:$PATH"

failures=0
# check NAME INSTALLED PLANS EXPECTED-EXIT EXPECTED-STDERR-REGEXES EXPECTED-INSTALL-CALL ARGS...
# PLANS: NAME=LINES entries separated by ";", lines by "\n". Each line of the regexes must match a
# line of standard error, which may have no more lines than that; an empty one wants no error line.
check() {
  local name=$1 installed=$2 plans=$3 want_exit=$4 want_err=$5 want_install=$6
  shift 6
  rm -f "$work"/plan-* "$work/log"
  printf '%s\n' $installed >"$work/installed"
  local entry entries
  IFS=';' read -ra entries <<<"$plans"
  for entry in "${entries[@]}"; do printf '%b\n' "${entry#*=}" >"$work/plan-${entry%%=*}"; done
  local got_exit=0
  "$script" "$@" >"$work/out" 2>"$work/err" || got_exit=$?
  local install
  install=$(grep -v -- ' -s ' "$work/log" 2>/dev/null | grep ' install ' || true)
  local problems=()
  [[ $got_exit == "$want_exit" ]] || problems+=("exit $got_exit, not $want_exit")
  if [[ -z "$want_err" ]]; then
    [[ ! -s "$work/err" ]] || problems+=("standard error: $(cat "$work/err")")
  else
    local re
    [[ $(wc -l <"$work/err") -le $(wc -l <<<"$want_err") ]] || problems+=("more lines on standard error than wanted: $(cat "$work/err")")
    while IFS= read -r re; do
      grep -Eq -- "$re" "$work/err" || problems+=("standard error does not match /$re/: $(cat "$work/err")")
    done <<<"$want_err"
  fi
  if [[ -z "$want_install" ]]; then
    [[ -z "$install" ]] || problems+=("installed: $install")
  else
    [[ "$install" == *"$want_install"* && "$install" == *--no-remove* ]] || problems+=("install call '$install', wanted '$want_install' with --no-remove")
  fi
  if ((${#problems[@]})); then
    printf 'FAIL %s: %s\n' "$name" "${problems[*]}"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

check "nothing missing asks apt nothing" "a b" "" 0 "" "" a b
[[ ! -s "$work/log" ]] || { echo "FAIL nothing missing: apt-get was called"; failures=$((failures + 1)); }
check "a held package counts as installed, a removed one as missing" "a:hold c:removed" "" 0 "" \
  "install -y --no-install-recommends --no-remove c" a c
check "only held ones asks apt nothing" "a:hold b:hold" "" 0 "" "" a b
[[ ! -s "$work/log" ]] || { echo "FAIL only held ones: apt-get was called"; failures=$((failures + 1)); }
check "a clean plan installs the missing ones only" "a" "" 0 "" "install -y --no-install-recommends --no-remove b c" a b c
check "a plan that removes names the removed and the asker, installs nothing" "x node" \
  "c=Inst c\nRemv node [20.1]\nInst c-doc" 1 \
  '^apt-install.sh: installed nothing: installing c would remove node \(20\.1\);' "" b c
check "several removals are all named" "" "a=Remv p [1]\nRemv q [2]\nInst a;b=Inst b" 1 'installing a would remove p \(1\), q \(2\);' "" a b
check "a plan apt cannot make is named with apt's reason" "" \
  "d=E: Unable to correct problems, you have held broken packages." 1 \
  '^apt-install.sh: installed nothing: apt cannot install d \(Unable to correct problems, you have held broken packages\.\)' "" b d

# Another install holds the package system: one line says so, and set-up waits for it, then goes
# on once it is free; or, still held after the time set-up waits, stops with one more line.
held='\(Could not get lock /var/lib/dpkg/lock-frontend\. It is held by process 4242 \(unattended-upgr\)\)'
echo 4242 >"$work/lock"
rm -f "$work/err"
# Freed once set-up says it waits (or, should it never say so, a minute later).
(
  for _ in $(seq 600); do
    grep -q waiting "$work/err" 2>/dev/null && break
    sleep 0.1
  done
  rm -f "$work/lock"
) &
check "a held lock is waited for, and the install goes on once it is free" "a" "" 0 \
  "^apt-install.sh: waiting for another install to finish $held, up to 10 minutes\$" \
  "install -y --no-install-recommends --no-remove b" a b
wait
echo 4242 >"$work/lock"
export QUILLORA_APT_LOCK_WAIT=2
check "a lock held past the wait stops set-up with one line, having installed nothing" "a" "" 1 \
  "^apt-install.sh: waiting for another install to finish $held, up to 2 seconds\$
^apt-install.sh: installed nothing: another install still held the package system after 2 seconds $held; run again once it has finished\$" \
  "" a b
unset QUILLORA_APT_LOCK_WAIT
rm -f "$work/lock"
# A lock file that cannot be opened (no permission, in a user namespace, say) is no other install:
# apt's errors are passed on at once, with its status (were it waited for, not for long).
touch "$work/unopened"
export QUILLORA_APT_LOCK_WAIT=2
check "a lock file that cannot be opened stops set-up at once with apt's errors" "a" "" 100 \
  "^E: Could not open lock file /var/lib/apt/lists/lock - open \(13: Permission denied\)\$
^E: Unable to lock directory /var/lib/apt/lists/\$" \
  "" a b
unset QUILLORA_APT_LOCK_WAIT
rm -f "$work/unopened"

# A wait that is no whole number of seconds stops set-up at once with one line, asking apt nothing
# (its value is never evaluated).
export QUILLORA_APT_LOCK_WAIT='10m$(touch '"$work"'/evaluated)'
check "a wait that is no number of seconds stops set-up with one line" "a" "" 1 \
  '^apt-install.sh: QUILLORA_APT_LOCK_WAIT must be a whole number of seconds, not "10m\$\(touch .*\)"$' "" a b
unset QUILLORA_APT_LOCK_WAIT
[[ ! -e "$work/evaluated" ]] || { echo "FAIL: the wait's value was evaluated"; failures=$((failures + 1)); }

((failures == 0)) || { echo "$failures case(s) failed"; exit 1; }
