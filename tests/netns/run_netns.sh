#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The launcher behind a home router, in network namespaces this script makes and deletes:
#
#   wan     the internet's stand-in: a bridge with 203.0.113.1 and 203.0.113.3, where a STUN
#           stand-in tells the router its outside address (miniupnpd forwards nothing for an
#           address it cannot confirm as reachable from outside)
#   router  203.0.113.2 outside, 198.51.100.1 inside: nftables masquerade, a forward policy of
#           drop, and miniupnpd (NAT-PMP and UPnP IGD on the inside)
#   lan     the player's machine, 198.51.100.10
#   peer    another player on the internet, 203.0.113.20
#
# Cases: fnrx32 --invite and a hosted game ask the router; the invite names 203.0.113.2; the
# peer reaches the game's UDP port and the map exchange on TCP through the forwardings; after
# SIGTERM, the game's end, the window's closing and a SIGKILL followed by the next start the
# router's table is empty; a router that forwards only UDP makes the joiner's Launch name the
# missing TCP port, and Cancel starts nothing.
#
# usage: run_netns.sh FNRX32 NETNS_ROLES
# Needs root, ip netns, nft, miniupnpd (miniupnpd-nftables), natpmpc, curl and python3;
# without them it exits 77 (skipped) with the reason.
set -uo pipefail

fnrx32=$(realpath "$1")
roles=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
standins=$here/standins.py

skip() {
  echo "SKIP: $*"
  exit 77
}

[ "$(id -u)" -eq 0 ] || skip "the router suite makes network namespaces and needs root"
for tool in ip nft miniupnpd natpmpc curl python3 unshare timeout; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh installs it)"
done

tag=fnrx$$
W=$tag-wan
R=$tag-router
L=$tag-lan
P=$tag-peer
ip netns add "$W" 2>/dev/null || skip "ip netns does not work here (no network namespaces)"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/fnrx-netns.XXXXXX")
pids=()
failures=0

# Every process this script started, ended by its pid; the namespaces and the scratch folder.
cleanup() {
  local pid i
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    for i in $(seq 50); do ended "$pid" && break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  for ns in "$P" "$L" "$R" "$W"; do ip netns del "$ns" 2>/dev/null; done
  if [ "$failures" -ne 0 ]; then
    echo "---- what miniupnpd said of STUN, forwardings and failures"
    grep -iE 'stun|redirect|natpmp|error|warn|fail|refus' "$scratch/miniupnpd.log" | tail -n 60
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# (Background processes are started with ip netns exec itself, which becomes the program, so
# that $! is the program's pid.)
in_ns() {
  local ns=$1
  shift
  ip netns exec "$ns" "$@"
}

# Waits (polling, bounded) until the command succeeds.
await() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# True once process $1 has ended (an unreaped child counts as ended).
ended() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  [ "${stat%% *}" = Z ]
}

# Waits for a process of this script to end, bounded; its exit status, or 124 after the bound
# (the process is then killed).
await_exit() {
  local pid=$1 seconds=$2
  if ! await "$seconds" ended "$pid"; then
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 124
  fi
  wait "$pid"
}

# ---- the network ----------------------------------------------------------------------------
for ns in "$R" "$L" "$P"; do ip netns add "$ns" || exit 1; done
for ns in "$W" "$R" "$L" "$P"; do in_ns "$ns" ip link set lo up; done

in_ns "$W" ip link add br0 type bridge
in_ns "$W" ip addr add 203.0.113.1/24 dev br0
in_ns "$W" ip addr add 203.0.113.3/24 dev br0
in_ns "$W" ip link set br0 up
ip link add rwan netns "$R" type veth peer name torouter netns "$W"
ip link add eth0 netns "$P" type veth peer name topeer netns "$W"
ip link add rlan netns "$R" type veth peer name eth0 netns "$L"
for leg in torouter topeer; do
  in_ns "$W" ip link set "$leg" master br0
  in_ns "$W" ip link set "$leg" up
done

in_ns "$R" ip addr add 203.0.113.2/24 dev rwan
in_ns "$R" ip addr add 198.51.100.1/24 dev rlan
in_ns "$R" ip link set rwan up
in_ns "$R" ip link set rlan up
in_ns "$R" ip route add default via 203.0.113.1
in_ns "$R" sysctl -q -w net.ipv4.ip_forward=1

in_ns "$L" ip addr add 198.51.100.10/24 dev eth0
in_ns "$L" ip link set eth0 up
in_ns "$L" ip route add default via 198.51.100.1

in_ns "$P" ip addr add 203.0.113.20/24 dev eth0
in_ns "$P" ip link set eth0 up

# The router's rules: what goes out is masqueraded, what comes in is dropped unless miniupnpd
# (or the manual forwarding below) lets it through. The chains are those miniupnpd-nftables
# writes into: table inet filter, chains miniupnpd, prerouting_miniupnpd, postrouting_miniupnpd.
in_ns "$R" nft -f - <<'EOF' || { fail "nftables rules not accepted"; exit 1; }
table inet filter {
  chain forward {
    type filter hook forward priority 0; policy drop;
    ct state established,related accept
    iifname "rlan" oifname "rwan" accept
    jump miniupnpd
  }
  chain miniupnpd {
  }
  chain prerouting {
    type nat hook prerouting priority -100; policy accept;
    jump prerouting_miniupnpd
  }
  chain postrouting {
    type nat hook postrouting priority 100; policy accept;
    jump postrouting_miniupnpd
    oifname "rwan" masquerade
  }
  chain prerouting_miniupnpd {
  }
  chain postrouting_miniupnpd {
  }
}
EOF

# The router's forwardings: its DNAT rules, one a line.
forwardings() {
  in_ns "$R" nft list chain inet filter prerouting_miniupnpd | grep dnat
}
forwarding_count() {
  forwardings | wc -l
}
no_forwardings() {
  [ "$(forwarding_count)" -eq 0 ]
}
# True when the router forwards UDP and TCP port $1 to the player's machine, and nothing else.
# (nft shows miniupnpd's rules with the IP protocol as a number: 0x11 UDP, 0x6 TCP.)
forwards_game() {
  local rules
  rules=$(forwardings)
  [ "$(printf '%s\n' "$rules" | grep -c .)" -eq 2 ] &&
    printf '%s\n' "$rules" | grep -q "0x11 th dport $1 dnat ip to 198.51.100.10:$1\$" &&
    printf '%s\n' "$rules" | grep -q "0x6 th dport $1 dnat ip to 198.51.100.10:$1\$"
}

# ---- the STUN stand-in and miniupnpd ----------------------------------------------------------
ip netns exec "$W" python3 "$standins" stun 203.0.113.1 203.0.113.3 3478 \
  >"$scratch/stun.log" 2>&1 &
pids+=($!)

cat >"$scratch/miniupnpd.conf" <<EOF
ext_ifname=rwan
listening_ip=rlan
http_port=5000
enable_natpmp=yes
enable_upnp=yes
secure_mode=yes
system_uptime=no
notify_interval=60
clean_ruleset_interval=0
ext_perform_stun=yes
ext_stun_host=203.0.113.1
ext_stun_port=3478
uuid=3b1f2c9e-5a4d-4e3f-9c2b-8d7e6f5a4b3c
allow 1024-65535 198.51.100.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
EOF
# miniupnpd logs through syslog, and without /dev/log to the machine's console. In a mount
# namespace of its own its console is /dev/null; -d copies every message to its standard error,
# which goes to its log file.
ip netns exec "$R" unshare --mount --propagation private \
  sh -c 'mount --bind /dev/null /dev/console && exec miniupnpd -d -f "$1" -P "$2"' \
  sh "$scratch/miniupnpd.conf" "$scratch/miniupnpd.pid" \
  >>"$scratch/miniupnpd.log" 2>&1 &
pids+=($!)

# Ready: NAT-PMP tells the public address STUN confirmed, and UPnP serves its description.
# (miniupnpc's own client calls this router "not connected": it judges its outside interface's
# TEST-NET address, not what STUN found; the launcher asks for the public address itself.)
router_ready() {
  in_ns "$L" timeout 5 natpmpc -g 198.51.100.1 2>/dev/null | grep -q 'Public IP address : 203.0.113.2' &&
    in_ns "$L" timeout 5 curl -sf http://198.51.100.1:5000/rootDesc.xml >/dev/null
}
if ! await 30 router_ready; then
  fail "miniupnpd did not come up with 203.0.113.2 as its public address:" \
    "$(in_ns "$L" timeout 5 natpmpc -g 198.51.100.1 2>&1)"
  exit 1
fi

home_env() {
  local name=$1
  mkdir -p "$scratch/$name/home" "$scratch/$name/config" "$scratch/$name/state"
  echo "HOME=$scratch/$name/home XDG_CONFIG_HOME=$scratch/$name/config" \
    "XDG_STATE_HOME=$scratch/$name/state XDG_CACHE_HOME=$scratch/$name/cache"
}

# ---- 1. fnrx32 --invite: the invite, the peer through the forwardings, SIGTERM -----------------
echo "== --invite, the peer through the forwardings, SIGTERM"
# shellcheck disable=SC2046
ip netns exec "$L" env $(home_env invite) "$fnrx32" --invite ipx 21300 \
  >"$scratch/invite.out" 2>"$scratch/invite.err" &
invite=$!
pids+=("$invite")
if await 15 grep -qs . "$scratch/invite.out"; then
  line=$(head -n 1 "$scratch/invite.out")
  [ "$line" = "Join my game at 203.0.113.2:21300" ] || fail "the invite reads: $line"
  forwards_game 21300 || fail "the router does not forward UDP and TCP 21300: $(forwardings)"
  ip netns exec "$L" python3 "$standins" serve 21300 >"$scratch/serve.log" 2>&1 &
  serve=$!
  pids+=("$serve")
  in_ns "$P" timeout 30 python3 "$standins" reach 203.0.113.2 21300 ||
    fail "the peer did not reach the player's UDP and TCP port 21300"
  forwards_game 21300 || fail "the forwardings went while --invite ran: $(forwardings)"
  kill -TERM "$serve"
  kill -TERM "$invite"
  await_exit "$invite" 10
  status=$?
  [ "$status" -eq 0 ] || fail "--invite ended with $status after SIGTERM"
  no_forwardings || fail "forwardings left after --invite's SIGTERM: $(forwardings)"
else
  fail "--invite printed no invite: $(cat "$scratch/invite.err")"
fi

# ---- 2. a hosted game: the peer fetches the map exchange's description through the router; the
# game's end and the window's closing remove the forwardings ------------------------------------
echo "== a hosted game: the map exchange through the router, the game's end, the window's close"
turns=$scratch/turns
mkdir -p "$turns"
# shellcheck disable=SC2046
ip netns exec "$L" env $(home_env host) FNRX_NETNS_DIR="$turns" FNRX_NETNS_PORT=21310 \
  FNRX_NETNS_WAN=203.0.113.2 FNRX_NETNS_STANDINS="$standins" \
  "$roles" --gtest_filter=NetnsRoles.HostsGamesBehindTheRouter >"$scratch/host.log" 2>&1 &
host=$!
pids+=("$host")
turn() { [ -e "$turns/$1" ]; }
if await 60 turn host-ready; then
  forwards_game 21310 || fail "the hosted game's ports are not forwarded: $(forwardings)"
  in_ns "$P" env FNRX_NETNS_DIR="$turns" FNRX_NETNS_HOST=203.0.113.2 FNRX_NETNS_PORT=21310 \
    timeout 60 "$roles" --gtest_filter=NetnsRoles.ReachesTheHostThroughTheRouter \
    >"$scratch/peer.log" 2>&1 || { fail "the peer did not reach the hosted game"; cat "$scratch/peer.log"; }
  touch "$turns/peer-done"
  if await 60 turn game-ended; then
    # The removal at a game's end runs aside from the window: waited for, bounded.
    await 10 no_forwardings || fail "forwardings left after the game ended: $(forwardings)"
  else
    fail "the hosted game did not end"
  fi
  touch "$turns/ended-checked"
  if await 60 turn host-ready-2; then
    forwards_game 21310 || fail "the second game's ports are not forwarded: $(forwardings)"
    touch "$turns/peer-done-2"
    if await 30 turn closed; then
      no_forwardings || fail "forwardings left after the window closed: $(forwardings)"
    else
      fail "the window did not close"
    fi
  else
    fail "the second game was not hosted"
  fi
else
  fail "the launcher did not host"
fi
await_exit "$host" 60
status=$?
[ "$status" -eq 0 ] || { fail "the hosting launcher's test ended with $status"; cat "$scratch/host.log"; }

# ---- 3. SIGKILL, then the next start removes what the killed launcher left -------------------
echo "== SIGKILL, then the next start"
# shellcheck disable=SC2046
ip netns exec "$L" env $(home_env killed) "$fnrx32" --invite ipx 21320 \
  >"$scratch/killed.out" 2>"$scratch/killed.err" &
killed=$!
pids+=("$killed")
if await 15 grep -qs . "$scratch/killed.out"; then
  kill -KILL "$killed"
  await_exit "$killed" 10 2>/dev/null
  forwards_game 21320 || fail "a killed --invite left no forwardings to remove: $(forwardings)"
  [ -n "$(find "$scratch/killed/state" -name 'router-*')" ] ||
    fail "the killed launcher left no record of its forwardings"
  # The next start: the launcher's window (offscreen), which removes them aside.
  # shellcheck disable=SC2046
  ip netns exec "$L" env $(home_env killed) QT_QPA_PLATFORM=offscreen "$fnrx32" \
    >"$scratch/next.log" 2>&1 &
  next=$!
  pids+=("$next")
  await 20 no_forwardings ||
    { fail "the next start left the killed one's forwardings: $(forwardings)"; cat "$scratch/next.log";
      find "$scratch/killed/state" -ls; cat "$scratch/killed/state"/*/router-*; ps -p "$killed"; }
  await 10 eval '[ -z "$(find "$scratch/killed/state" -name "router-*")" ]' ||
    fail "the killed launcher's record stayed after the next start"
  kill -TERM "$next"
  await_exit "$next" 20
  status=$?
  [ "$status" -eq 0 ] || { fail "the next start ended with $status after SIGTERM"; cat "$scratch/next.log"; }
else
  fail "--invite printed no invite: $(cat "$scratch/killed.err")"
fi

# ---- 4. a router that forwards only UDP: the joiner is told of the TCP port -------------------
echo "== a router that forwards only UDP"
in_ns "$R" nft add rule inet filter prerouting iifname rwan udp dport 21330 \
  dnat ip to 198.51.100.10
in_ns "$R" nft insert rule inet filter forward iifname rwan ip daddr 198.51.100.10 \
  udp dport 21330 accept
ip netns exec "$L" python3 "$standins" serve 21330 >"$scratch/serve2.log" 2>&1 &
pids+=($!)
in_ns "$P" env FNRX_NETNS_DIR="$turns" FNRX_NETNS_HOST=203.0.113.2 FNRX_NETNS_PORT=21330 \
  timeout 120 "$roles" --gtest_filter=NetnsRoles.AJoinerOfAUdpOnlyForwardIsToldOfTheTcpPort \
  >"$scratch/joiner.log" 2>&1 || { fail "the joiner behind a UDP-only forwarding"; cat "$scratch/joiner.log"; }

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "the router suite passed"
exit 0
