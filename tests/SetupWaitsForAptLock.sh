#!/usr/bin/env bash
# scripts/setup.sh while another package manager holds apt's lock, with stand-ins for
# apt-get, dpkg-query and sudo, under a Chinese message locale: it says that it
# waits, goes on once the lock is free and installs what was missing; a lock that
# stays taken past its bound fails it, with apt's own words and its own. The sudo
# stand-in resets the environment as sudo does, and apt-get is still never asked a
# question (a package's debconf prompt would wait unseen in the captured output).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bin="$work/bin"
mkdir "$bin"
cat >"$bin/dpkg-query" <<'X'
#!/bin/sh
# Every package is installed but xauth.
[ "$3" = xauth ] && exit 1
printf 'install ok installed'
X
# apt-get finds the lock taken as many more times as the file "held" says, and says
# so in the language of the message locale, as apt does: English only in C.
cat >"$bin/apt-get" <<X
#!/bin/sh
echo "DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-} \$*" >>"$work/apt.log"
held=\$(cat "$work/held" 2>/dev/null || echo 0)
if [ "\$held" -gt 0 ]; then
  echo \$((held - 1)) >"$work/held"
  case "\${LC_ALL:-\${LC_MESSAGES:-\$LANG}}" in
  C|C.*|POSIX) echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)" >&2 ;;
  *) echo "E: 无法获得锁 /var/lib/dpkg/lock-frontend。锁正由进程 4242（unattended-upgr）持有" >&2
     echo "E: 无法获取 dpkg 前端锁 (/var/lib/dpkg/lock-frontend)，是否有其他进程正占用它？" >&2 ;;
  esac
  exit 100
fi
X
# A user's set-up, which goes through sudo, also when the test runs as root.
printf '#!/bin/sh\n[ "$1" = -u ] && { echo 1000; exit 0; }\nexec /usr/bin/id "$@"\n' >"$bin/id"
# sudo's env_reset: only a few variables pass (the stand-ins still found on PATH).
printf '#!/bin/sh\nexec env -i PATH="$PATH" HOME="$HOME" "$@"\n' >"$bin/sudo"
for tool in node npm systemctl service; do printf '#!/bin/sh\nexit 0\n' >"$bin/$tool"; done
chmod +x "$bin"/*
fail() { echo "FAIL: $*"; cat "$work/out" 2>/dev/null; exit 1; }
# Runs the set-up with the lock held for <tries> calls and a wait bound of <seconds>.
run_setup() {
  : >"$work/apt.log"
  echo "$1" >"$work/held"
  status=0
  PATH="$bin:$PATH" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 KAVRO_SETUP_LOCK_WAIT_S="$2" KAVRO_SETUP_LOCK_RETRY_S=1 \
    bash "$ROOT/scripts/setup.sh" no-such-folder >"$work/out" 2>&1 || status=$?
}

# The lock is let go after a few tries: the set-up waits, says so, and installs.
run_setup 3 120
[ "$status" -eq 0 ] || fail "the set-up failed ($status) while the lock was taken"
grep -q "waiting for it" "$work/out" || fail "no word of the wait"
grep -q "It is held by process 4242" "$work/out" || fail "the holder is not named"
grep -q " install .*xauth" "$work/apt.log" || fail "xauth was not installed"
grep -q "DPkg::Lock::Timeout=1" "$work/apt.log" || fail "apt-get was not asked to wait for the lock"
[ "$(grep -c 'waiting for it' "$work/out")" -eq 1 ] || fail "the wait is said more than once"
! grep -qv "^DEBIAN_FRONTEND=noninteractive " "$work/apt.log" || fail "apt-get may ask questions (DEBIAN_FRONTEND lost)"

# A lock that stays taken: the set-up ends, failed, once its bound has passed.
run_setup 1000000 3
[ "$status" -ne 0 ] || fail "a lock that never frees passed"
grep -q "Could not get lock" "$work/out" || fail "apt's reason is not shown"
grep -q "gave up after 3 s: another package manager still holds apt's lock" "$work/out" || fail "no word of giving up"
! grep -q " install " "$work/apt.log" || fail "installed without the lock"
echo "ok"
