"""Holds a port on 127.0.0.1 for a test of the demo job until it is killed.
  hold_port.py bound PORT     bound but not listening: a connection is refused, a bind fails
  hold_port.py deaf PORT      listening with a full backlog: a connection is never accepted
Prints "held PORT" once it holds the port, or "busy PORT" when another program has it."""
import socket
import sys
import time

mode, port = sys.argv[1], int(sys.argv[2])
server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
if mode == "deaf":
    # Past connections in TIME_WAIT do not keep a listener off. (A bound socket takes no such
    # option: a program that sets it could bind beside it.)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    server.bind(("127.0.0.1", port))
except OSError:
    print("busy", port, flush=True)
    sys.exit(0)
clients = []
if mode == "deaf":
    server.listen(0)
    # Connections that are never accepted fill the backlog; a later one waits for a SYN answer.
    for _ in range(4):
        client = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        client.setblocking(False)
        client.connect_ex(("127.0.0.1", port))
        clients.append(client)
    time.sleep(0.2)
print("held", port, flush=True)
deadline = time.time() + 600  # never outlives a forgotten test
while time.time() < deadline:
    time.sleep(1)
