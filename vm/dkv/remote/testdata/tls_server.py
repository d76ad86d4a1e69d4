"""A loopback HTTPS server for the Internet service's tests.

Usage: tls_server.py PORTFILE CERT KEY [CERT KEY ...]

Listens on 127.0.0.1 on one port (bound to 0) for each certificate and key,
writes the ports, space-separated, to PORTFILE once every socket listens,
and serves until it is ended or its parent ends. GET /bytes/N answers N bytes of the letters
a to z over and over; anything else is 404.
"""
import http.server
import os
import ssl
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def do_GET(self):
        if self.path.startswith("/bytes/"):
            n = int(self.path[len("/bytes/"):])
            body = bytes(ord("a") + i % 26 for i in range(n))
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(n))
            self.end_headers()
            self.wfile.write(body)
        else:
            self.send_error(404)

    def log_message(self, *args):
        pass


def main():
    port_file = sys.argv[1]
    pairs = sys.argv[2:]
    servers = []
    for cert, key in zip(pairs[0::2], pairs[1::2]):
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        servers.append(server)
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    temporary = port_file + ".part"
    with open(temporary, "w") as f:
        f.write(" ".join(str(s.server_address[1]) for s in servers))
    os.replace(temporary, port_file)
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)


if __name__ == "__main__":
    main()
