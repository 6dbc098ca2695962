#!/usr/bin/python3
"""Python's socketserver stands in for the predictive dialling server.

It records the bytes of every connection, answers Ready with a number and
Finished with end information, and then judges what it got: each message
must be valid UTF-8 (checked by iconv), end in a comma, and carry exactly
the fields expected, the commas and line breaks of typed texts turned
into blanks.
Usage: pds-python-check.py <telephone_tests.exe>
"""
import os
import socket
import socketserver
import subprocess
import sys
import threading
sys.dont_write_bytecode = True  # nothing left behind in the checkout
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../support"))
import programs  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
# Each connection's bytes under its place in the accept order: handler
# threads may finish in any order on a busy machine, but the client opens
# its connections one after another.
received = {}


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        data = b""
        self.request.settimeout(5)
        try:
            data = self.request.recv(4096)
            self.request.settimeout(0.05)
            while True:
                more = self.request.recv(4096)
                if not more:
                    break
                data += more
        except socket.timeout:
            pass
        received[self.server.order_of[self.request]] = data
        if data.startswith(b"Ready,"):
            self.request.sendall(b"Called,0123,")
        elif data.startswith(b"Finished,"):
            self.request.sendall(b"EndInfo,done,")
        self.request.settimeout(10)
        try:
            while self.request.recv(256):
                pass
        except OSError:
            pass


class OrderedServer(socketserver.ThreadingTCPServer):
    def __init__(self, *args):
        super().__init__(*args)
        self.order_of = {}

    def process_request(self, request, client_address):
        # Called in the serving thread, in the order connections are accepted.
        self.order_of[request] = len(self.order_of)
        super().process_request(request, client_address)


server = OrderedServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
threading.Thread(target=server.serve_forever, daemon=True).start()
env = dict(os.environ, TAVIR_PDS_PORT=str(server.server_address[1]))
run = programs.run(
    [os.path.join(HERE, "..", "..", "tools", "wine-run"), sys.argv[1],
     "--gtest_filter=PdsTest.OutsideServer"],
    env=env, timeout=120, wanted="[  PASSED  ] 1 test")
server.shutdown()
received = [received[k] for k in sorted(received)]
if b"[  PASSED  ] 1 test" not in run.stdout:
    sys.exit("the client's own checks failed")

user = "Zo\u00eb".encode("utf-8")
study = b"Study  one"
expected = [
    b"Start," + user + b"," + study + b",",
    b"Ready," + user + b"," + study + b",",
    b"Dial,0123," + user + b"," + study + b",42,",
    b"Hangup,01  23," + user + b"," + study + b",",
    b"Finished,0123," + user + b"," + study + b",",
    b"Close," + user + b"," + study + b",",
]
for message in received:
    check = subprocess.run(["iconv", "-f", "UTF-8", "-t", "UTF-8"], input=message,
                           capture_output=True)
    if check.returncode != 0:
        sys.exit(f"not UTF-8: {message!r}")
    if not message.endswith(b","):
        sys.exit(f"the last field must end in a comma: {message!r}")
if received != expected:
    sys.exit(f"server received {received!r},\nexpected {expected!r}")
print("the dialling server stand-in received:", received)
