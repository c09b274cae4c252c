#!/usr/bin/env python3
"""Processor time of sACN receive at full load: our receiver against OLA's olad.

    python3 bench/edmx/sacn_receive_cost.py <build dir> [--seconds 12] [--universes 256]
            [--rate 44] [--only ours|olad]

Builds a namespace pair joined by a veth pair (root and iproute2 needed), sends from one end
`universes` full 512-slot universes from two sources at `rate` Hz with constant data, and runs
on the other end first `tools/edmx_monitor --sacn 1-<universes>` (which prints only on change),
then `olad` with its E1.31 plugin and one input port patched per universe. Each receiver runs
alone; its processor time (user + system) is read from /proc over the same window after a
warm-up. Prints both as a share of one core and their ratio.
"""
import argparse
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import uuid

SENDER_ADDRESS = "10.203.0.1"
RECEIVER_ADDRESS = "10.203.0.2"
SACN_PORT = 5568
WARM_UP_S = 3.0


def run(*command, check=True):
    result = subprocess.run(command, capture_output=True, text=True)
    if check and result.returncode != 0:
        sys.exit(f"sacn_receive_cost: `{' '.join(command)}` failed: {result.stderr.strip()}")
    return result


class NamespacePair:
    def __init__(self):
        tag = os.getpid()
        self.sender_ns, self.receiver_ns = f"kelsacn{tag}s", f"kelsacn{tag}r"
        self.sender_link, self.receiver_link = f"ks{tag}", f"kr{tag}"

    def __enter__(self):
        for step in (["netns", "add", self.sender_ns], ["netns", "add", self.receiver_ns],
                     ["link", "add", self.sender_link, "type", "veth", "peer", "name", self.receiver_link],
                     ["link", "set", self.sender_link, "netns", self.sender_ns],
                     ["link", "set", self.receiver_link, "netns", self.receiver_ns],
                     ["-n", self.sender_ns, "addr", "add", SENDER_ADDRESS + "/24", "dev", self.sender_link],
                     ["-n", self.receiver_ns, "addr", "add", RECEIVER_ADDRESS + "/24", "dev", self.receiver_link],
                     ["-n", self.sender_ns, "link", "set", self.sender_link, "up"],
                     ["-n", self.receiver_ns, "link", "set", self.receiver_link, "up"],
                     ["-n", self.sender_ns, "link", "set", "lo", "up"],
                     ["-n", self.receiver_ns, "link", "set", "lo", "up"],
                     ["-n", self.sender_ns, "route", "add", "224.0.0.0/4", "dev", self.sender_link],
                     ["-n", self.receiver_ns, "route", "add", "224.0.0.0/4", "dev", self.receiver_link]):
            result = run("ip", *step, check=False)
            if result.returncode != 0:
                self.__exit__()
                sys.exit(f"sacn_receive_cost: cannot set up the test network: `ip {' '.join(step)}`: "
                         f"{result.stderr.strip()}")
        return self

    def __exit__(self, *exc):
        for ns in (self.sender_ns, self.receiver_ns):
            pids = run("ip", "netns", "pids", ns, check=False).stdout.split()
            for pid in pids:
                run("kill", "-9", pid, check=False)
            run("ip", "netns", "del", ns, check=False)

    def start(self, ns, command, **kwargs):
        return subprocess.Popen(["ip", "netns", "exec", ns, *command], **kwargs)


def data_packet(cid, universe, sequence):
    """One E1.31 data packet with 512 slots of constant data."""
    slots = bytes((universe + i) & 0xFF for i in range(512))
    dmp = struct.pack(">HBBHHH", 0x7000 | (10 + 1 + 512), 0x02, 0xA1, 0, 1, 513) + b"\x00" + slots
    name = b"kel bench".ljust(64, b"\x00")
    framing = struct.pack(">HI", 0x7000 | (77 + len(dmp)), 0x00000002) + name + struct.pack(
        ">BHBBH", 100, 0, sequence & 0xFF, 0, universe) + dmp
    root = struct.pack(">HH", 0x0010, 0) + b"ASC-E1.17\x00\x00\x00" + struct.pack(
        ">HI", 0x7000 | (22 + len(framing)), 0x00000004) + cid + framing
    return root


def send(universes, rate, seconds):
    """Runs in the sender namespace: two sources, every universe, `rate` times a second."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(SENDER_ADDRESS))
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 << 20)
    cids = [uuid.uuid4().bytes, uuid.uuid4().bytes]
    period = 1.0 / rate
    deadline = time.monotonic() + seconds
    next_frame = time.monotonic()
    sequence = 0
    templates = [(u, [bytearray(data_packet(cid, u, 0)) for cid in cids]) for u in range(1, universes + 1)]
    while time.monotonic() < deadline:
        for universe, packets in templates:
            group = f"239.255.{universe >> 8}.{universe & 0xFF}"
            for packet in packets:
                packet[111] = sequence & 0xFF
                try:
                    sock.sendto(packet, (group, SACN_PORT))
                except OSError:
                    pass
        sequence += 1
        next_frame += period
        delay = next_frame - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        else:
            next_frame = time.monotonic()


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


def measure(pid, seconds):
    time.sleep(WARM_UP_S)
    start_cpu, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pid) - start_cpu) / (time.monotonic() - start)


def measure_ours(net, build, universes, seconds):
    monitor = os.path.join(build, "tools", "edmx_monitor", "edmx_monitor")
    if not os.access(monitor, os.X_OK):
        sys.exit(f"sacn_receive_cost: {monitor} is not built")
    process = net.start(net.receiver_ns, [monitor, "--adapter", net.receiver_link, "--sacn", f"1-{universes}",
                                          "--seconds", str(int(seconds + WARM_UP_S + 5))],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return measure(process.pid, seconds)
    finally:
        process.kill()
        process.wait()


def measure_olad(net, universes, seconds):
    for tool in ("olad", "ola_dev_info", "ola_patch", "setpriv"):
        if not shutil.which(tool):
            sys.exit(f"sacn_receive_cost: {tool} is not installed (Debian package ola)")
    config = tempfile.mkdtemp(prefix="kel-sacn-olad-")
    try:
        files = {"ola-e131.conf": f"enabled = true\nip = {RECEIVER_ADDRESS}\ninput_ports = {universes}\n"
                                  "output_ports = 0\n"}
        for plugin in ("artnet", "dummy", "espnet", "ftdidmx", "gpio", "karate", "kinet", "milinst", "opendmx",
                       "openpixelcontrol", "osc", "pathport", "renard", "sandnet", "shownet", "spi", "stageprofi",
                       "uartdmx", "usbdmx", "usbserial", "nanoleaf", "dmx4linux"):
            files[f"ola-{plugin}.conf"] = "enabled = false\n"
        for name, text in files.items():
            with open(os.path.join(config, name), "w") as f:
                f.write(text)
        for path in [config] + [os.path.join(config, n) for n in os.listdir(config)]:
            shutil.chown(path, "nobody", "nogroup")
        as_nobody = ["setpriv", "--reuid", "nobody", "--regid", "nogroup", "--clear-groups"]
        olad = net.start(net.receiver_ns, as_nobody + ["olad", "-c", config, "--no-http"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # A tool that finds no olad answering starts one of its own with the default
            # configuration (and is not the process measured): none runs before this one listens.
            deadline = time.monotonic() + 30
            while f"pid={olad.pid}," not in run("ip", "netns", "exec", net.receiver_ns, "ss", "-Hltnp",
                                                "sport = :9010", check=False).stdout:
                if olad.poll() is not None or time.monotonic() > deadline:
                    sys.exit("sacn_receive_cost: olad did not listen on its RPC port 9010")
                time.sleep(0.1)
            device = None
            for _ in range(100):
                info = run("ip", "netns", "exec", net.receiver_ns, *as_nobody, "ola_dev_info", check=False).stdout
                for line in info.splitlines():
                    if "E1.31" in line and line.startswith("Device "):
                        device = line.split()[1].rstrip(":")
                if device:
                    break
                time.sleep(0.1)
            if not device:
                sys.exit("sacn_receive_cost: olad shows no E1.31 device")
            for port in range(universes):
                run("ip", "netns", "exec", net.receiver_ns, *as_nobody, "ola_patch", "-d", device, "-p", str(port),
                    "-i", "-u", str(port + 1))
            return measure(olad.pid, seconds)
        finally:
            olad.kill()
            olad.wait()
    finally:
        shutil.rmtree(config, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=12.0)
    parser.add_argument("--universes", type=int, default=256)
    parser.add_argument("--rate", type=float, default=44.0)
    parser.add_argument("--only", choices=("ours", "olad"))
    parser.add_argument("--send", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--send-seconds", type=float, default=0, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.send:
        send(args.universes, args.rate, args.send_seconds)
        return
    if os.geteuid() != 0 or not shutil.which("ip"):
        sys.exit("sacn_receive_cost: needs root and iproute2 (ip) for the namespace pair")
    figures = {}
    with NamespacePair() as net:
        for name in ("ours", "olad"):
            if args.only and args.only != name:
                continue
            sender = net.start(net.sender_ns, [sys.executable, os.path.abspath(__file__), args.build, "--send",
                                               "--universes", str(args.universes), "--rate", str(args.rate),
                                               "--send-seconds", "900"])
            try:
                if name == "ours":
                    figures[name] = measure_ours(net, args.build, args.universes, args.seconds)
                else:
                    figures[name] = measure_olad(net, args.universes, args.seconds)
            finally:
                sender.kill()
                sender.wait()
            print(f"{name:5s}: {100 * figures[name]:.2f} % of one core over {args.seconds:g} s "
                  f"({args.universes} universes x 2 sources x {args.rate:g} Hz)", flush=True)
    if "ours" in figures and "olad" in figures and figures["olad"] > 0:
        print(f"ratio ours / olad: {figures['ours'] / figures['olad']:.2f}")


if __name__ == "__main__":
    main()
