#!/usr/bin/python3
"""Soak run of the headless program: memory must stay flat while nobody reads.

Starts the project's Modbus test peer and `kestrix --headless`, opens a TCP
connection with no delay between polls, creates 10 documents at scan rate 0
with a text log each, subscribes to the events, and then leaves the program
alone in one of three ways:

  none    the port form with no client connected
  lazy    the port form with a subscribed client that never reads
  stdio   the standard input/output form whose output nobody reads

It samples the program's resident memory (VmRSS) every few seconds and fails
when it grew by more than --max-growth MiB between the first sample after the
warm-up and the end.

  bench/headless_soak.py [--binary build/app/kestrix] [--minutes 3] [--mode none|lazy|stdio|all]

It is not part of `make test` (it runs for minutes); run it by hand or from CI.
"""
import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PEER = os.path.join(HERE, "..", "tests", "peers", "modbus_server.py")


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def setup_requests(peer_port, folder):
    yield {"cmd": "conn.set", "args": {"connection": 1, "ip_address": "127.0.0.1",
                                       "server_port": peer_port, "delay_between_polls": 0}}
    yield {"cmd": "conn.open"}
    for doc in range(1, 11):
        yield {"cmd": "doc.new_read_holding", "args": {"slave": 1, "address": 0, "quantity": 10, "scan_ms": 0}}
        yield {"cmd": "log.start", "args": {"doc": doc, "file": os.path.join(folder, f"doc{doc}.txt")}}
    yield {"cmd": "app.subscribe"}


def line_of(request, n):
    return (json.dumps(dict(request, id=n)) + "\n").encode()


def read_reply(f, n):
    while True:
        line = f.readline()
        if not line:
            raise RuntimeError("the program ended")
        reply = json.loads(line)
        if reply.get("id") == n:
            if not reply.get("ok"):
                raise RuntimeError(f"request {n} failed: {line!r}")
            return


def run(binary, mode, minutes, max_growth_mib, peer_port):
    folder = tempfile.mkdtemp(prefix="kestrix-soak-")
    if mode == "stdio":
        proc = subprocess.Popen([binary, "--headless", "--control-stdio"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        for n, request in enumerate(setup_requests(peer_port, folder), 1):
            proc.stdin.write(line_of(request, n))
            proc.stdin.flush()
            read_reply(proc.stdout, n)
        keep = None  # from here on nobody reads proc.stdout
    else:
        proc = subprocess.Popen([binary, "--headless", "--control-port", "0", "--token", "soak"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        port = None
        while port is None:
            line = proc.stderr.readline().decode()
            if not line:
                raise RuntimeError("the program ended")
            if line.startswith("control API listening on 127.0.0.1:"):
                port = int(line.rsplit(":", 1)[1])
        conn = socket.create_connection(("127.0.0.1", port))
        f = conn.makefile("rb")
        conn.sendall(b'{"token":"soak"}\n')
        f.readline()
        for n, request in enumerate(setup_requests(peer_port, folder), 1):
            conn.sendall(line_of(request, n))
            read_reply(f, n)
        if mode == "none":
            f.close()
            conn.close()
            keep = None
        else:
            keep = (conn, f)  # connected and subscribed, never read again

    warm_up = 20
    end = time.monotonic() + minutes * 60
    time.sleep(warm_up)
    first = rss_kib(proc.pid)
    samples = [first]
    while time.monotonic() < end:
        time.sleep(5)
        if proc.poll() is not None:
            raise RuntimeError("the program ended during the soak")
        samples.append(rss_kib(proc.pid))
    last = samples[-1]
    log_bytes = sum(os.path.getsize(os.path.join(folder, n)) for n in os.listdir(folder))
    proc.kill()
    proc.wait()
    del keep
    shutil.rmtree(folder, ignore_errors=True)
    growth = (last - first) / 1024
    print(f"{mode:6s} {minutes:g} min: RSS {first / 1024:.1f} -> {last / 1024:.1f} MiB "
          f"(max {max(samples) / 1024:.1f}), growth {growth:+.1f} MiB, text logs {log_bytes / 1e6:.1f} MB")
    return growth <= max_growth_mib


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", default=os.path.join(HERE, "..", "build", "app", "kestrix"))
    ap.add_argument("--minutes", type=float, default=3)
    ap.add_argument("--mode", default="all", choices=["none", "lazy", "stdio", "all"])
    ap.add_argument("--max-growth", type=float, default=16, help="MiB")
    a = ap.parse_args()
    peer = subprocess.Popen(["/usr/bin/python3", PEER, "--kind", "tcp"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE)
    try:
        ready = peer.stdout.readline().decode().split()
        peer_port = int(ready[1])
        modes = ["none", "lazy", "stdio"] if a.mode == "all" else [a.mode]
        ok = all([run(a.binary, m, a.minutes, a.max_growth, peer_port) for m in modes])
    finally:
        peer.terminate()
        peer.wait()
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
