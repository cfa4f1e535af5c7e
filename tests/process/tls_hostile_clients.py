#!/usr/bin/env python3
"""Hostile TLS clients for the tests: for the given seconds, five that
connect and send nothing and one that sends its ClientHello a byte every
5 s, each connecting again when the server drops it.
    tls_hostile_clients.py <port> <seconds>"""
import socket
import sys
import threading
import time

port, seconds = int(sys.argv[1]), float(sys.argv[2])
end = time.monotonic() + seconds
# The first bytes of a TLS 1.2 ClientHello record.
HELLO = bytes.fromhex("16030100c4010000c00303") + bytes(32)


def hold(trickle):
    while time.monotonic() < end:
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=5)
            s.settimeout(0.5)
            for i in range(10 ** 6):
                if time.monotonic() >= end:
                    break
                if trickle and i % 10 == 0:
                    s.send(HELLO[(i // 10) % len(HELLO):][:1])
                try:
                    if s.recv(1) == b"":
                        break
                except socket.timeout:
                    pass
            s.close()
        except OSError:
            time.sleep(0.5)


threads = [threading.Thread(target=hold, args=(i == 5,)) for i in range(6)]
for t in threads:
    t.start()
print("holding", flush=True)
for t in threads:
    t.join()
print("done", flush=True)
