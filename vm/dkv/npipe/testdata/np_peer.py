"""A peer of the named-pipe driver that knows only the frame layout.

Arguments: the pipe's socket path and a file holding one request frame. It
takes the pipe (one accept byte), sends a header of length 0 that is neither
a close request nor its answer, then the frame as a data unit in pieces of
16 KB, and prints the number that the reply ends with. Then it announces a
frame longer than any message and prints what came back: "close" for a close
request, "eof" when the stream ended.
"""
import socket
import struct
import sys

PIECE = 16 * 1024


def read_exactly(s, n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def header(*words):
    return struct.pack("<6I", *words)


def main():
    path, frame_file = sys.argv[1], sys.argv[2]
    with open(frame_file, "rb") as f:
        frame = f.read()
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(20)
    s.connect(path)
    if read_exactly(s, 1) != b"\x01":
        print("not accepted")
        return 1
    s.sendall(header(0, 0, 7, 0, 0, 0))
    s.sendall(header(len(frame), 1, 0, 0, 0, 0))
    for at in range(0, len(frame), PIECE):
        s.sendall(frame[at:at + PIECE])
    reply = read_exactly(s, 24)
    if reply is None:
        print("no reply")
        return 1
    words = struct.unpack("<6I", reply)
    body = read_exactly(s, words[0])
    if words[1] != 1 or body is None:
        print("bad reply", words)
        return 1
    print("reply", struct.unpack(">I", body[-4:])[0])
    s.sendall(header(64 * 1024 * 1024 + 1, 1, 0, 0, 0, 0))
    answer = read_exactly(s, 24)
    if answer is None:
        print("eof")
    else:
        words = struct.unpack("<6I", answer)
        print("close" if words[0] == 0 and words[2] == 1 else "other %r" % (words,))
    s.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
