#!/usr/bin/env python3
"""Stops process <pid> (SIGSTOP) the moment a file named <name> appears in a
folder below <folder>; prints "stopped", or "missed" when the process ended
first or nothing appeared within <seconds>.
    stop_on_file.py <pid> <folder> <name> <seconds>"""
import os
import signal
import sys
import time

pid, folder, name, seconds = int(sys.argv[1]), sys.argv[2], sys.argv[3], float(sys.argv[4])
deadline = time.monotonic() + seconds
while time.monotonic() < deadline:
    try:
        for sub in os.listdir(folder):
            if os.path.exists(os.path.join(folder, sub, name)):
                os.kill(pid, signal.SIGSTOP)
                print('stopped')
                sys.exit(0)
        os.kill(pid, 0)
    except ProcessLookupError:
        break
    except OSError:
        pass
print('missed')
