#!/usr/bin/env python3
"""Prints the uid of the first process that runs <executable> with <switch>
among its arguments, seen within <seconds>; the process may live only
milliseconds, so /proc is polled without pause.
    watch_uid.py <executable> <switch> <seconds>"""
import os
import sys
import time

executable, switch, seconds = sys.argv[1], sys.argv[2].encode(), float(sys.argv[3])
deadline = time.monotonic() + seconds
while time.monotonic() < deadline:
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            if os.readlink(f'/proc/{pid}/exe') != executable:
                continue
            with open(f'/proc/{pid}/cmdline', 'rb') as f:
                if switch not in f.read().split(b'\0'):
                    continue
            with open(f'/proc/{pid}/status') as f:
                uid = next(line.split()[1] for line in f if line.startswith('Uid:'))
        except (OSError, StopIteration):
            continue
        print(uid)
        sys.exit(0)
sys.exit(1)
