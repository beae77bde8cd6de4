#!/usr/bin/python3
"""A peer that misbehaves on purpose, on 127.0.0.1 with a port the system picks.

--mode silent-tcp  accepts connections and never reads from them nor answers
                   (for a TLS client: a server that never answers the handshake)
--mode tls-stall   completes the TLS handshake, then never reads again
--mode dribble-mbap, --mode dribble-rtu
                   answers Modbus TCP (MBAP) or RTU-over-TCP requests, but sends each
                   answer one byte at a time, --interval-ms apart (default 50): function
                   03 reads holding register a = a, anything else gets exception 01

Prints "READY <port>" once listening; runs until SIGTERM or until standard input closes.
"""
import argparse
import os
import select
import signal
import socket
import ssl
import struct
import sys
import threading
import time


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return struct.pack("<H", crc)


def answer_pdu(pdu):
    """Function 03 reads holding register a = a; anything else is refused."""
    if len(pdu) == 5 and pdu[0] == 3:
        address, count = struct.unpack(">HH", pdu[1:5])
        if 1 <= count <= 125:
            return bytes([3, 2 * count]) + b"".join(struct.pack(">H", (address + i) & 0xFFFF) for i in range(count))
    return bytes([pdu[0] | 0x80, 1])


def read_exactly(conn, n):
    data = b""
    while len(data) < n:
        piece = conn.recv(n - len(data))
        if not piece:
            raise EOFError
        data += piece
    return data


def dribble(conn, mode, interval):
    """Serves one connection until it closes, each answer a byte at a time."""
    try:
        while True:
            if mode == "dribble-mbap":
                header = read_exactly(conn, 7)
                tid, _, length, unit = struct.unpack(">HHHB", header)
                pdu = read_exactly(conn, length - 1)
                reply_pdu = answer_pdu(pdu)
                reply = struct.pack(">HHHB", tid, 0, len(reply_pdu) + 1, unit) + reply_pdu
            else:
                request = read_exactly(conn, 8)  # unit, function, address, count, CRC
                reply = request[:1] + answer_pdu(request[1:6])
                reply += crc16(reply)
            for b in reply:
                conn.sendall(bytes([b]))
                time.sleep(interval)
    except (EOFError, OSError):
        pass
    finally:
        conn.close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--mode", required=True, choices=["silent-tcp", "tls-stall", "dribble-mbap", "dribble-rtu"])
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--interval-ms", type=int, default=50)
    args = p.parse_args()

    ctx = None
    if args.mode == "tls-stall":
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    dribbling = args.mode.startswith("dribble-")
    if not dribbling:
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
            if dribbling:
                conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                threading.Thread(target=dribble, args=(conn, args.mode, args.interval_ms / 1000),
                                 daemon=True).start()
                continue
            held.append(conn)


if __name__ == "__main__":
    sys.exit(main())
