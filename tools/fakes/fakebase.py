"""The common base of the local fakes: an HTTP(S) server on 127.0.0.1 for a peer that cannot exist
on this machine.

A fake built on it listens on 127.0.0.1 only (a free port unless --port is given), prints its port
as the first line of its standard output and then one line "request <n>" per request, once that
request is in the log (so a test can wait for a request instead of polling), serves TLS when given --cert and --key, writes every
request it receives to a JSON-lines log (--log), takes its scenario from --scenario NAME or
--scenario-file FILE (a JSON object with at least "name"), and exits when its standard input
closes, so that whoever started it never leaves it behind. Until then each line of its standard
input goes to `input_line`, for a fake that plays a person's part too.
"""

import argparse
import http.server
import json
import os
import socketserver
import ssl
import sys
import threading


class Reply:
    """What a fake answers to one request; `stall` holds the connection open and answers nothing,
    `hangup` closes it without an answer; `headers` are further (name, value) pairs or a dict."""

    def __init__(self, status=200, body=b"", content_type="application/json", stall=False,
                 headers=(), hangup=False):
        self.status = status
        # further header fields of the answer: (name, value) pairs, or a dict of them
        self.headers = list(headers.items()) if isinstance(headers, dict) else list(headers or ())
        self.body = body if isinstance(body, bytes) else body.encode("utf-8")
        self.content_type = content_type
        self.stall = stall
        self.hangup = hangup

    @staticmethod
    def json(value, status=200):
        return Reply(status, json.dumps(value))


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    tls = None  # an ssl.SSLContext when serving TLS

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread, so that one slow client holds up
        # no other.
        if self.tls is not None:
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        super().finish_request(request, client_address)


class FakeService:
    """Subclasses implement `answer(method, path, query, headers, body)` returning a Reply."""

    description = "a local fake"

    def __init__(self, argv=None):
        parser = argparse.ArgumentParser(description=self.description)
        parser.add_argument("--port", type=int, default=0, help="port to listen on (0: a free one)")
        parser.add_argument("--cert", help="PEM certificate: serve TLS with it")
        parser.add_argument("--key", help="PEM private key of --cert")
        parser.add_argument("--log", help="JSON-lines file that receives every request")
        group = parser.add_mutually_exclusive_group()
        group.add_argument("--scenario", help="the scenario's name")
        group.add_argument("--scenario-file", help='a JSON object with the scenario ("name", ...)')
        args = parser.parse_args(argv)
        if bool(args.cert) != bool(args.key):
            parser.error("--cert and --key go together")
        if args.scenario_file:
            with open(args.scenario_file, encoding="utf-8") as f:
                self.scenario = json.load(f)
            if not isinstance(self.scenario, dict) or "name" not in self.scenario:
                parser.error("the scenario file must hold a JSON object with a \"name\"")
        else:
            self.scenario = {"name": args.scenario or self.default_scenario()}
        problem = self.check_scenario(self.scenario)
        if problem:
            parser.error(problem)
        self.args = args
        self._log_lock = threading.Lock()
        self._requests = 0
        self._stalled = threading.Event()  # never set: stalled requests wait until the exit

    def default_scenario(self):
        return "default"

    def check_scenario(self, scenario):
        """An error text for a scenario this fake does not know, else None."""
        return None

    def answer(self, method, path, query, headers, body):
        raise NotImplementedError

    def input_line(self, line):
        """A line of standard input (without its line feed); ignored unless a fake needs input."""

    def announce(self, text):
        """Prints one line for whoever started the fake, among the request lines."""
        with self._log_lock:
            print(text, flush=True)

    def _record(self, handler, path, query):
        entry = {
            "method": handler.command,
            "path": path,
            "query": query,
            "headers": [[k, v] for k, v in handler.headers.items()],
            "peer": "%s:%d" % handler.client_address[:2],
        }
        with self._log_lock:
            if self.args.log:
                with open(self.args.log, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry) + "\n")
            self._requests += 1
            print("request %d" % self._requests, flush=True)

    def _handler_class(self):
        fake = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _serve(self):
                path, _, query = self.path.partition("?")
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                fake._record(self, path, query)
                reply = fake.answer(self.command, path, query, self.headers, body)
                if reply.stall:
                    fake._stalled.wait()
                    return
                if reply.hangup:
                    self.close_connection = True
                    return
                self.send_response(reply.status)
                self.send_header("Content-Type", reply.content_type)
                self.send_header("Content-Length", str(len(reply.body)))
                for name, value in reply.headers:
                    self.send_header(name, value)
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(reply.body)

            do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = _serve

        return Handler

    def run(self):
        server = _Server(("127.0.0.1", self.args.port), self._handler_class())
        if self.args.cert:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(self.args.cert, self.args.key)
            server.tls = context
        print(server.server_address[1], flush=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        # The end of standard input is the signal to go; its lines go to input_line.
        for line in sys.stdin.buffer:
            self.input_line(line.decode("utf-8", "replace").rstrip("\r\n"))
        os._exit(0)
