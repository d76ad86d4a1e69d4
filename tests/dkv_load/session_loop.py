#!/usr/bin/env python3
"""A raw client of the session service, written from the frame layout alone:
connects to a server on 127.0.0.1, asks for a session (CREATE_SESSION with
its fields in order), ends it (DISCONNECT) and closes, again and again.

    session_loop.py PORT SECONDS

Prints "sessions N" (the sessions that were made and ended) and exits 0
when every reply was the one asked for; "FAIL ..." and 1 otherwise. Every
wait ends after 10 seconds.
"""
import os
import struct
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source folder
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "vm", "dkv", "testdata"))
from smi_peer import connect, frame, read_message, text  # noqa: E402  the transport's frames

CREATE_SESSION, DISCONNECT = 1, 2
REPLY_RESULT, REPLY_SESSION = 0x80, 0x82


def request(kind, fields):
    return struct.pack(">H8sBB", 12, b"SESNSRVC", 0, kind) + fields


def reply_kind(sock, sequence):
    flags, service, got, data, _ = read_message(sock)
    if (flags & 1, service, got) != (1, 0, sequence):
        raise ValueError("reply %x %d %d for %d" % (flags, service, got, sequence))
    length, signature, zero, kind = struct.unpack(">H8sBB", data[:12])
    if (length, signature, zero) != (12, b"SESNSRVC", 0):
        raise ValueError("reply header %r" % (data[:12],))
    return kind, data[12:]


def one_session(port, n):
    sock = connect(port)
    try:
        fields = b"".join(text(t) for t in ("req-%d" % n, "loop", "loop", "ada", "pw", "db"))
        sock.sendall(frame(0, 1, request(CREATE_SESSION, fields + struct.pack(">I", 0x5EED0000 + n))))
        kind, body = reply_kind(sock, 1)
        if kind != REPLY_SESSION or body[4:5] != b"\x01":
            raise ValueError("session reply %x %r" % (kind, body))
        sock.sendall(frame(0, 2, request(DISCONNECT, text("bye-%d" % n))))
        kind, _ = reply_kind(sock, 2)
        if kind != REPLY_RESULT:
            raise ValueError("disconnect reply %x" % kind)
    finally:
        sock.close()


def main():
    port, seconds = int(sys.argv[1]), float(sys.argv[2])
    end = time.monotonic() + seconds
    n = 0
    while time.monotonic() < end:
        one_session(port, n)
        n += 1
    print("sessions %d" % n, flush=True)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as e:  # a failed read or write ends the run
        print("FAIL " + repr(e), flush=True)
        sys.exit(1)
