#!/usr/bin/env python3
"""A network card's mDNS side for the tests: answers a PTR query for
_https._tcp.local with a TXT record, by multicast from the given address.
With --hostile it answers with the frames a hostile host could send instead:
deep pointer chains, pointer loops, a forward pointer, an over-long name
and 900 answers in one datagram, each holding the card's text."""
import socket
import struct
import sys
import time

GROUP = "224.0.0.251"
hostile = "--hostile" in sys.argv
args = [a for a in sys.argv[1:] if a != "--hostile"]
address, txt_strings = args[0], args[1:]


def name(text):
    return b"".join(bytes([len(p)]) + p.encode() for p in text.split(".")) + b"\0"


def pointer(offset):
    return struct.pack(">H", 0xC000 | offset)


def header(answers):
    return struct.pack(">HHHHHH", 0, 0x8400, 0, answers, 0, 0)


def record(owner, rtype, data):
    return owner + struct.pack(">HHIH", rtype, 0x8001, 120, len(data)) + data


TXT = b"".join(bytes([len(s)]) + s.encode() for s in txt_strings)


def answer():
    return header(1) + record(name("card._https._tcp.local"), 16, TXT)


def deep_chain(depth, size):
    first = 12 + 1 + 10
    chain, links = b"\x01a\x00", [first]
    for i in range(1, depth):
        links.append(first + len(chain))
        chain += b"\x01a" + pointer(links[i - 1])
    body = record(b"\0", 99, chain) + record(pointer(links[-1]), 16, TXT)
    named = record(pointer(links[-1]), 1, b"\x0a\0\0\x01")
    count = 2 + (size - 12 - len(body)) // len(named)
    return header(count) + body + named * (count - 2)


def pointer_loop():
    selfish = record(pointer(12), 1, b"\x0a\0\0\x01")
    first = 12 + len(selfish)
    second = first + len(record(pointer(0), 16, TXT))
    return header(3) + selfish + record(pointer(second), 16, TXT) + record(pointer(first), 1, b"\x0a\0\0\x02")


def hostile_frames():
    long_name = name(".".join(["x" * 63] * 5))
    many = record(name("card._https._tcp.local"), 16, TXT) + record(pointer(12), 16, TXT) * 899
    return [deep_chain(4000, 22000), deep_chain(4000, 65000), pointer_loop(),
            header(2) + record(pointer(40), 16, TXT) + record(name("card.local"), 1, b"\x0a\0\0\x03"),
            header(2) + record(long_name, 1, b"\x0a\0\0\x04") + record(name("card.local"), 16, TXT),
            header(900) + many]


s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("", 5353))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton(GROUP) + socket.inet_aton(address))
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(address))
print("ready", flush=True)
while True:
    data, peer = s.recvfrom(2048)
    if b"\x06_https\x04_tcp\x05local\x00\x00\x0c" in data and (struct.unpack(">H", data[2:4])[0] & 0x8000) == 0:
        for frame in hostile_frames() if hostile else [answer()]:
            s.sendto(frame, (GROUP, 5353))
            # The receiver's buffer holds a few of the large ones at a time.
            time.sleep(0.05 if hostile else 0)
        print("answered", flush=True)
