#!/usr/bin/env python3
"""A loopback HTTPS server for the download tests of both builds (Wine shares the host's
network, so the Windows build reaches it on 127.0.0.1 too).

Usage: tls_server.py DOCROOT NAME=CERT,KEY ...
Listens on 127.0.0.1 with one TLS port per NAME and one plain HTTP port, and prints one
line "NAME PORT" per port ("http PORT" for the plain one), then serves until killed:
  /FILE         the file under DOCROOT
  /to-http/FILE a redirect to the same file on the plain HTTP port
"""
import http.server
import ssl
import sys
import threading


def handler(docroot, http_port):
    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=docroot, **kwargs)

        def do_GET(self):
            if self.path.startswith("/to-http/"):
                self.send_response(302)
                self.send_header("Location", f"http://127.0.0.1:{http_port}/{self.path[len('/to-http/'):]}")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            super().do_GET()

        def log_message(self, *args):
            pass

    return Handler


def main():
    docroot, ports = sys.argv[1], sys.argv[2:]
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), None)
    servers = [("http", plain)]
    for port_files in ports:
        name, files = port_files.split("=", 1)
        cert, key = files.split(",", 1)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), None)
        # A refused handshake is the client's business; the server just drops it.
        server.socket = context.wrap_socket(server.socket, server_side=True)
        servers.append((name, server))
    for name, server in servers:
        server.RequestHandlerClass = handler(docroot, plain.server_address[1])
        print(name, server.server_address[1], flush=True)
    for _, server in servers[1:]:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    plain.serve_forever()


if __name__ == "__main__":
    main()
