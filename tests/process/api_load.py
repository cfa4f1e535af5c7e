#!/usr/bin/env python3
"""Load beside the request API, and a client timing its answers meanwhile.
    api_load.py polls <port> <rounds> <count> <hold s>
        rounds of <count> events long polls, each round opened at once,
        held <hold> seconds and dropped unanswered; prints "round N" as each
        one is open and "done" at the end.
    api_load.py silent <port> <count> <seconds>
        <count> connections that send nothing, each opened again when the
        server drops it; prints "holding" once all are open and "done".
    api_load.py probe <port> <seconds | while:pid> <agent pid> [tls <ca file>]
        a status get every 20 ms, for the seconds or while the process pid
        runs; prints the answers, the failures, the 99th percentile and the
        slowest time in ms, and the most threads the agent had."""
import os
import socket
import ssl
import sys
import time

STATUS = b'{"cmd": "get", "dataSet": "protection", "level": 2}'


def request(body):
    return b"POST /api/request HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body)


def connect(port, timeout=10):
    return socket.create_connection(("127.0.0.1", port), timeout=timeout)


def polls(port, rounds, count, hold):
    body = ('{"cmd": "events", "lastDate": %d, "timeout": 30}' % (time.time() * 1000 + 3600000)).encode()
    for n in range(rounds):
        held = []
        for _ in range(count):
            try:
                s = connect(port)
                s.sendall(request(body))
                held.append(s)
            except OSError:
                pass
        print("round", n + 1, len(held), flush=True)
        time.sleep(hold)
        for s in held:
            s.close()
    print("done", flush=True)


def silent(port, count, seconds):
    import selectors
    end = time.monotonic() + seconds
    watch = selectors.DefaultSelector()

    def open_one():
        try:
            s = connect(port, 5)
            s.setblocking(False)
            watch.register(s, selectors.EVENT_READ)
        except OSError:
            time.sleep(0.01)

    for _ in range(count):
        open_one()
    print("holding", len(watch.get_map()), flush=True)
    while time.monotonic() < end:
        for key, _ in watch.select(0.2):
            try:
                data = key.fileobj.recv(4096)
            except OSError:
                data = b""
            if not data:
                watch.unregister(key.fileobj)
                key.fileobj.close()
                open_one()
    print("done", flush=True)


def threads(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("Threads:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def probe(port, until, pid, ca):
    context = None
    if ca:
        context = ssl.create_default_context(cafile=ca)
        context.check_hostname = False
    times, failures, most = [], 0, 0
    if until.startswith("while:"):
        def going(other="/proc/%s/stat" % until[6:]):
            # An ended child stays as a zombie until its parent waits.
            try:
                with open(other) as stat:
                    return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
            except OSError:
                return False
    else:
        def going(end=time.monotonic() + float(until)):
            return time.monotonic() < end
    while going():
        began = time.monotonic()
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=5)
            if context:
                s = context.wrap_socket(s)
            s.sendall(request(STATUS))
            answer = b""
            while True:
                part = s.recv(65536)
                if not part:
                    break
                answer += part
            s.close()
            if b" 200 " in answer.split(b"\r\n")[0] and b'"protection"' in answer:
                times.append((time.monotonic() - began) * 1000)
            else:
                failures += 1
        except OSError:
            failures += 1
        most = max(most, threads(pid))
        time.sleep(0.02)
    times.sort()
    p99 = times[min(len(times) - 1, int(len(times) * 0.99))] if times else -1
    print("answers %d failures %d p99 %.1f slowest %.1f threads %d" %
          (len(times), failures, p99, times[-1] if times else -1, most), flush=True)


if __name__ == "__main__":
    mode, port = sys.argv[1], int(sys.argv[2])
    if mode == "polls":
        polls(port, int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]))
    elif mode == "silent":
        silent(port, int(sys.argv[3]), float(sys.argv[4]))
    else:
        probe(port, sys.argv[3], int(sys.argv[4]), sys.argv[6] if len(sys.argv) > 6 else None)
