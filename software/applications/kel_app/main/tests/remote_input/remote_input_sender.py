#!/usr/bin/env python3
"""Peer-side senders for the Remote Controls page's real-input tests.

k2:   a K2 motion-control system: valid datagrams to the K2 multicast group, written from
      the datagram table (big-endian, "KINESYS NET" header, 10-byte entries), not from the
      controller's own decoder.
load: 8 OLA universes at full DMX rate through ola_streaming_client, and malformed Art-Net,
      sACN and K2 datagrams at the same time; ends every universe on a known last frame.

Every loop is bounded in count and time; traffic leaves only through the address given.
"""
import argparse
import random
import socket
import struct
import subprocess
import sys
import time

K2_PORT = 6061
ARTNET_PORT = 6454
SACN_PORT = 5568


def k2_datagram(header, entries):
    body = b"KINESYS NET\0" + struct.pack(">HH", 3, header) + b"\0" * 4
    body += struct.pack(">B", len(entries)) + b"\0" * 9
    for k2_id, value in entries:
        body += struct.pack(">Hi", k2_id & 0xFFFF, value) + b"\0" * 4
    return body


def sender(own_ip):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(own_ip))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    return s


def run_k2(args):
    s = sender(args.own_ip)
    entries = [(args.object * 100 + 0, args.x), (args.object * 100 + 1, args.y), (args.object * 100 + 3, args.rotation)]
    datagram = k2_datagram(args.header, entries)
    end = time.monotonic() + args.seconds
    sent = 0
    while time.monotonic() < end and sent < 10000:
        s.sendto(datagram, (args.group, K2_PORT))
        sent += 1
        time.sleep(1.0 / args.rate)
    print("k2 datagrams sent", sent, flush=True)


def malformed(kind, rng, sacn_universe):
    """One datagram that each receiver must refuse without harm."""
    if kind == 0:  # Art-Net header cut short
        return b"Art-Net\0" + bytes([0x00, 0x50])
    if kind == 1:  # ArtDmx whose length field claims more than is there
        return b"Art-Net\0" + struct.pack("<H", 0x5000) + struct.pack(">H", 14) + bytes([0, 0, 1, 0]) + struct.pack(">H", 512) + b"\x7f" * 20
    if kind == 2:  # ArtDmx with an odd, oversize length
        return b"Art-Net\0" + struct.pack("<H", 0x5000) + struct.pack(">H", 14) + bytes([0, 0, 1, 0]) + struct.pack(">H", 0xFFFF) + b"\x7f" * 600
    if kind == 3:  # sACN root layer with a wrong identifier
        return struct.pack(">HH", 0x0010, 0) + b"ASC-E1.17\0\0\0" + rng.randbytes(100)
    if kind == 4:  # sACN whose flags-and-length fields disagree with the datagram
        pdu = bytearray(struct.pack(">HH", 0x0010, 0) + b"ASC-E1.17\0\0\0")
        pdu += struct.pack(">HI", 0x7000 | 0x3FF, 4) + rng.randbytes(16)
        pdu += struct.pack(">HI", 0x7000 | 0x2FF, 2) + b"x" * 64 + struct.pack(">BHBBH", 100, 0, 0, 0, sacn_universe)
        pdu += struct.pack(">HBBHH", 0x7000 | 0x200, 2, 0xA1, 0, 1) + struct.pack(">H", 600) + b"\x7f" * 40
        return bytes(pdu)
    if kind == 5:  # K2 with an entry count that disagrees with the length
        return b"KINESYS NET\0" + struct.pack(">HH", 3, 0) + b"\0" * 4 + bytes([50]) + b"\0" * 9 + b"\x01" * 30
    if kind == 6:  # K2 of another message type
        return k2_datagram(0, [(500, 0x7FFFFFFF)])[:12] + struct.pack(">H", 9) + k2_datagram(0, [(500, 1)])[14:]
    if kind == 7:  # empty
        return b""
    return rng.randbytes(rng.randrange(1, 1400))  # noise


def run_load(args):
    first, last = (int(v) for v in args.universes.split("-"))
    universes = list(range(first, last + 1))
    clients = [subprocess.Popen([args.client, "-u", str(u)], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, text=True) for u in universes]
    s = sender(args.own_ip)
    rng = random.Random(7)
    group = "239.255.0.%d" % first
    targets = {0: (args.controller_ip, ARTNET_PORT), 1: (args.controller_ip, ARTNET_PORT),
               2: (args.controller_ip, ARTNET_PORT), 3: (group, SACN_PORT), 4: (group, SACN_PORT),
               5: (args.k2_group, K2_PORT), 6: (args.k2_group, K2_PORT), 7: (group, SACN_PORT),
               8: (args.controller_ip, ARTNET_PORT)}
    period = 1.0 / args.rate
    start = time.monotonic()
    end = start + args.seconds
    frames = 0
    bad = 0
    next_frame = start
    try:
        while time.monotonic() < end and frames < args.rate * args.seconds + 10:
            now = time.monotonic()
            if now >= next_frame:
                value = frames % 256
                for index, client in enumerate(clients):
                    client.stdin.write(",".join(str((value + index + c) % 256) for c in range(512)) + "\n")
                    client.stdin.flush()
                frames += 1
                next_frame += period
            # The malformed share of this slice of time, spread over the run.
            due = min(args.malformed, int(args.malformed * (time.monotonic() - start) / args.seconds))
            while bad < due:
                kind = bad % 9
                try:
                    s.sendto(malformed(kind, rng, first), targets[kind])
                except OSError:
                    pass
                bad += 1
            time.sleep(min(0.002, max(0.0, next_frame - time.monotonic())))
        while bad < args.malformed:
            try:
                s.sendto(malformed(bad % 9, rng, first), targets[bad % 9])
            except OSError:
                pass
            bad += 1
        # The last frame of every universe is known to the test and falls, unlike every frame
        # before it, from channel to channel: 255 - 16 n - (channel - 1) on universe first + n.
        for index, client in enumerate(clients):
            client.stdin.write(",".join(str((255 - index * 16 - c) % 256) for c in range(512)) + "\n")
            client.stdin.flush()
        time.sleep(0.3)
    finally:
        for client in clients:
            try:
                client.stdin.close()
            except OSError:
                pass
        for client in clients:
            try:
                client.wait(timeout=5)
            except subprocess.TimeoutExpired:
                client.kill()
    print("frames", frames, "malformed", bad, flush=True)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    k2 = sub.add_parser("k2")
    k2.add_argument("--own-ip", required=True)
    k2.add_argument("--group", default="239.195.0.1")
    k2.add_argument("--object", type=int, required=True)
    k2.add_argument("--x", type=int, required=True)
    k2.add_argument("--y", type=int, required=True)
    k2.add_argument("--rotation", type=int, required=True)
    k2.add_argument("--header", type=int, default=0)
    k2.add_argument("--seconds", type=float, default=8.0)
    k2.add_argument("--rate", type=float, default=25.0)
    load = sub.add_parser("load")
    load.add_argument("--own-ip", required=True)
    load.add_argument("--controller-ip", required=True)
    load.add_argument("--k2-group", default="239.195.0.1")
    load.add_argument("--client", default="ola_streaming_client")
    load.add_argument("--universes", required=True)
    load.add_argument("--seconds", type=float, default=10.0)
    load.add_argument("--rate", type=float, default=44.0)
    load.add_argument("--malformed", type=int, default=20000)
    args = parser.parse_args()
    if args.command == "k2":
        run_k2(args)
    else:
        run_load(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
