#!/usr/bin/python3
"""Modbus server peer for the tests.

Serves a known image to every served unit:
  holding register a = a, input register a = 10000 + a,
  coil a = 1 when a % 3 == 0, discrete input a = 1 when a % 2 == 1,
for addresses 0 .. 1999, over one of these kinds:
  tcp, udp, tls (MBAP), rtu-tcp, ascii-tcp, rtu-udp, ascii-udp (RTU/ASCII framing over
  a socket), rtu-serial, ascii-serial (on a serial device such as one end of a pty pair).

Socket kinds listen on --host with port 0 (the system picks it). Once serving, one line
"READY <port>" (socket kinds) or "READY <device>" (serial kinds) goes to standard output.
The process runs until it gets SIGTERM or its standard input closes.
"""
import argparse
import asyncio
import logging
import os
import signal
import ssl
import sys

from pymodbus.datastore import (
    ModbusSequentialDataBlock,
    ModbusServerContext,
    ModbusSlaveContext,
)
from pymodbus.server.async_io import (
    ModbusSerialServer,
    ModbusTcpServer,
    ModbusTlsServer,
    ModbusUdpServer,
)
from pymodbus.transaction import ModbusAsciiFramer, ModbusRtuFramer, ModbusSocketFramer

SIZE = 2000

FRAMERS = {
    "tcp": ModbusSocketFramer,
    "udp": ModbusSocketFramer,
    "tls": ModbusSocketFramer,
    "rtu-tcp": ModbusRtuFramer,
    "ascii-tcp": ModbusAsciiFramer,
    "rtu-udp": ModbusRtuFramer,
    "ascii-udp": ModbusAsciiFramer,
    "rtu-serial": ModbusRtuFramer,
    "ascii-serial": ModbusAsciiFramer,
}


def unit_context():
    return ModbusSlaveContext(
        co=ModbusSequentialDataBlock(0, [1 if a % 3 == 0 else 0 for a in range(SIZE)]),
        di=ModbusSequentialDataBlock(0, [1 if a % 2 == 1 else 0 for a in range(SIZE)]),
        hr=ModbusSequentialDataBlock(0, list(range(SIZE))),
        ir=ModbusSequentialDataBlock(0, [10000 + a for a in range(SIZE)]),
        zero_mode=True,
    )


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--kind", required=True, choices=sorted(FRAMERS))
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--units", default="1", help="comma-separated unit ids served")
    p.add_argument("--ignore-missing-units", action="store_true",
                   help="stay silent for other units instead of answering exception 0B")
    p.add_argument("--device", help="serial device (serial kinds)")
    p.add_argument("--baud", type=int, default=9600)
    p.add_argument("--bytesize", type=int, default=8)
    p.add_argument("--parity", default="N", choices=["N", "E", "O"])
    p.add_argument("--stopbits", type=int, default=1)
    p.add_argument("--cert", help="server certificate (tls)")
    p.add_argument("--key", help="server key (tls)")
    p.add_argument("--client-ca", help="require client certificates issued by this CA (tls)")
    return p.parse_args()


async def main(args):
    units = [int(u) for u in args.units.split(",") if u != ""]
    context = ModbusServerContext(slaves={u: unit_context() for u in units}, single=False)
    common = {
        "framer": FRAMERS[args.kind],
        "ignore_missing_slaves": args.ignore_missing_units,
    }
    kind = args.kind
    if kind in ("tcp", "rtu-tcp", "ascii-tcp"):
        server = ModbusTcpServer(context, address=(args.host, 0), **common)
    elif kind == "tls":
        sslctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        sslctx.minimum_version = ssl.TLSVersion.TLSv1_2
        sslctx.load_cert_chain(certfile=args.cert, keyfile=args.key)
        if args.client_ca:
            sslctx.verify_mode = ssl.CERT_REQUIRED
            sslctx.load_verify_locations(cafile=args.client_ca)
        server = ModbusTlsServer(context, address=(args.host, 0), sslctx=sslctx, **common)
    elif kind in ("udp", "rtu-udp", "ascii-udp"):
        server = ModbusUdpServer(context, address=(args.host, 0), **common)
    else:
        server = ModbusSerialServer(
            context, port=args.device, baudrate=args.baud, bytesize=args.bytesize,
            parity=args.parity, stopbits=args.stopbits, timeout=0.05, **common)

    if kind.endswith("-serial"):
        await server.start()
        if server.transport is None:
            print("FAILED cannot open " + str(args.device), flush=True)
            return 1
        print("READY " + args.device, flush=True)
        task = None
    else:
        task = asyncio.create_task(server.serve_forever())
        await server.serving
        if kind in ("udp", "rtu-udp", "ascii-udp"):
            port = server.protocol.get_extra_info("sockname")[1]
        else:
            port = server.server.sockets[0].getsockname()[1]
        print(f"READY {port}", flush=True)

    loop = asyncio.get_running_loop()
    stop = loop.create_future()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, lambda: stop.done() or stop.set_result(True))
    # The test that started us holds our standard input: when it goes away, so do we.
    loop.add_reader(sys.stdin.fileno(), lambda: stop.done() or (os.read(sys.stdin.fileno(), 64) == b"" and stop.set_result(True)))
    await stop
    if task is not None:
        task.cancel()
    try:
        await server.shutdown()
    except Exception:  # noqa: BLE001 - shutting down anyway
        pass
    return 0


if __name__ == "__main__":
    logging.disable(logging.CRITICAL)
    sys.exit(asyncio.run(main(parse_args())))
