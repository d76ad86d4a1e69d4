#!/usr/bin/env python3
"""The other end of the transport's framing, written independently of it.

Every message is a 16-byte header of four big-endian 32-bit words (protocol
0x6000, body length, code 0 for data or 255 for a disconnect, 0) and the body.

  peer.py server       listens on 127.0.0.1, prints "PORT <n>", takes one
                       connection, answers each data message with its body
                       reversed; answers a disconnect with one and expects
                       the end of the stream.
  peer.py client PORT  connects to 127.0.0.1:PORT, sends a few bodies and
                       expects each back reversed; then disconnects and
                       expects the answer and the end of the stream.

Exits 0 when everything went as expected, else prints why on stderr.
"""
import socket
import struct
import sys

HEADER = struct.Struct(">IIII")
PROTOCOL = 0x6000
DISCONNECT = 255
TIMEOUT = 20
BODIES = [b"hello", b"x", b"", bytes(range(256)) * 400]


def fail(why):
    sys.stderr.write("peer.py: " + why + "\n")
    sys.exit(1)


def recv_exact(s, n):
    data = bytearray()
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            fail("end of stream after %d of %d bytes" % (len(data), n))
        data += chunk
    return bytes(data)


def read_frame(s):
    protocol, length, code, reserved = HEADER.unpack(recv_exact(s, HEADER.size))
    if protocol != PROTOCOL or reserved != 0:
        fail("bad header %x %d %d %d" % (protocol, length, code, reserved))
    return code, recv_exact(s, length) if length else b""


def write_frame(s, code, body=b""):
    s.sendall(HEADER.pack(PROTOCOL, len(body), code, 0) + body)


def expect_end(s):
    if s.recv(1) != b"":
        fail("data after the disconnect")


def server():
    ls = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    ls.bind(("127.0.0.1", 0))
    ls.listen(1)
    ls.settimeout(TIMEOUT)
    print("PORT %d" % ls.getsockname()[1], flush=True)
    s, _ = ls.accept()
    s.settimeout(TIMEOUT)
    count = 0
    while True:
        code, body = read_frame(s)
        if code == DISCONNECT and not body:
            write_frame(s, DISCONNECT)
            expect_end(s)
            break
        if code != 0:
            fail("unexpected code %d" % code)
        write_frame(s, 0, body[::-1])
        count += 1
    s.close()
    print("SERVED %d" % count, flush=True)


def client(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
    for body in BODIES:
        write_frame(s, 0, body)
        code, back = read_frame(s)
        if code != 0 or back != body[::-1]:
            fail("answer to a %d-byte body was wrong" % len(body))
    write_frame(s, DISCONNECT)
    code, body = read_frame(s)
    if code != DISCONNECT or body:
        fail("no disconnect answer")
    expect_end(s)
    s.close()
    print("OK %d" % len(BODIES), flush=True)


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "server":
        server()
    elif len(sys.argv) >= 3 and sys.argv[1] == "client":
        client(int(sys.argv[2]))
    else:
        fail("usage: peer.py server | client PORT")
