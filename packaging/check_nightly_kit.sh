#!/bin/bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 KRO!VEVE developers
# Installs the .deb with dpkg in a throwaway root (this host's own files
# under a copy-on-write layer, in a private mount namespace, so nothing
# outlives the check) and sets up the nightly kit there as its README says:
# the package must make the account and the log directory, cron must accept
# the file's name, the cron line as installed must run as its account on
# the demo board and keep each night in the log as text grep reads, a
# failed night must write its one line to the job's standard error (cron
# mails it) and a good one nothing, the README's try-it line must run the
# job, logrotate must rotate the log, systemd must accept the units and
# their account, the unit's command must give the journal text it shows
# without -a and fail on a failed night, and purging must remove the logs.
# Needs root.
#
#   packaging/check_nightly_kit.sh PACKAGE.deb
set -euo pipefail

if [ "${KROVEVE_KIT_NAMESPACE:-}" != 1 ]; then
  layer=$(mktemp -d)
  status=0
  unshare --mount --propagation private --fork \
    env KROVEVE_KIT_NAMESPACE=1 "$(realpath "$0")" "$(realpath "$1")" "$layer" || status=$?
  rmdir "$layer"  # its mounts ended with the namespace
  exit "$status"
fi
deb=$1 layer=$2

mount -t tmpfs kit-layer "$layer"
mkdir "$layer/upper" "$layer/work" "$layer/root"
mount -t overlay kit-root -o "lowerdir=/,upperdir=$layer/upper,workdir=$layer/work" "$layer/root"
root=$layer/root
mount --rbind /dev "$root/dev"
mount -t proc proc "$root/proc"
mount -t tmpfs run "$root/run"
mount -t tmpfs tmp "$root/tmp"
# The host's journal, where one runs, for the unit's output read back.
if [ -S /run/systemd/journal/stdout ]; then
  mkdir -p "$root/run/systemd/journal"
  mount --bind /run/systemd/journal "$root/run/systemd/journal"
fi
cp "$deb" "$root/tmp/kroveve.deb"

# Everything below runs in the new root.
in_root() {
  set -euo pipefail
  local account=kroveve doc=/usr/share/doc/kroveve
  fail() { echo "nightly kit: $*" >&2; exit 1; }

  # A root without the package, its account or its logs.
  if dpkg -s kroveve >/dev/null 2>&1; then dpkg --purge kroveve >/dev/null; fi
  if getent passwd "$account" >/dev/null; then deluser --quiet --system "$account" >/dev/null; fi
  if getent group "$account" >/dev/null; then delgroup --quiet --system "$account" >/dev/null; fi
  rm -rf /var/log/kroveve /etc/cron.d/kroveve /etc/kroveve /srv/bbs

  dpkg -i /tmp/kroveve.deb >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; fail "dpkg -i failed"; }
  getent passwd "$account" >/dev/null || fail "the package made no account $account"
  [ "$(stat -c '%U:%G %a' /var/log/kroveve)" = "$account:adm 2750" ] ||
    fail "the log directory is $(stat -c '%U:%G %a' /var/log/kroveve 2>&1)"
  dpkg -i /tmp/kroveve.deb >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; fail "a second dpkg -i failed"; }

  # The README's own commands: the lister's directory for the account, the
  # cron file in place.
  local readme=$doc/examples/nightly/README
  local board_c=/srv/bbs/c lister=/srv/bbs/c/pcb/lister
  mkdir -p /srv/bbs
  cp -r "$doc/examples/demo-board/c" "$board_c"
  mkdir "$lister"
  cp "$doc/examples/demo-board/KRO!VEVE.CFG" "$lister/"
  local command
  command=$(grep -E "^    chown $account $lister\$" "$readme") || fail "the README has no chown"
  eval "$command"
  command=$(grep -E '^    cp .* /etc/cron\.d/' "$readme") || fail "the README has no cp to /etc/cron.d"
  eval "$command"

  # Cron reads only names of letters, digits, '_' and '-' (run-parts's rule).
  local cron_file=${command##* }
  [ -f "$cron_file" ] || fail "the README's cp made no $cron_file"
  [[ "$(basename "$cron_file")" =~ ^[A-Za-z0-9_-]+$ ]] || fail "cron skips $cron_file"
  mkdir /tmp/names
  install -m 755 "$cron_file" /tmp/names/
  [ "$(run-parts --test /tmp/names)" = "/tmp/names/$(basename "$cron_file")" ] ||
    fail "run-parts skips $cron_file"

  # The one job line: five time fields, the account, the command.
  local line minute hour day month weekday user job
  line=$(grep -Ev '^[[:space:]]*(#|$|[A-Za-z_]+=)' "$cron_file")
  [ "$(wc -l <<< "$line")" -eq 1 ] || fail "not one job line: $line"
  read -r minute hour day month weekday user job <<< "$line"
  [ "$user" = "$account" ] || fail "the cron line runs as $user, not $account"
  # cron turns an unescaped % into a new line.
  [[ "$job" != *%* ]] || fail "the cron line has a %"

  grep -q '^MAILTO=' "$cron_file" || fail "the cron file sets no MAILTO"
  grep -q 'MAILTO' "$readme" || fail "the README does not say MAILTO"

  # Two nights, as cron runs a job: /bin/sh, the account's HOME and LOGNAME,
  # PATH=/usr/bin:/bin, nothing else. What the job writes itself, cron
  # mails: a good night writes nothing.
  local night home said
  home=$(getent passwd "$user" | cut -d: -f6)
  as_cron() {
    runuser -u "$user" -- env -i HOME="$home" LOGNAME="$user" SHELL=/bin/sh PATH=/usr/bin:/bin \
      /bin/sh -c "$job" </dev/null 2>&1
  }
  for night in 1 2; do
    said=$(as_cron) || fail "night $night: the cron line failed"
    [ -z "$said" ] || fail "night $night: a good night would mail: $said"
  done
  # The README's line to try the job now runs it as cron does.
  command=$(grep -E "^    runuser -u $account -- sh -c \"\\\$\(sed " "$readme") ||
    fail "the README has no line to run the cron job now"
  eval "$command" >/dev/null || fail "the README's line to run the cron job failed"
  local log=/var/log/kroveve/main.log
  [ "$(grep -cE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}' "$log")" -eq 3 ] ||
    { cat "$log"; fail "the log does not date three nights"; }
  [ "$(grep -c '^exit status 0$' "$log")" -eq 3 ] || { cat "$log"; fail "a night did not end with 0"; }
  [ "$(grep -cE '^kroveve: [0-9]+ files: [0-9]+ new, [0-9]+ replaced, [0-9]+ unchanged; [0-9]+ removed$' \
    "$log")" -eq 3 ] || { cat "$log"; fail "a night's log does not say what the run did"; }
  [ "$(stat -c %U "$lister/KRO!2.001")" = "$user" ] || fail "no tree written by $user"
  (cd "$lister" && runuser -u "$user" -- kroveve-show >/dev/null) || fail "kroveve-show found the tree unsound"
  # The log is text: grep in a UTF-8 locale prints a conference's lines
  # (with the report's dot as U+2219), not "binary file matches", and no
  # line holds a CR or a bell.
  local found
  found=$(LC_ALL=C.UTF-8 grep 'Main Board' "$log" 2>&1) || fail "grep finds no Main Board in $log"
  [ "$(grep -c . <<< "$found")" -eq 3 ] && [[ "$found" != *"binary file"* ]] &&
    [[ "$found" == *$'\xe2\x88\x99 Main Board'* ]] || fail "grep Main Board in the log gives: $found"
  if LC_ALL=C grep -q $'[\r\a]' "$log"; then fail "the log holds a CR or a bell"; fi
  echo "nightly kit: the cron line as installed ran three times as $user on the demo board, mailing nothing; grep reads $log"

  # A failed night writes its one line to the job's standard error, which
  # cron mails, and keeps the tree: a start-up input gone (exit 1), then
  # the lister directory itself (the cd fails inside the logged part).
  local tree expected
  tree=$(cd "$lister" && sha256sum -- KRO* | sha256sum)
  mv "$board_c/pcb/pcboard.dat" /tmp/pcboard.dat
  said=$(as_cron) || fail "the failed night's cron line failed itself"
  expected="kroveve: board main: exit 1, see $log"
  [ "$said" = "$expected" ] || fail "a failed night said \"$said\", not \"$expected\""
  [ "$(tail -1 "$log")" = "exit status 1" ] || { cat "$log"; fail "the log has no failed night"; }
  [ "$(cd "$lister" && sha256sum -- KRO* | sha256sum)" = "$tree" ] || fail "a failed night changed the tree"
  mv /tmp/pcboard.dat "$board_c/pcb/pcboard.dat"
  mv "$lister" "$lister.away"
  said=$(as_cron) || fail "the cron line failed itself without its lister directory"
  [ "$said" = "kroveve: board main: exit 2, see $log" ] || fail "without the lister directory: $said"
  [ "$(tail -1 "$log")" = "exit status 2" ] && tail -2 "$log" | grep -q "$lister" ||
    { cat "$log"; fail "the log does not tell the lister directory gone"; }
  mv "$lister.away" "$lister"
  echo "nightly kit: failed nights (exit 1, then the lister directory gone) each wrote one line for cron to mail; the tree stayed"

  # The package's logrotate file rotates the log as the account owns it.
  [ -f /etc/logrotate.d/$account ] || fail "the package installs no /etc/logrotate.d/$account"
  if command -v logrotate >/dev/null; then
    logrotate -f -s /tmp/logrotate.state /etc/logrotate.d/$account ||
      fail "logrotate refused /etc/logrotate.d/$account"
    [ -f "$log.1" ] && [ "$(stat -c '%U:%G %a' "$log")" = "$account:adm 640" ] ||
      fail "logrotate left $(ls -l /var/log/kroveve)"
    echo "nightly kit: logrotate rotated $log with the package's file"
  fi

  # The systemd pair, placed as the README says (systemctl aside: no
  # manager runs here), then checked and its command run as the unit would.
  while read -r command; do
    eval "$command"
  done < <(grep -E '^    (install -d|cp) .*(kroveve@|board\.env)|^    install -d ' "$readme")
  local unit=/etc/systemd/system/kroveve@.service
  [ -f "$unit" ] && [ -f /etc/systemd/system/kroveve@.timer ] && [ -f /etc/kroveve/main.env ] ||
    fail "the README's systemd commands placed the files elsewhere"
  systemd-analyze verify kroveve@main.service kroveve@main.timer ||
    fail "systemd-analyze verify refused the units"
  user=$(sed -n 's/^User=//p' "$unit")
  getent passwd "$user" >/dev/null || fail "the unit's User=$user has no account"
  local exec_start
  exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
  # The unit's command with its environment, both streams as the journal
  # gets them.
  unit_command() {
    (set -a; . /etc/kroveve/main.env
     while read -r setting; do eval "$setting"; done < <(sed -n 's/^Environment=//p' "$unit")
     set +a
     eval "set -- $exec_start"
     runuser -u "$user" -- "$@" </dev/null 2>&1)
  }
  rm "$lister/KRO!2.001"
  unit_command >/tmp/journal.stream || fail "the unit's command failed"
  [ -f "$lister/KRO!2.001" ] || fail "the unit's command wrote no tree"
  # journalctl shows a line as "[N blob data]" unless -a when it is not
  # UTF-8 or holds a control byte: the stream holds none.
  iconv -f UTF-8 -t UTF-8 /tmp/journal.stream >/dev/null || fail "the unit's output is not UTF-8"
  if tr -d '\n' </tmp/journal.stream | LC_ALL=C grep -q '[[:cntrl:]]'; then
    fail "the unit's output holds a control byte"
  fi
  grep -q $'\xe2\x88\x99 Main Board' /tmp/journal.stream || fail "the unit's output has no Main Board line"
  if [ -S /run/systemd/journal/stdout ] && command -v systemd-cat >/dev/null; then
    local tag=kroveve-kit-$$
    unit_command | systemd-cat -t "$tag" || fail "the unit's command failed into the journal"
    sleep 1
    local shown
    shown=$(journalctl -t "$tag" -o cat --no-pager)
    [[ "$shown" == *$'\xe2\x88\x99 Main Board'* && "$shown" != *"blob data"* ]] ||
      fail "journalctl without -a shows: $shown"
    echo "nightly kit: the journal shows the unit's report without -a"
  else
    echo "nightly kit: no journal on this machine; the unit's output is UTF-8 text without control bytes"
  fi
  # A failed night fails the unit, which systemctl --failed then lists.
  mv "$lister" "$lister.away"
  if unit_command >/dev/null; then fail "the unit's command succeeded without its lister directory"; fi
  mv "$lister.away" "$lister"
  echo "nightly kit: systemd-analyze verify accepts kroveve@main.service and .timer; their command ran as $user and fails on a failed night"

  dpkg --purge kroveve >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; fail "dpkg --purge failed"; }
  [ ! -e /var/log/kroveve ] || fail "purging left /var/log/kroveve"
  echo "nightly kit: purging removed the logs"
}

chroot "$root" /bin/bash -c "$(declare -f in_root); in_root"
