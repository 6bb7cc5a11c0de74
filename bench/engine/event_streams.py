#!/usr/bin/env python3
"""Holds N idle /v1/events streams open, reports the engine's resident memory, then makes one
change and measures how long the "mailbox" event takes to reach every stream.

The streams are spread over several reader processes (READERS, default 4), each a bare epoll
loop, so that the client is not what limits the measure. Arrival times are CLOCK_MONOTONIC,
shared by all processes.

usage: event_streams.py HOST PORT TOKEN MAILBOX ENGINE_PID N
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


def open_stream(host, port, token, mailbox):
    sock = socket.create_connection((host, port), timeout=30)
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


def reader_process(host, port, token, mailbox, count, ready, results):
    """Holds `count` streams and notes when each one receives the event. A bare epoll loop costs a
    few microseconds per stream; asyncio cost about 150 (0.3 s of CPU for 2,000 streams), which
    on two cores was most of the measure."""
    socks = {}
    for _ in range(count):
        sock = open_stream(host, port, token, mailbox)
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
    host, port, token, mailbox, pid, n = sys.argv[1:7]
    port, pid, n = int(port), int(pid), int(n)
    readers = int(os.environ.get("READERS", "4"))
    page = urllib.request.Request(f"http://{host}:{port}/v1/folders/INBOX/messages?page_size=1&mailbox={mailbox}",
                                  headers={"Authorization": f"Bearer {token}"})
    newest = json.load(urllib.request.urlopen(page))["messages"][0]
    uid, action = newest["uid"], ("unflag" if newest.get("flagged") else "flag")
    before = rss_mb(pid)
    ready, results = mp.Queue(), mp.Queue()
    shares = [n // readers + (1 if i < n % readers else 0) for i in range(readers)]
    t = time.monotonic()
    procs = [mp.Process(target=reader_process, args=(host, port, token, mailbox, k, ready, results)) for k in shares]
    for p in procs:
        p.start()
    opened = sum(ready.get(timeout=120) for _ in procs)
    print(f"streams: {opened} open in {time.monotonic() - t:.1f} s over {readers} reader processes")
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
    arrivals = sorted((a - t0) * 1000 for _ in procs for a in results.get(timeout=90))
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
