#!/usr/bin/env python3
"""A local proxy that passes answers on at a fixed rate, standing in for a
link slower than loopback.

    slowlink.py TARGET_PORT MB_PER_SECOND PORT_FILE LIFETIME_SECONDS

Listens on a free port of 127.0.0.1 (written to PORT_FILE), forwards every
connection to 127.0.0.1:TARGET_PORT, and stops after LIFETIME_SECONDS.
"""
import os
import socket
import sys
import threading
import time


def pipe(src, dst, rate):
    start, sent = time.monotonic(), 0
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
            sent += len(data)
            if rate:
                ahead = sent / rate - (time.monotonic() - start)
                if ahead > 0:
                    time.sleep(ahead)
    except OSError:
        pass
    finally:
        try:
            dst.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def serve(client, target_port, rate):
    upstream = socket.create_connection(("127.0.0.1", target_port))
    for s in (client, upstream):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    threading.Thread(target=pipe, args=(client, upstream, 0), daemon=True).start()
    pipe(upstream, client, rate)


def main():
    target_port, rate = int(sys.argv[1]), float(sys.argv[2]) * 1e6
    port_file, lifetime = sys.argv[3], float(sys.argv[4])
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    listener.settimeout(1)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.replace(port_file + ".tmp", port_file)
    deadline = time.monotonic() + lifetime
    while time.monotonic() < deadline:
        try:
            client, _ = listener.accept()
        except socket.timeout:
            continue
        threading.Thread(target=serve, args=(client, target_port, rate), daemon=True).start()


if __name__ == "__main__":
    main()
