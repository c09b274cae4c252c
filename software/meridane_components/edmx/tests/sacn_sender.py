#!/usr/bin/env python3
"""Sends sACN data packets to consecutive universes by multicast, for the receiver tests.

usage: sacn_sender.py <source address> <first universe> <count> <seconds> [<cid byte>]
Channel 0 of universe u carries u & 0xFF, channel 1 the cid byte. Stops after <seconds>.
"""
import socket
import struct
import sys
import time


def packet(cid, universe, values):
    n = 126 + len(values)
    b = bytearray(n)
    struct.pack_into(">HH12s", b, 0, 0x0010, 0, b"ASC-E1.17\0\0\0")
    struct.pack_into(">HI16s", b, 16, 0x7000 | (n - 16), 4, cid)
    struct.pack_into(">HI", b, 38, 0x7000 | (n - 38), 2)
    b[44:44 + 13] = b"python sender"
    b[108] = 100  # priority
    struct.pack_into(">HBBH", b, 109, 0, 0, 0, universe)  # sync address, sequence, options
    struct.pack_into(">HBBHHH", b, 115, 0x7000 | (n - 115), 0x02, 0xA1, 0, 1, len(values) + 1)
    b[125] = 0  # START code
    b[126:] = values
    return bytes(b)


def main():
    source, first, count, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    cid_byte = int(sys.argv[5]) if len(sys.argv) > 5 else 1
    cid = bytes([cid_byte] * 16)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(source))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
    packets = [(packet(cid, u, bytes([u & 0xFF, cid_byte])), ("239.255.%d.%d" % (u >> 8, u & 0xFF), 5568))
               for u in range(first, first + count)]
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for data, group in packets:
            s.sendto(data, group)
        time.sleep(0.025)


if __name__ == "__main__":
    main()
