#!/usr/bin/env python3
"""A network card's mDNS side for the tests: answers a PTR query for
_https._tcp.local with a TXT record, by multicast from the given address."""
import socket
import struct
import sys

address, txt_strings = sys.argv[1], sys.argv[2:]
GROUP = "224.0.0.251"


def name(text):
    return b"".join(bytes([len(p)]) + p.encode() for p in text.split(".")) + b"\0"


def answer():
    data = b"".join(bytes([len(s)]) + s.encode() for s in txt_strings)
    record = name("card._https._tcp.local") + struct.pack(">HHIH", 16, 0x8001, 120, len(data)) + data
    return struct.pack(">HHHHHH", 0, 0x8400, 0, 1, 0, 0) + record


s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("", 5353))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton(GROUP) + socket.inet_aton(address))
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(address))
print("ready", flush=True)
while True:
    data, peer = s.recvfrom(2048)
    if b"\x06_https\x04_tcp\x05local\x00\x00\x0c" in data and (struct.unpack(">H", data[2:4])[0] & 0x8000) == 0:
        s.sendto(answer(), (GROUP, 5353))
