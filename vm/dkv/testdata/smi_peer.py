#!/usr/bin/env python3
"""A peer of the transport written from the frame layout alone: it speaks to a
Winsock listener of the transport on 127.0.0.1 with frames packed by struct.

    smi_peer.py PORT

Each TCP message is a 16-byte header of four big-endian words (0x6000, body
length, 0 for data, 0) and the body, which is one transport frame: the data
blob's header (length 10, "MIBLOB", flag 0, width 1), the transport header
(length 18, "SMIMSG", flags, service id, sequence number, time stamp) and the
typed values. Service 3 of the listener answers a request with the values it
read, written back in the same order; no service is registered under 200.

Prints one line per step, "ok ..." or "FAIL ...", and "error-text TEXT" for
the text of the error reply; exits 0 when every step held. Every wait ends
after 10 seconds.
"""
import socket
import struct
import sys

TIMEOUT = 10.0
ECHO = 3
MISSING = 200
MISSING_CODE = 0x80042018


def frame(service, sequence, body, flags=0, magic=b"SMIMSG", width=1):
    smi = (struct.pack(">H6sBB", 10, b"MIBLOB", 0, width)
           + struct.pack(">H6sBBII", 18, magic, flags, service, sequence, 0) + body)
    return struct.pack(">IIII", 0x6000, len(smi), 0, 0) + smi


def text(s):
    if s is None:
        return struct.pack(">I", 0xFFFFFFFF)
    units = s.encode("utf-16-be") + b"\0\0"
    return struct.pack(">I", len(units) // 2) + units


def decimal(magnitude, scale, negative=False):
    # The 16 bytes of the record in memory order, sent as eight 16-bit words.
    m = magnitude.to_bytes(12, "little")
    record = m + struct.pack("<HBB", 0, 1 if negative else 0, scale)
    return struct.pack(">8H", *struct.unpack("<8H", record))


def every_kind():
    return b"".join([
        struct.pack(">B", 0xAB),                  # byte
        struct.pack(">B", 1),                     # bool
        struct.pack(">H", 0xBEEF),                # unsigned short
        struct.pack(">h", -2),                    # short
        struct.pack(">I", 0xDEADBEEF),            # unsigned long
        struct.pack(">i", -123456),               # long
        struct.pack(">f", 1.5),                   # float
        struct.pack(">d", -2.25),                 # double
        struct.pack(">H", 0x0416),                # character
        text("h\u00e9llo"),                       # string
        text(None),                               # null string
        decimal(1234, 2, negative=True),          # -12.34
        struct.pack(">I", 3) + b"\x00\xff\x7f",   # blob
        struct.pack(">ihBBBBB", 250000, 124, 1, 29, 13, 45, 7),  # 2024-02-29 13:45:07.25
    ])


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        part = sock.recv(n - len(data))
        if not part:
            raise ConnectionError("closed after %d of %d bytes" % (len(data), n))
        data += part
    return data


def read_message(sock):
    protocol, length, code, _ = struct.unpack(">IIII", read_exact(sock, 16))
    if protocol != 0x6000 or code != 0:
        raise ValueError("header %x %d %d" % (protocol, length, code))
    smi = read_exact(sock, length)
    blob_len, blob_magic, _, width, smi_len, smi_magic, flags, service, sequence, _ = struct.unpack(
        ">H6sBBH6sBBII", smi[:28])
    if (blob_len, blob_magic, width, smi_len, smi_magic) != (10, b"MIBLOB", 1, 18, b"SMIMSG"):
        raise ValueError("frame header %r" % (smi[:28],))
    return flags, service, sequence, smi[28:], smi


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def step(name, ok):
    print(("ok " if ok else "FAIL ") + name, flush=True)
    return ok


def echo(sock, sequence, name):
    body = every_kind()
    sock.sendall(frame(ECHO, sequence, body))
    flags, service, got, reply, _ = read_message(sock)
    return step(name, (flags, service, got, reply) == (1, ECHO, sequence, body))


def main():
    port = int(sys.argv[1])
    good = True
    a = connect(port)
    good &= echo(a, 101, "every value kind read back")

    # No service under 200: an error reply of service 255 for the same number.
    a.sendall(frame(MISSING, 102, struct.pack(">I", 7)))
    flags, service, sequence, body, whole = read_message(a)
    good &= step("error reply header", whole[18:24] == bytes([1, 0xFF]) + struct.pack(">I", 102))
    code, count = struct.unpack(">II", body[:8])
    message = body[8:8 + 2 * count].decode("utf-16-be").rstrip("\0")
    good &= step("error reply code", code == MISSING_CODE and len(body) == 8 + 2 * count)
    print("error-text " + message, flush=True)
    good &= echo(a, 103, "the connection stays usable")

    # A frame with one wrong magic byte is refused; nothing else goes down.
    b = connect(port)
    b.sendall(frame(ECHO, 104, every_kind(), magic=b"SMIMSX"))
    b.settimeout(0.5)
    try:
        answered = len(b.recv(1)) > 0
    except socket.timeout:
        answered = False
    b.settimeout(TIMEOUT)
    good &= step("a bad frame gets no answer", not answered)
    good &= echo(b, 105, "its connection still answers")
    good &= echo(a, 106, "the other connection still answers")
    c = connect(port)
    good &= echo(c, 107, "the listener takes a new connection")
    for s in (a, b, c):
        s.close()
    return 0 if good else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as e:  # a failed read or write ends the run
        print("FAIL " + repr(e), flush=True)
        sys.exit(1)
