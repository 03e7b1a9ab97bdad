#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Stand-ins for the router suite, each run inside one of its network namespaces.

  stun ADDR_A ADDR_B PORT   a STUN server (RFC 5389 Binding, RFC 3489 CHANGE-REQUEST) on two
                            addresses and two ports, so that the router's daemon learns that its
                            outside address is reachable as it is
  serve PORT                the host's side of a game: UDP echo (and DOSBox's IPX tunnel answer
                            to a registration) and a TCP greeting at PORT on every address
  dosbox                    DOSBox hosting an IPX game, as far as the network sees it: UDP echo at
                            $FNRX_NETNS_PORT until the file $FNRX_NETNS_STOP appears (its pid
                            in $FNRX_NETNS_STOP.pid)
  reach HOST PORT           the peer: a UDP echo and the TCP greeting of `serve` through HOST

Every stand-in ends by itself after a bounded time; the suite ends them earlier by their pid.
"""
import os
import select
import socket
import struct
import sys
import time

LIFETIME = 600  # seconds; none of them outlives a forgotten suite by much


def stun(addr_a, addr_b, port):
    port = int(port)
    socks = {}
    for addr in (addr_a, addr_b):
        for p in (port, port + 1):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind((addr, p))
            socks[(addr, p)] = s
    end = time.monotonic() + LIFETIME
    while time.monotonic() < end:
        ready, _, _ = select.select(list(socks.values()), [], [], 1.0)
        for s in ready:
            data, peer = s.recvfrom(2048)
            if len(data) < 20 or data[0:2] != b"\x00\x01":
                continue
            change = 0
            pos = 20
            while pos + 4 <= len(data):
                kind, length = struct.unpack("!HH", data[pos:pos + 4])
                if kind == 0x0003 and length == 4 and pos + 8 <= len(data):
                    change = data[pos + 7]
                pos += 4 + length + (-length % 4)
            here_addr, here_port = s.getsockname()
            reply_addr = addr_b if (change & 0x4) and here_addr == addr_a else (
                addr_a if change & 0x4 else here_addr)
            reply_port = (port + 1 if here_port == port else port) if change & 0x2 else here_port
            mapped = struct.pack("!BBH4s", 0, 1, peer[1], socket.inet_aton(peer[0]))
            attribute = struct.pack("!HH", 0x0001, len(mapped)) + mapped
            answer = b"\x01\x01" + struct.pack("!H", len(attribute)) + data[4:20] + attribute
            socks[(reply_addr, reply_port)].sendto(answer, peer)


def tunnel_answer():
    # DOSBox's answer to a registration: a bare IPX header addressed to the client, socket 2.
    a = bytearray(30)
    a[0] = a[1] = 0xFF
    a[3] = 30
    a[10] = 127
    a[13] = 1
    a[17] = 2
    a[21] = 1
    a[29] = 2
    return bytes(a)


def is_registration(data):
    return len(data) == 30 and data[0:4] == b"\xff\xff\x00\x1e"


def udp_socket(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", port))
    return s


def answer_datagram(s):
    data, peer = s.recvfrom(2048)
    s.sendto(tunnel_answer() if is_registration(data) else data, peer)


def serve(port):
    port = int(port)
    udp = udp_socket(port)
    tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    tcp.bind(("0.0.0.0", port))
    tcp.listen(8)
    end = time.monotonic() + LIFETIME
    while time.monotonic() < end:
        ready, _, _ = select.select([udp, tcp], [], [], 1.0)
        if udp in ready:
            answer_datagram(udp)
        if tcp in ready:
            conn, _ = tcp.accept()
            conn.sendall(b"fnrx-host\n")
            conn.close()


def dosbox():
    port = int(os.environ["FNRX_NETNS_PORT"])
    stop = os.environ["FNRX_NETNS_STOP"]
    udp = udp_socket(port)
    with open(stop + ".pid", "w") as f:
        f.write(str(os.getpid()))
    end = time.monotonic() + LIFETIME
    while time.monotonic() < end and not os.path.exists(stop):
        ready, _, _ = select.select([udp], [], [], 0.1)
        if ready:
            answer_datagram(udp)


def reach(host, port):
    port = int(port)
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    got = None
    end = time.monotonic() + 10
    while got is None and time.monotonic() < end:
        udp.sendto(b"fnrx-ping", (host, port))
        ready, _, _ = select.select([udp], [], [], 0.5)
        if ready:
            got = udp.recv(2048)
    if got != b"fnrx-ping":
        print(f"no UDP echo from {host}:{port}", file=sys.stderr)
        return 1
    with socket.create_connection((host, port), timeout=10) as conn:
        conn.settimeout(10)
        greeting = conn.recv(64)
    if greeting != b"fnrx-host\n":
        print(f"no TCP greeting from {host}:{port}: {greeting!r}", file=sys.stderr)
        return 1
    return 0


def main(argv):
    commands = {"stun": stun, "serve": serve, "dosbox": dosbox, "reach": reach}
    if len(argv) < 2 or argv[1] not in commands:
        print(__doc__, file=sys.stderr)
        return 2
    return commands[argv[1]](*argv[2:]) or 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
