"""A loopback server of whole, cut and redirecting answers, over plain TCP
and over TLS, for the Internet library's tests.

Usage: answer_server.py PORTFILE CERT KEY

Listens on 127.0.0.1 on two ports (bound to 0), the first plain, the second
TLS with the certificate and key; writes both, space-separated, to PORTFILE
once they listen, and serves until it is ended or its parent ends. Every
answer is HTTP/1.0 and its body the letters a to z over and over:

  /full       Content-Length 20000, 20,000 bytes, then a clean close
  /short      Content-Length 20000, 5,000 bytes, then a clean close
  /unsized    no Content-Length, 5,000 bytes, then a clean close
  /cut        no Content-Length, 5,000 bytes, then the TCP connection ends
              without the TLS close
  /sized-cut  Content-Length 5000, 5,000 bytes, then the same cut
  /hello      "hello, world"
  /loop       302 to itself
  /go?status=N&to=LOCATION   status N with that Location

A clean close over TLS is the TLS close (close_notify) before the socket
closes.
"""
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse


def letters(n):
    return bytes(ord("a") + i % 26 for i in range(n))


def answer(status, body, length=True, location=None):
    head = "HTTP/1.0 %d X\r\nContent-Type: application/octet-stream\r\n" % status
    if location is not None:
        head += "Location: %s\r\n" % location
    if length:
        head += "Content-Length: %d\r\n" % (len(body) if length is True else length)
    return head.encode() + b"\r\n" + body


def respond(path):
    """The bytes to send and whether the end is a cut."""
    url = urllib.parse.urlsplit(path)
    if url.path == "/full":
        return answer(200, letters(20000)), False
    if url.path == "/short":
        return answer(200, letters(5000), length=20000), False
    if url.path == "/unsized":
        return answer(200, letters(5000), length=False), False
    if url.path == "/cut":
        return answer(200, letters(5000), length=False), True
    if url.path == "/sized-cut":
        return answer(200, letters(5000)), True
    if url.path == "/hello":
        return answer(200, b"hello, world"), False
    if url.path == "/loop":
        return answer(302, b"moved", location="/loop"), False
    if url.path == "/go":
        q = urllib.parse.parse_qs(url.query)
        return answer(int(q["status"][0]), b"moved", location=q["to"][0]), False
    return answer(404, b"none"), False


def serve(conn, context):
    conn.settimeout(10)
    try:
        if context is not None:
            conn = context.wrap_socket(conn, server_side=True)
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = conn.recv(4096)
            if not chunk:
                return
            request += chunk
        path = request.split(b"\r\n", 1)[0].split(b" ")[1].decode()
        data, cut = respond(path)
        conn.sendall(data)
        if context is not None and not cut:
            conn = conn.unwrap()
    except (OSError, ValueError, IndexError):
        pass
    finally:
        try:
            conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        conn.close()


def listen(context):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    s.listen(16)

    def loop():
        while True:
            conn, _ = s.accept()
            threading.Thread(target=serve, args=(conn, context), daemon=True).start()

    threading.Thread(target=loop, daemon=True).start()
    return s.getsockname()[1]


def main():
    port_file, cert, key = sys.argv[1:4]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    ports = [listen(None), listen(context)]
    temporary = port_file + ".part"
    with open(temporary, "w") as f:
        f.write(" ".join(str(p) for p in ports))
    os.replace(temporary, port_file)
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)


if __name__ == "__main__":
    main()
