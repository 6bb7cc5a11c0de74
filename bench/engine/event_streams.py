#!/usr/bin/env python3
"""Holds N idle /v1/events streams open, reports the engine's resident memory, then makes one
change and measures how long the "mailbox" event takes to reach every stream.

The streams are spread over several reader processes (READERS, default 4), so that the client
is not what limits the measure: one Python process alone needs tens of milliseconds just to
read 2,000 sockets. Arrival times are CLOCK_MONOTONIC, shared by all processes.

usage: event_streams.py HOST PORT TOKEN MAILBOX ENGINE_PID N
"""
import asyncio
import json
import multiprocessing as mp
import os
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


async def open_stream(host, port, token, mailbox, sem):
    async with sem:
        reader, writer = await asyncio.open_connection(host, port)
        writer.write((f"GET /v1/events?mailbox={mailbox} HTTP/1.1\r\nHost: {host}\r\n"
                      f"Authorization: Bearer {token}\r\nAccept: text/event-stream\r\n\r\n").encode())
        await writer.drain()
        buf = b""
        while b": open" not in buf and b"event: open" not in buf:
            chunk = await asyncio.wait_for(reader.read(4096), 30)
            if not chunk:
                raise RuntimeError("stream closed before open: " + buf.decode(errors="replace")[:200])
            buf += chunk
        return reader, writer


async def wait_event(reader, name):
    buf = b""
    needle = f"event: {name}".encode()
    while needle not in buf:
        chunk = await reader.read(4096)
        if not chunk:
            return None
        buf = buf[-64:] + chunk
    return time.monotonic()


async def reader_main(host, port, token, mailbox, count, ready, results):
    sem = asyncio.Semaphore(50)
    streams = await asyncio.gather(*(open_stream(host, port, token, mailbox, sem) for _ in range(count)))
    waiters = [asyncio.create_task(wait_event(r, "mailbox")) for r, _ in streams]
    ready.put(len(streams))
    done, _ = await asyncio.wait(waiters, timeout=60)
    results.put([t.result() for t in done if t.result() is not None])
    for _, w in streams:
        w.close()


def reader_process(*args):
    asyncio.run(reader_main(*args))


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
