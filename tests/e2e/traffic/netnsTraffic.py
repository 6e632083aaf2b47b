#!/usr/bin/env python3
"""Real packets for the counting test, inside network namespaces the test makes.

  capture FILE             write every IPv4 and IPv6 packet of the namespace's
                           links but loopback (both directions) to FILE as a
                           pcap capture (raw IP), until SIGTERM to the pid it
                           prints
  tcp-serve ADDR PORT N    accept one connection and send it N bytes
  tcp-fetch ADDR PORT      connect and read until the server closes
  udp-send ADDR PORT SIZE... send one UDP datagram of each payload SIZE
  totals FILE CLIENT FREE PAID   bytes of the capture's packets addressed to
                           CLIENT from FREE and from PAID, and the rest (the
                           addresses of one family, IPv4 or IPv6)
ADDR may be of either family.
"""
import os
import signal
import socket
import struct
import sys

ETH_P_ALL = 0x0003  # outgoing packets reach only such taps
ETH_P_IP = 0x0800
ETH_P_IPV6 = 0x86DD
LINKTYPE_RAW = 101
SO_RCVBUFFORCE = getattr(socket, "SO_RCVBUFFORCE", 33)  # root may pass rmem_max


def capture(path):
    s = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(ETH_P_ALL))
    # A burst of the TCP stream must not overflow the queue while this
    # process waits for a busy core: room for every packet of the test.
    s.setsockopt(socket.SOL_SOCKET, SO_RCVBUFFORCE, 16 << 20)
    stopping = False

    def stop(*_):
        nonlocal stopping
        stopping = True

    signal.signal(signal.SIGTERM, stop)
    s.settimeout(0.1)
    with open(path, "wb", buffering=0) as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, LINKTYPE_RAW))
        print(f"capturing pid={os.getpid()}", flush=True)
        # A stop request ends the capture only once the queue is empty, so
        # nothing already received by the kernel is lost.
        while True:
            try:
                data, (iface, protocol, *_) = s.recvfrom(65535)
            except (socket.timeout, InterruptedError):
                if stopping:
                    return
                continue
            if iface == "lo" or protocol not in (ETH_P_IP, ETH_P_IPV6):
                continue
            f.write(struct.pack("<IIII", 0, 0, len(data), len(data)) + data)


def family(addr):
    return socket.AF_INET6 if ":" in addr else socket.AF_INET


def tcp_serve(addr, port, n):
    with socket.create_server((addr, int(port)), family=family(addr)) as server:
        print("listening", flush=True)
        conn, _ = server.accept()
        with conn:
            conn.sendall(b"\0" * int(n))


def tcp_fetch(addr, port):
    got = 0
    with socket.create_connection((addr, int(port)), timeout=10) as s:
        while chunk := s.recv(65536):
            got += len(chunk)
    print(f"fetched={got}")


def udp_send(addr, port, sizes):
    with socket.socket(family(addr), socket.SOCK_DGRAM) as s:
        for size in sizes:
            s.sendto(b"\0" * int(size), (addr, int(port)))


def datagrams(path):
    with open(path, "rb") as f:
        data = f.read()
    at = 24
    while at + 16 <= len(data):
        length = struct.unpack_from("<I", data, at + 8)[0]
        yield data[at + 16:at + 16 + length]
        at += 16 + length


def totals(path, client, free, paid):
    v6 = family(client) == socket.AF_INET6
    client, free, paid = (socket.inet_pton(family(a), a) for a in (client, free, paid))
    sums = {"free": 0, "paid": 0, "other": 0}
    packets = 0
    for d in datagrams(path):
        packets += 1
        # The datagram's own length, as the stand-in delivers it.
        if d[0] >> 4 == 6:
            length = 40 + struct.unpack_from("!H", d, 4)[0]
            src, dst = (d[8:24], d[24:40]) if v6 else (b"", b"")
        else:
            length = struct.unpack_from("!H", d, 2)[0]
            src, dst = (b"", b"") if v6 else (d[12:16], d[16:20])
        kind = "other"
        if dst == client and src == free:
            kind = "free"
        elif dst == client and src == paid:
            kind = "paid"
        sums[kind] += length
    print(f"packets={packets} free={sums['free']} paid={sums['paid']} other={sums['other']}")


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "capture":
        capture(*args)
    elif command == "tcp-serve":
        tcp_serve(*args)
    elif command == "tcp-fetch":
        tcp_fetch(*args)
    elif command == "udp-send":
        udp_send(args[0], args[1], args[2:])
    elif command == "totals":
        totals(*args)
    else:
        sys.exit(__doc__)
