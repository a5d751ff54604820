#!/usr/bin/python3
# Stand-in for the map program: records its arguments, connects to the port it was given and
# decodes every message that arrives there from the message layouts alone; reports all of it as
# JSON lines on a control connection to the test, and sends what the test asks it to send.
import json
import os
import selectors
import socket
import struct
import sys

args = sys.argv[1:]
ctl = socket.create_connection(('127.0.0.1', int(os.environ['VX_STANDIN_CONTROL'])))


def report(obj):
    ctl.sendall((json.dumps(obj) + '\n').encode())


report({'event': 'start', 'argv': args})
ports = [a for a in args if a.startswith('port=')]
if not ports:
    sys.exit(0)
port = int(ports[0][5:])
link = socket.create_connection(('127.0.0.1', port))
report({'event': 'connected'})


def filetime(low, high):
    return ((high & 0xFFFFFFFF) << 32) | (low & 0xFFFFFFFF)


def decode(buf):
    while buf:
        code = struct.unpack_from('>b', buf, 0)[0]
        if code == 1:
            size = 1
        elif code == 2:
            size = 17
        elif code == 3:
            size = 25
        elif code == 4:
            if len(buf) < 17:
                return buf
            size = 17 + struct.unpack_from('>i', buf, 13)[0]
        elif code == 5:
            size = 9
        else:
            report({'event': 'unknown', 'code': code})
            buf = buf[1:]
            continue
        if len(buf) < size:
            return buf
        m, buf = buf[:size], buf[size:]
        msg = {'event': 'msg', 'code': code, 'size': size, 'hex': m.hex().upper()}
        if code == 2:
            sl, sh, el, eh = struct.unpack_from('>iiii', m, 1)
            msg.update(start=str(filetime(sl, sh)), end=str(filetime(el, eh)))
        elif code == 3:
            lo, hi, lat, lon = struct.unpack_from('>iidd', m, 1)
            msg.update(time=str(filetime(lo, hi)), lat=lat, lon=lon)
        elif code == 4:
            lo, hi, colour, n = struct.unpack_from('>iiii', m, 1)
            msg.update(time=str(filetime(lo, hi)), colour=colour, n=n, text=m[17:].decode('utf-8'))
        elif code == 5:
            lo, hi = struct.unpack_from('>ii', m, 1)
            msg.update(time=str(filetime(lo, hi)))
        report(msg)
    return buf


sel = selectors.DefaultSelector()
sel.register(link, selectors.EVENT_READ, 'link')
sel.register(ctl, selectors.EVENT_READ, 'ctl')
buf = b''
cbuf = b''
while True:
    for key, _ in sel.select():
        if key.data == 'link':
            data = link.recv(65536)
            if not data:
                report({'event': 'closed'})
                sys.exit(0)
            buf = decode(buf + data)
        else:
            data = ctl.recv(65536)
            if not data:
                sys.exit(0)
            cbuf += data
            while b'\n' in cbuf:
                line, cbuf = cbuf.split(b'\n', 1)
                cmd = json.loads(line)
                if cmd['cmd'] == 'send':
                    link.sendall(bytes.fromhex(cmd['hex']))
                    report({'event': 'sent', 'bytes': len(cmd['hex']) // 2})
