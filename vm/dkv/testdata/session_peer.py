#!/usr/bin/env python3
"""A server end of the session service written from the frame layout alone,
for a client of the distributed-object protocol that connects to it over
Winsock on 127.0.0.1.

    session_peer.py USER PASSWORD

Listens on 127.0.0.1, port 0, and prints "port N". Takes one connection and
reads its first request: a transport frame (16-byte header of four
big-endian words 0x6000, body length, 0, 0; the data blob's header, length
10, "MIBLOB", flag 0, width 1; the transport header, length 18, "SMIMSG",
flags, service id, sequence number, time stamp) for service 0, whose body
is the session-service header (00 0C "SESNSRVC" 00 kind) of CREATE_SESSION
(kind 1) and its fields in order: request id, computer name, system user
name, user id, password, connect string (texts: a 32-bit count of UTF-16
units with the terminator, then the units, big-endian) and the client's
32-bit session id. It answers with a session reply (kind 0x82) in a frame
of the 8-bit build (width 0) and ends its side of the connection, as a
server of that build would; the client must refuse the reply and close its
side.

Prints one line per step, "ok ..." or "FAIL ...", and exits 0 when every
step held. Every wait ends after 10 seconds.
"""
import os
import socket
import struct
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source folder
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smi_peer import frame, read_message, step  # noqa: E402  the transport's frames and steps

TIMEOUT = 10.0
CREATE_SESSION = 1
REPLY_SESSION = 0x82


class Body:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, fmt):
        size = struct.calcsize(fmt)
        values = struct.unpack(fmt, self.data[self.at:self.at + size])
        self.at += size
        return values

    def text(self):
        (count,) = self.take(">I")
        if count == 0xFFFFFFFF:
            return None
        units = self.data[self.at:self.at + 2 * count]
        self.at += 2 * count
        return units.decode("utf-16-be").rstrip("\0")


def main():
    user, password = sys.argv[1], sys.argv[2]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(TIMEOUT)
    print("port %d" % listener.getsockname()[1], flush=True)
    sock, _ = listener.accept()
    sock.settimeout(TIMEOUT)
    good = True

    flags, service, sequence, data, _ = read_message(sock)  # refuses any but UTF-16
    good &= step("a request of service 0 in UTF-16", (flags, service) == (0, 0))
    body = Body(data)
    length, signature, zero, kind = body.take(">H8sBB")
    good &= step("the session-service header", (length, signature, zero) == (12, b"SESNSRVC", 0))
    good &= step("CREATE_SESSION", kind == CREATE_SESSION)
    request_id, computer, system_user = body.text(), body.text(), body.text()
    got_user, got_password, connect_string = body.text(), body.text(), body.text()
    (client_session,) = body.take(">I")
    good &= step("a request id", bool(request_id))
    good &= step("the computer and system user names", bool(computer) and bool(system_user))
    good &= step("the user id " + str(got_user), got_user == user)
    good &= step("the password", got_password == password)
    good &= step("the connect string " + str(connect_string), connect_string is not None)
    good &= step("the client's session id", client_session != 0)
    good &= step("nothing after the fields", body.at == len(data))

    reply = struct.pack(">H8sBB", 12, b"SESNSRVC", 0, REPLY_SESSION) + struct.pack(">IB", 7, 1)
    sock.sendall(frame(0, sequence, reply, flags=1, width=0))
    # The client reads the reply before this side ends (a close that follows
    # a reply at once can still overtake it in the client).
    time.sleep(0.5)
    sock.shutdown(socket.SHUT_WR)
    # The client closes its end (anything it sends on the way is passed over).
    closed = False
    try:
        while True:
            part = sock.recv(4096)
            if not part:
                closed = True
                break
    except socket.timeout:
        pass
    except ConnectionResetError:
        closed = True
    good &= step("the client closes the connection", closed)
    sock.close()
    listener.close()
    return 0 if good else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as e:  # a failed read or write ends the run
        print("FAIL " + repr(e), flush=True)
        sys.exit(1)
