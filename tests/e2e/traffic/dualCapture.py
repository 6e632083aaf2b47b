#!/usr/bin/env python3
"""Crafted dual-stack captures for the replay test.

  dualCapture.py DIR CLIENT4 CLIENT6 LINKLOCAL6
    writes DIR/ether.pcap (Ethernet, with VLAN tags, padding and frames of
    other protocols), DIR/raw.pcap (raw IP, either version) and
    DIR/ipv6.pcap (the IPv6 link type), and prints the bytes each holds of
    datagrams the client receives, by family and source:
      free4=N paid4=N free6=N paid6=N elsewhere6free=N elsewhere6paid=N
    (the last two: IPv6 bytes to other hosts and to groups, by source)
    Free sources: 10.0.0.0/8 (peers.xml) and 2001:db8:10::/48 (usr.xml of
    the test); the rest is paid. Datagrams to other hosts or to multicast
    groups, and frames that are no IP, count nothing.
"""
import ipaddress
import struct
import sys

LINK_ETHERNET, LINK_RAW, LINK_IPV6 = 1, 101, 229
FREE4 = ipaddress.ip_network("10.0.0.0/8")
FREE6 = ipaddress.ip_network("2001:db8:10::/48")


def ipv4(src, dst, size):
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, size, 7, 0, 64, 17, 0,
                         ipaddress.ip_address(src).packed, ipaddress.ip_address(dst).packed)
    return header + b"\x5a" * (size - len(header))


def ipv6(src, dst, size):
    header = struct.pack("!IHBB16s16s", 0x60000000, size - 40, 17, 64,
                         ipaddress.ip_address(src).packed, ipaddress.ip_address(dst).packed)
    return header + b"\xa5" * (size - len(header))


def ether(payload, ethertype, vlan=None):
    frame = b"\x02\x00\x00\x00\x00\x01" + b"\x02\x00\x00\x00\x00\x02"
    if vlan is not None:
        frame += struct.pack("!HH", 0x8100, vlan)
    frame += struct.pack("!H", ethertype) + payload
    return frame + b"\0" * max(0, 60 - len(frame))  # padded to the shortest frame


def write(path, link, frames):
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, link))
        for i, frame in enumerate(frames):
            f.write(struct.pack("<IIII", 1000 + i, 0, len(frame), len(frame)) + frame)


def main():
    directory, client4, client6, linklocal6 = sys.argv[1:5]
    totals = {"free4": 0, "paid4": 0, "free6": 0, "paid6": 0, "elsewhere6free": 0, "elsewhere6paid": 0}
    own = {client4, client6, linklocal6}

    def datagram(src, dst, size):
        v6 = ":" in src
        d = (ipv6 if v6 else ipv4)(src, dst, size)
        free = ipaddress.ip_address(src) in (FREE6 if v6 else FREE4)
        if dst in own:
            totals[("free" if free else "paid") + ("6" if v6 else "4")] += size
        elif v6:
            totals["elsewhere6" + ("free" if free else "paid")] += size
        return d

    ether_frames = [
        ether(datagram("10.1.2.3", client4, 1000), 0x0800),
        ether(datagram("10.1.2.3", client4, 28), 0x0800),  # padded on the wire
        ether(datagram("203.0.113.5", client4, 1400), 0x0800, vlan=7),
        ether(datagram("203.0.113.5", "10.0.2.99", 1400), 0x0800),  # another host's
        ether(datagram("2001:db8:10::5", client6, 1200), 0x86DD),
        ether(datagram("2001:db8:bad::9", client6, 900), 0x86DD, vlan=7),
        ether(datagram("2001:db8:bad::9", linklocal6, 300), 0x86DD),
        ether(datagram("fe80::1", linklocal6, 40), 0x86DD),  # a header alone, padded on the wire
        ether(datagram("2001:db8:10::5", "2001:db8:2::99", 700), 0x86DD),  # another host's
        ether(datagram("2001:db8:bad::9", "ff02::1", 100), 0x86DD),  # all nodes
        ether(b"\x00\x01\x08\x00\x06\x04\x00\x01" + b"\0" * 20, 0x0806),  # ARP
    ]
    raw_frames = [
        datagram("10.200.0.1", client4, 576),
        datagram("2001:db8:10:ff::1", client6, 1500),
        datagram("198.51.99.1", client4, 1500),
        datagram("2001:db8:11::1", client6, 1280),
        datagram("2001:db8:bad::9", "2001:db8:2::99", 1280),
    ]
    ipv6_frames = [
        datagram("2001:db8:10::7", client6, 1000),
        datagram("2001:db8:cafe::7", client6, 640),
    ]
    write(f"{directory}/ether.pcap", LINK_ETHERNET, ether_frames)
    write(f"{directory}/raw.pcap", LINK_RAW, raw_frames)
    write(f"{directory}/ipv6.pcap", LINK_IPV6, ipv6_frames)
    print(" ".join(f"{k}={v}" for k, v in totals.items()))


if __name__ == "__main__":
    main()
