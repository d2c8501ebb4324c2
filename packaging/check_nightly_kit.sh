#!/bin/bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 KRO!VEVE developers
# Installs the .deb with dpkg in a throwaway root (this host's own files
# under a copy-on-write layer, in a private mount namespace, so nothing
# outlives the check) and sets up the nightly kit there as its README says:
# the package must make the account and the log directory, cron must accept
# the file's name, the cron line as installed must run as its account on
# the demo board and keep each night in the log, systemd must accept the
# units and their account, and purging must remove the logs. Needs root.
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
  local board_c=/srv/bbs/c lister=/srv/bbs/c/lister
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

  # Two nights, as cron runs a job: /bin/sh, the account's HOME and LOGNAME,
  # PATH=/usr/bin:/bin, nothing else.
  local night home
  home=$(getent passwd "$user" | cut -d: -f6)
  for night in 1 2; do
    runuser -u "$user" -- env -i HOME="$home" LOGNAME="$user" SHELL=/bin/sh PATH=/usr/bin:/bin \
      /bin/sh -c "$job" </dev/null || fail "night $night: the cron line failed"
  done
  local log=/var/log/kroveve/main.log
  [ "$(grep -cE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}' "$log")" -eq 2 ] ||
    { cat "$log"; fail "the log does not date two nights"; }
  [ "$(grep -c '^exit status 0$' "$log")" -eq 2 ] || { cat "$log"; fail "a night did not end with 0"; }
  [ "$(stat -c %U "$lister/KRO!2.001")" = "$user" ] || fail "no tree written by $user"
  (cd "$lister" && runuser -u "$user" -- kroveve-show >/dev/null) || fail "kroveve-show found the tree unsound"
  echo "nightly kit: the cron line as installed ran twice as $user on the demo board; $log keeps both nights"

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
  rm "$lister/KRO!2.001"
  (set -a; . /etc/kroveve/main.env; set +a
   eval "set -- $exec_start"
   runuser -u "$user" -- "$@" </dev/null >/dev/null) || fail "the unit's command failed"
  [ -f "$lister/KRO!2.001" ] || fail "the unit's command wrote no tree"
  echo "nightly kit: systemd-analyze verify accepts kroveve@main.service and .timer; their command ran as $user"

  dpkg --purge kroveve >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; fail "dpkg --purge failed"; }
  [ ! -e /var/log/kroveve ] || fail "purging left /var/log/kroveve"
  echo "nightly kit: purging removed the logs"
}

chroot "$root" /bin/bash -c "$(declare -f in_root); in_root"
