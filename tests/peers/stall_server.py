#!/usr/bin/python3
"""A peer that misbehaves on purpose, on 127.0.0.1 with a port the system picks.

--mode silent-tcp  accepts connections and never reads from them nor answers
                   (for a TLS client: a server that never answers the handshake)
--mode tls-stall   completes the TLS handshake, then never reads again

Prints "READY <port>" once listening; runs until SIGTERM or until standard input closes.
"""
import argparse
import os
import select
import signal
import socket
import ssl
import sys


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--mode", required=True, choices=["silent-tcp", "tls-stall"])
    p.add_argument("--cert")
    p.add_argument("--key")
    args = p.parse_args()

    ctx = None
    if args.mode == "tls-stall":
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    # Small receive buffers (inherited by accepted sockets) fill up soon once nobody reads.
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(f"READY {listener.getsockname()[1]}", flush=True)

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    held = []
    while True:
        ready, _, _ = select.select([listener, sys.stdin], [], [])
        if sys.stdin in ready and os.read(sys.stdin.fileno(), 64) == b"":
            return 0
        if listener in ready:
            conn, _ = listener.accept()
            if ctx is not None:
                try:
                    conn = ctx.wrap_socket(conn, server_side=True)
                except (ssl.SSLError, OSError):
                    conn.close()
                    continue
            held.append(conn)


if __name__ == "__main__":
    sys.exit(main())
