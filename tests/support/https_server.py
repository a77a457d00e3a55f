#!/usr/bin/env python3
"""A small HTTP(S) server for tests of the updater, answering from a table of routes.

Usage:
  https_server.py --routes ROUTES.json [--cert CERT.pem --key KEY.pem] [--host 127.0.0.1]
                  [--port 0] [--log FILE]

  --cert/--key  serve HTTPS with this certificate chain and key; without them, plain HTTP.
  --port        0 (the default) picks a free port. Either way the first line on standard
                output is the port number, printed once the server accepts connections.
  --log         append one JSON object per request to FILE (default: standard error):
                {"method": "GET", "path": "/x?y=1", "headers": [["Name", "value"], ...]}
                Each line is written and flushed before the response starts.
  --routes      a JSON object mapping a request path to its response. The path is matched
                with its query first ("/a?b=1"), then without it ("/a"); a request line that
                names the whole URL (as sent to a proxy) matches the same way. Unknown paths
                answer 404 Not Found with a short text body. The file is read again whenever
                it changes, so a test may rewrite it while the server runs.

A response object may hold:
  status       int, default 200 (302 with "redirect")
  reason       reason phrase sent on the status line; default: the standard one
               ("" sends none)
  headers      {"Name": "value"} or [["Name", "value"], ...], sent as given; a Content-Length
               given here replaces the server's own (to announce a wrong or odd length)
  body         the body as text (UTF-8)
  body_file    the body read from this file (relative paths: from the routes file's folder)
  body_bytes   a body of this many bytes (0, 1, ..., 255, 0, 1, ...) made as it is sent and
               never held whole, for bodies of gigabytes; sent in pieces of at most 1 MiB
  chunked      true: no Content-Length, chunked transfer coding
  redirect     a Location value (absolute or relative URL)
  delay_ms     wait this long before sending the response head
  piece_size   send the body in pieces of this many bytes, each flushed on its own
               (and in its own chunk when chunked)
  piece_delay_ms  wait this long before each piece after the first
  abort_after  send only this many body bytes, then close the connection at once (the
               Content-Length, unless chunked, still announces the whole body)
  stall_after  send only this many body bytes, then keep the connection open without
               sending anything more, until the client goes away or the server stops

Plain GET and HEAD only; every connection serves one request. Stop the server with SIGTERM
or SIGINT. Only the Python standard library is used.
"""

import argparse
import http.server
import json
import os
import signal
import socket
import ssl
import sys
import threading
import time
import urllib.parse


class Routes:
    """The route table, reloaded when its file changes."""

    def __init__(self, path):
        self.path = os.path.abspath(path)
        self.folder = os.path.dirname(self.path)
        self.lock = threading.Lock()
        self.stamp = None
        self.table = {}

    def lookup(self, target):
        with self.lock:
            stat = os.stat(self.path)
            stamp = (stat.st_ino, stat.st_mtime_ns, stat.st_size)
            if stamp != self.stamp:
                with open(self.path, encoding="utf-8") as file:
                    self.table = json.load(file)
                self.stamp = stamp
            if target in self.table:
                return self.table[target]
            return self.table.get(urllib.parse.urlsplit(target).path)


class GeneratedBody:
    """The bytes i % 256 for i in range(size), sliced in pieces of at most 1 MiB."""

    PIECE_LIMIT = 1 << 20
    PATTERN = bytes(range(256)) * (PIECE_LIMIT // 256 + 1)

    def __init__(self, size):
        self.size = size

    def __len__(self):
        return self.size

    def __getitem__(self, piece):
        start, stop = piece.start, min(piece.stop, self.size)
        if stop - start > self.PIECE_LIMIT:
            raise ValueError("a generated body is sliced in pieces of at most 1 MiB")
        offset = start % 256
        return self.PATTERN[offset:offset + stop - start]


class RequestLog:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.file = open(path, "a", encoding="utf-8") if path else sys.stderr

    def write(self, entry):
        with self.lock:
            self.file.write(json.dumps(entry) + "\n")
            self.file.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "mavlin-test-server"
    sys_version = ""

    def log_message(self, format, *args):  # the request log replaces the default one
        pass

    def do_HEAD(self):
        self.respond(send_body=False)

    def do_GET(self):
        self.respond(send_body=True)

    def respond(self, send_body):
        self.close_connection = True
        self.server.request_log.write(
            {"method": self.command, "path": self.path, "headers": [[k, v] for k, v in self.headers.items()]})
        route = self.server.routes.lookup(self.path)
        if route is None:
            route = {"status": 404, "body": "no route for " + self.path + "\n"}

        body = self.body_of(route)
        status = route.get("status", 302 if "redirect" in route else 200)
        chunked = bool(route.get("chunked", False))
        if route.get("delay_ms"):
            time.sleep(route["delay_ms"] / 1000)

        self.send_response_only(status, route.get("reason"))
        if "redirect" in route:
            self.send_header("Location", route["redirect"])
        headers = route.get("headers", {})
        headers = list(headers.items() if isinstance(headers, dict) else headers)
        for name, value in headers:
            self.send_header(name, value)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif not any(name.lower() == "content-length" for name, _ in headers):
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()
        if send_body:
            self.send_body(route, body, chunked)

    def body_of(self, route):
        if "body_bytes" in route:
            return GeneratedBody(int(route["body_bytes"]))
        if "body_file" in route:
            with open(os.path.join(self.server.routes.folder, route["body_file"]), "rb") as file:
                return file.read()
        return route.get("body", "").encode("utf-8")

    def send_body(self, route, body, chunked):
        abort_after = route.get("abort_after")
        stall_after = route.get("stall_after")
        limit = min(n for n in (abort_after, stall_after, len(body)) if n is not None)
        piece_size = route.get("piece_size") or max(limit, 1)
        if isinstance(body, GeneratedBody):
            piece_size = min(piece_size, GeneratedBody.PIECE_LIMIT)
        piece_delay = route.get("piece_delay_ms", 0) / 1000

        sent = 0
        while sent < limit:
            if sent and piece_delay:
                time.sleep(piece_delay)
            piece = body[sent:min(sent + piece_size, limit)]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece) if chunked else piece)
            self.wfile.flush()
            sent += len(piece)

        if abort_after is not None and abort_after < len(body):
            self.abort_connection()
        elif stall_after is not None and stall_after < len(body):
            self.hold_connection()
        elif chunked:
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()

    def abort_connection(self):
        # Linger 0: the peer sees the connection reset rather than a tidy end of data.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        self.close_connection = True

    def hold_connection(self):
        self.connection.settimeout(0.2)
        while not self.server.stopping.is_set():
            try:
                if not self.connection.recv(1):
                    return  # the client closed its end
            except (socket.timeout, TimeoutError, ssl.SSLWantReadError):
                continue
            except OSError:
                return


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def __init__(self, address, routes, request_log, tls_context):
        super().__init__(address, Handler)
        self.routes = routes
        self.request_log = request_log
        self.stopping = threading.Event()
        self.tls_context = tls_context

    def get_request(self):
        connection, address = super().get_request()
        if self.tls_context is None:
            return connection, address
        return self.tls_context.wrap_socket(connection, server_side=True, do_handshake_on_connect=False), address

    def finish_request(self, request, client_address):
        # On the request's own thread, so a client that never completes the handshake holds up
        # nobody else.
        if self.tls_context is not None:
            request.do_handshake()
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        error = sys.exc_info()[1]
        if isinstance(error, (ConnectionError, ssl.SSLError, TimeoutError)):
            return  # clients that go away or refuse the certificate are part of the tests
        super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser(description="HTTP(S) test server answering from a route table")
    parser.add_argument("--routes", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log")
    args = parser.parse_args()
    if bool(args.cert) != bool(args.key):
        parser.error("--cert and --key go together")

    tls_context = None
    if args.cert:
        tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls_context.load_cert_chain(args.cert, args.key)

    server = Server((args.host, args.port), Routes(args.routes), RequestLog(args.log), tls_context)

    def stop(signum, frame):
        server.stopping.set()
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print(server.server_address[1], flush=True)
    server.serve_forever(poll_interval=0.1)
    server.server_close()


if __name__ == "__main__":
    main()
