#!/usr/bin/python3
"""A service for the stand-in manager.
  notify_service.py slow-stop <seconds>  reports READY=1, ends <seconds> after SIGTERM
  notify_service.py die                  ends with code 1 at once
"""
import os
import signal
import socket
import sys
import time


def notify(state):
    name = os.environ.get('NOTIFY_SOCKET', '')
    with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as s:
        s.sendto(state.encode(), name)


if sys.argv[1] == 'die':
    sys.exit(1)
delay = float(sys.argv[2])
stopping = []
signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
notify('READY=1')
while not stopping:
    time.sleep(0.05)
notify('STOPPING=1')
time.sleep(delay)
