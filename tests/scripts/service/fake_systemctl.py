#!/usr/bin/python3
"""A stand-in service manager for machines whose PID 1 is not systemd.

Understands the systemctl commands the agent uses, on the unit files in
TARVO_UNIT_DIR. `start` leaves a supervisor behind that owns a notify socket,
runs ExecStart, follows activating -> active (READY=1) -> deactivating
(STOPPING=1) -> inactive or failed, and honours Restart=on-failure. Its
records, in TARVO_UNIT_DIR/.manager/: <unit>.state, <unit>.notify (every
datagram, with the sender's pid), <unit>.runs (one line per exit),
<unit>.out and <unit>.err (the service's output and error streams, as a
journal keeps them), <unit>.enabled, and reloads. Of the unit's sandbox it enforces the file
system lines (PrivateTmp, ProtectSystem, ProtectHome, ReadWritePaths, in a
mount namespace of the service's own), the capabilities a
CapabilityBoundingSet=~ line drops, NoNewPrivileges and
MemoryDenyWriteExecute (with the kernel's write-xor-execute lock).
FAKE_SYSTEMCTL_OFFLINE=1 plays a manager that is not running.
"""
import ctypes
import os
import select
import signal
import socket
import struct
import sys
import time

UNIT_DIR = os.environ.get('TARVO_UNIT_DIR', '/etc/systemd/system')
STATE_DIR = os.path.join(UNIT_DIR, '.manager')
STOP_TIMEOUT = 30.0


def record(unit, kind):
    return os.path.join(STATE_DIR, unit + '.' + kind)


def write(path, text):
    with open(path + '.tmp', 'w') as f:
        f.write(text)
    os.replace(path + '.tmp', path)


def append(path, line):
    with open(path, 'a') as f:
        f.write(line + '\n')


def read(path, default=''):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return default


def unquote_command(value):
    """ExecStart words by systemd's rules: quotes group, C escapes inside, %%, and $$ in the arguments."""
    words, word, i, quoted, started = [], '', 0, False, False
    while i < len(value):
        c = value[i]
        if c == '\\' and i + 1 < len(value):
            word += value[i + 1]
            i += 2
            started = True
            continue
        if c == '"':
            quoted = not quoted
            started = True
        elif c in ' \t' and not quoted:
            if started:
                words.append(word)
            word, started = '', False
        else:
            word += c
            started = True
        i += 1
    if started:
        words.append(word)
    words = [w.replace('%%', '%') for w in words]
    return words[:1] + [w.replace('$$', '$') for w in words[1:]]


def parse_unit(unit):
    fields = {}
    with open(os.path.join(UNIT_DIR, unit)) as f:
        for line in f:
            line = line.rstrip('\n')
            if '=' in line and not line.startswith(('#', ';', '[')):
                key, value = line.split('=', 1)
                fields[key] = value
    return fields


def seconds(text):
    if text.endswith('ms'):
        return int(text[:-2]) / 1000.0
    return float(text.rstrip('s') or 0)


CLONE_NEWNS = 0x20000
MS_RDONLY, MS_REMOUNT, MS_BIND, MS_REC, MS_PRIVATE = 1, 32, 4096, 16384, 1 << 18
PR_CAPBSET_DROP, PR_SET_NO_NEW_PRIVS, PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN = 24, 38, 65, 1
CAPABILITIES = {'CAP_SYS_TIME': 25, 'CAP_WAKE_ALARM': 35}
READ_ONLY = {
    'ProtectSystem': {'yes': ['/usr', '/boot', '/efi'], 'full': ['/usr', '/boot', '/efi', '/etc']},
    'ProtectHome': {'read-only': ['/home', '/root', '/run/user']},
}


def sandbox(fields):
    """In the service's process, before its program runs."""
    libc = ctypes.CDLL(None, use_errno=True)

    def check(rc, what):
        if rc != 0:
            raise OSError(ctypes.get_errno(), what)

    def mount(source, target, fstype, flags):
        check(libc.mount(source and source.encode(), target.encode(), fstype, flags, None), 'mount ' + target)

    def bind(path, flags=0):
        mount(path, path, None, MS_BIND | MS_REC)
        if flags:
            mount(None, path, None, MS_BIND | MS_REMOUNT | flags)

    private_tmp = fields.get('PrivateTmp') == 'yes'
    read_only = [p for key, levels in READ_ONLY.items() for p in levels.get(fields.get(key), [])]
    writable = unquote_command(fields.get('ReadWritePaths', ''))
    if private_tmp or read_only or writable:
        check(libc.unshare(CLONE_NEWNS), 'unshare')
        mount(None, '/', None, MS_REC | MS_PRIVATE)
        if private_tmp:
            for path in ('/tmp', '/var/tmp'):
                check(libc.mount(b'tmpfs', path.encode(), b'tmpfs', 0, b'mode=1777'), 'mount ' + path)
        for path in read_only:
            if os.path.isdir(path):
                bind(path, MS_RDONLY)
        for path in writable:
            if not path.startswith('-') or os.path.exists(path[1:]):
                bind(path.lstrip('-'))
    dropped = fields.get('CapabilityBoundingSet', '')
    for name in dropped[1:].split() if dropped.startswith('~') else []:
        check(libc.prctl(PR_CAPBSET_DROP, CAPABILITIES[name], 0, 0, 0), 'drop ' + name)
    if fields.get('NoNewPrivileges') == 'yes':
        check(libc.prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 'no new privileges')
    if fields.get('MemoryDenyWriteExecute') == 'yes':
        check(libc.prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN, 0, 0, 0), 'write-xor-execute')


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except OSError:
        return False


def supervise(unit):
    fields = parse_unit(unit)
    argv = unquote_command(fields['ExecStart'])
    folder = fields.get('WorkingDirectory', '/').replace('%%', '%')
    restart = fields.get('Restart') == 'on-failure'
    delay = seconds(fields.get('RestartSec', '0.1'))
    sock_path = record(unit, 'sock')
    if os.path.exists(sock_path):
        os.unlink(sock_path)
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_PASSCRED, 1)
    sock.bind(sock_path)
    stopping = [False]
    signal.signal(signal.SIGTERM, lambda *_: stopping.__setitem__(0, True))
    env = dict(os.environ, NOTIFY_SOCKET=sock_path)
    while True:
        write(record(unit, 'state'), 'activating')
        streams = [os.open(record(unit, kind), os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644) for kind in ('out', 'err')]
        pid = os.fork()
        if pid == 0:
            os.dup2(streams[0], 1)
            os.dup2(streams[1], 2)
            try:
                sandbox(fields)
                os.chdir(folder)
                os.execve(argv[0], argv, env)
            except OSError as error:
                os.write(2, ('fake_systemctl: %s\n' % error).encode())
                os._exit(127)
        for stream in streams:
            os.close(stream)
        write(record(unit, 'main'), str(pid))
        status, term_sent = None, None
        while status is None:
            if stopping[0] and term_sent is None:
                write(record(unit, 'state'), 'deactivating')
                os.kill(pid, signal.SIGTERM)
                term_sent = time.time()
            if term_sent is not None and time.time() - term_sent > STOP_TIMEOUT:
                os.kill(pid, signal.SIGKILL)
            try:
                ready, _, _ = select.select([sock], [], [], 0.05)
            except InterruptedError:
                ready = []
            if ready:
                data, ancdata, _, _ = sock.recvmsg(4096, socket.CMSG_SPACE(12))
                sender = -1
                for level, kind, cred in ancdata:
                    if level == socket.SOL_SOCKET and kind == socket.SCM_CREDENTIALS:
                        sender = struct.unpack('iII', cred[:12])[0]
                text = data.decode('utf-8', 'replace')
                append(record(unit, 'notify'), '%d %s' % (sender, text.replace('\n', ' ')))
                if sender != pid and fields.get('NotifyAccess') == 'main':
                    continue
                if 'READY=1' in text.split('\n') and not stopping[0]:
                    write(record(unit, 'state'), 'active')
                if 'STOPPING=1' in text.split('\n'):
                    write(record(unit, 'state'), 'deactivating')
            done, code = os.waitpid(pid, os.WNOHANG)
            if done:
                status = code
        exit_code = os.waitstatus_to_exitcode(status)
        append(record(unit, 'runs'), 'exit %d' % exit_code)
        clean = exit_code == 0 or (stopping[0] and exit_code == -signal.SIGTERM)
        if clean or stopping[0] or not restart:
            write(record(unit, 'state'), 'inactive' if clean else 'failed')
            break
        write(record(unit, 'state'), 'failed')
        end = time.time() + delay
        while time.time() < end and not stopping[0]:
            time.sleep(0.05)
        if stopping[0]:
            break
    sock.close()
    os.unlink(sock_path)
    os.unlink(record(unit, 'supervisor'))


def start(unit):
    if not os.path.exists(os.path.join(UNIT_DIR, unit)):
        print('Failed to start %s: Unit %s not found.' % (unit, unit), file=sys.stderr)
        return 5
    supervisor = int(read(record(unit, 'supervisor'), '0'))
    if supervisor and alive(supervisor):
        return 0
    if os.fork() == 0:
        os.setsid()
        if os.fork() == 0:
            null = os.open(os.devnull, os.O_RDWR)
            for fd in (0, 1, 2):
                os.dup2(null, fd)
            os.closerange(3, 65536)
            write(record(unit, 'supervisor'), str(os.getpid()))
            try:
                supervise(unit)
            finally:
                os._exit(0)
        os._exit(0)
    os.wait()
    # The supervisor names itself before this returns, so that a stop finds it.
    for _ in range(100):
        if read(record(unit, 'supervisor')):
            break
        time.sleep(0.01)
    return 0


def stop(unit):
    supervisor = int(read(record(unit, 'supervisor'), '0'))
    if supervisor and alive(supervisor):
        os.kill(supervisor, signal.SIGTERM)
    return 0


def main(args):
    args = [a for a in args if a not in ('--no-block', '--quiet', '-q')]
    if not args:
        return 1
    os.makedirs(STATE_DIR, exist_ok=True)
    command, units = args[0], args[1:]
    if command == 'is-system-running':
        if os.environ.get('FAKE_SYSTEMCTL_OFFLINE'):
            print('offline')
            return 1
        print('running')
        return 0
    if os.environ.get('FAKE_SYSTEMCTL_OFFLINE'):
        print('System has not been booted with systemd as init system (PID 1). Can\'t operate.', file=sys.stderr)
        return 1
    if command == 'daemon-reload':
        append(os.path.join(STATE_DIR, 'reloads'), 'reload')
        return 0
    if command == 'show' and units[:3] == ['-p', 'LoadState', '--value']:
        print('loaded' if os.path.exists(os.path.join(UNIT_DIR, units[3])) else 'not-found')
        return 0
    if command == 'is-active':
        state = read(record(units[0], 'state'), 'inactive')
        print(state)
        return 0 if state == 'active' else 3
    if command == 'enable':
        write(record(units[0], 'enabled'), 'enabled')
        return 0
    if command == 'disable':
        if os.path.exists(record(units[0], 'enabled')):
            os.unlink(record(units[0], 'enabled'))
        return 0
    if command == 'start':
        return start(units[0])
    if command == 'stop':
        return stop(units[0])
    print('Unknown command verb %s.' % command, file=sys.stderr)
    return 1


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
