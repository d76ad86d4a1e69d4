"""A peer of the named-pipe driver that knows only the frame layout.

Arguments: the pipe's socket path and a file holding one request frame. It
takes the pipe (one accept byte), sends a header of length 0 that is neither
a close request nor its answer, then the frame as a data unit in pieces of
16 KB, and prints the number that the reply ends with. Then it announces a
frame longer than any message and prints what came back: "close" for a close
request, "eof" when the stream ended.

With --misframed first, it takes the pipe and sends a header of word 1 = 2
whose body is a well-formed data unit of the frame, then prints what came
back as above. With --serve-misframed first, it is the server end instead:
it listens on the socket path, accepts one client with the accept byte,
reads the client's first data unit and answers it with that misframed unit,
then prints "eof" once the client has closed. Every wait is 10 s at most.
"""
import os
import socket
import struct
import sys

PIECE = 16 * 1024


def read_exactly(s, n):
    data = b""
    while len(data) < n:
        try:
            chunk = s.recv(n - len(data))
        except ConnectionResetError:  # closed by the other end with bytes of ours unread
            return None
        if not chunk:
            return None
        data += chunk
    return data


def header(*words):
    return struct.pack("<6I", *words)


def misframed(frame):
    unit = header(len(frame), 1, 0, 0, 0, 0) + frame
    return header(len(unit), 2, 0, 0, 0, 0) + unit


def answer_of(s):
    answer = read_exactly(s, 24)
    if answer is None:
        return "eof"
    words = struct.unpack("<6I", answer)
    return "close" if words[0] == 0 and words[2] == 1 else "other %r" % (words,)


def client_misframed(path, frame):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(10)
    s.connect(path)
    if read_exactly(s, 1) != b"\x01":
        print("not accepted")
        return 1
    s.sendall(misframed(frame))
    print(answer_of(s))
    s.close()
    return 0


def serve_misframed(path, frame):
    os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.settimeout(10)
    listener.bind(path + ".part")
    listener.listen(1)
    os.replace(path + ".part", path)  # the client finds the socket once it listens
    s, _ = listener.accept()
    s.settimeout(10)
    s.sendall(b"\x01")
    words = struct.unpack("<6I", read_exactly(s, 24))
    if read_exactly(s, words[0]) is None:
        print("no request")
        return 1
    s.sendall(misframed(frame))
    try:
        while s.recv(4096):
            pass
    except ConnectionResetError:
        pass
    print("eof")
    s.close()
    listener.close()
    os.unlink(path)
    return 0


def main():
    if sys.argv[1] in ("--misframed", "--serve-misframed"):
        with open(sys.argv[3], "rb") as f:
            frame = f.read()
        run = client_misframed if sys.argv[1] == "--misframed" else serve_misframed
        return run(sys.argv[2], frame)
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
