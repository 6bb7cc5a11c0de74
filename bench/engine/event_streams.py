#!/usr/bin/env python3
"""Holds N idle /v1/events streams open, reports the engine's resident memory, then makes one
change and measures how long the "mailbox" event takes to reach every stream.

The streams are spread over several reader processes (READERS, default 4), each a bare epoll
loop, so that the client is not what limits the measure. Arrival times are CLOCK_MONOTONIC,
shared by all processes.

usage: event_streams.py HOST PORT TOKEN MAILBOX ENGINE_PID N

PORT may be a comma-separated list (several engine processes on one PostgreSQL): the reader
processes take the ports in turn, and the change is made through the first one.

The engine takes at most 32 streams per session and 256 connections per client address: with
BENCH_EMAIL and BENCH_PASSWORD set, the streams are spread over one session per 32 streams
(signed in here) and over source addresses 127.0.0.2, .3, … (200 connections each).
"""
import json
import multiprocessing as mp
import os
import select
import socket
import statistics
import sys
import time
import urllib.request


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return -1


STREAMS_PER_SESSION = 32
STREAMS_PER_ADDRESS = 200


def open_stream(host, port, token, mailbox, source=None):
    sock = socket.create_connection((host, port), timeout=30,
                                    source_address=(source, 0) if source else None)
    sock.sendall((f"GET /v1/events?mailbox={mailbox} HTTP/1.1\r\nHost: {host}\r\n"
                  f"Authorization: Bearer {token}\r\nAccept: text/event-stream\r\n\r\n").encode())
    buf = b""
    while b": open" not in buf and b"event: open" not in buf:
        chunk = sock.recv(4096)
        if not chunk:
            raise RuntimeError("stream closed before open: " + buf.decode(errors="replace")[:200])
        buf += chunk
    sock.setblocking(False)
    return sock


def sign_in(host, port, email, password):
    req = urllib.request.Request(f"http://{host}:{port}/v1/auth/login",
                                 data=json.dumps({"email": email, "password": password}).encode(), method="POST",
                                 headers={"Content-Type": "application/json"})
    return json.load(urllib.request.urlopen(req))["access_token"]


def reader_process(host, port, tokens, mailbox, first, count, ready, results):
    """Holds `count` streams and notes when each one receives the event. A bare epoll loop costs a
    few microseconds per stream; asyncio cost about 150 (0.3 s of CPU for 2,000 streams), which
    on two cores was most of the measure."""
    socks = {}
    for k in range(first, first + count):
        token = tokens[(k // STREAMS_PER_SESSION) % len(tokens)]
        source = f"127.0.0.{2 + k // STREAMS_PER_ADDRESS}" if len(tokens) > 1 else None
        sock = open_stream(host, port, token, mailbox, source)
        socks[sock.fileno()] = sock
    poller = select.epoll()
    for fd in socks:
        poller.register(fd, select.EPOLLIN)
    tails = dict.fromkeys(socks, b"")
    needle = b"event: mailbox"
    ready.put(len(socks))
    arrivals = []
    deadline = time.monotonic() + 60
    while tails and time.monotonic() < deadline:
        for fd, _ in poller.poll(1.0):
            now = time.monotonic()
            try:
                data = socks[fd].recv(4096)
            except BlockingIOError:
                continue
            seen = tails[fd] + data
            if needle in seen:
                arrivals.append(now)
            if not data or needle in seen:
                poller.unregister(fd)
                del tails[fd]
            else:
                tails[fd] = seen[-64:]
    results.put(arrivals)
    for sock in socks.values():
        sock.close()


def main():
    host, ports, token, mailbox, pid, n = sys.argv[1:7]
    ports = [int(p) for p in ports.split(",")]
    port, pid, n = ports[0], int(pid), int(n)
    readers = int(os.environ.get("READERS", "4"))
    page = urllib.request.Request(f"http://{host}:{port}/v1/folders/INBOX/messages?page_size=1&mailbox={mailbox}",
                                  headers={"Authorization": f"Bearer {token}"})
    newest = json.load(urllib.request.urlopen(page))["messages"][0]
    uid, action = newest["uid"], ("unflag" if newest.get("flagged") else "flag")
    before = rss_mb(pid)
    ready, results = mp.Queue(), mp.Queue()
    shares = [n // readers + (1 if i < n % readers else 0) for i in range(readers)]
    firsts = [sum(shares[:i]) for i in range(readers)]
    tokens = [token]
    if os.environ.get("BENCH_EMAIL") and os.environ.get("BENCH_PASSWORD"):
        tokens = [sign_in(host, port, os.environ["BENCH_EMAIL"], os.environ["BENCH_PASSWORD"])
                  for _ in range((n + STREAMS_PER_SESSION - 1) // STREAMS_PER_SESSION)]
    t = time.monotonic()
    procs = [mp.Process(target=reader_process, args=(host, ports[i % len(ports)], tokens, mailbox, f, k, ready, results))
             for i, (f, k) in enumerate(zip(firsts, shares))]
    for p in procs:
        p.start()
    opened = sum(ready.get(timeout=120) for _ in procs)
    print(f"streams: {opened} open in {time.monotonic() - t:.1f} s over {readers} reader processes"
          f" and {len(ports)} engine process(es)")
    time.sleep(3)
    held = rss_mb(pid)
    print(f"rss: {before:.1f} MB before, {held:.1f} MB with {opened} idle streams")

    body = json.dumps({"action": action, "uids": [uid]}).encode()
    req = urllib.request.Request(f"http://{host}:{port}/v1/folders/INBOX/messages/actions?mailbox={mailbox}",
                                 data=body, method="POST",
                                 headers={"Authorization": f"Bearer {token}", "Content-Type": "application/json"})
    t0 = time.monotonic()
    urllib.request.urlopen(req).read()
    answered = time.monotonic()
    per_reader = [results.get(timeout=90) for _ in procs]
    arrivals = sorted((a - t0) * 1000 for got in per_reader for a in got)
    for p in procs:
        p.join(timeout=10)
    print(f"action answered after {(answered - t0) * 1000:.1f} ms")
    if arrivals:
        print(f"event: reached {len(arrivals)}/{n} streams; p50 {statistics.median(arrivals):.1f} ms, "
              f"last {arrivals[-1]:.1f} ms after the change was sent")
    else:
        print("event: reached no stream")


if __name__ == "__main__":
    main()
