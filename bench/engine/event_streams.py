#!/usr/bin/env python3
"""Holds N idle /v1/events streams open, reports the engine's resident memory, then makes one
change and measures how long the "mailbox" event takes to reach every stream.

usage: event_streams.py HOST PORT TOKEN MAILBOX ENGINE_PID N
"""
import asyncio
import json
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


async def main():
    host, port, token, mailbox, pid, n = sys.argv[1:7]
    port, pid, n = int(port), int(pid), int(n)
    page = urllib.request.Request(f"http://{host}:{port}/v1/folders/INBOX/messages?page_size=1&mailbox={mailbox}",
                                  headers={"Authorization": f"Bearer {token}"})
    newest = json.load(urllib.request.urlopen(page))["messages"][0]
    uid, action = newest["uid"], ("unflag" if newest.get("flagged") else "flag")
    before = rss_mb(pid)
    sem = asyncio.Semaphore(100)
    t = time.monotonic()
    streams = await asyncio.gather(*(open_stream(host, port, token, mailbox, sem) for _ in range(n)))
    print(f"streams: {n} open in {time.monotonic() - t:.1f} s")
    await asyncio.sleep(3)
    held = rss_mb(pid)
    print(f"rss: {before:.1f} MB before, {held:.1f} MB with {n} idle streams")

    waiters = [asyncio.create_task(wait_event(r, "mailbox")) for r, _ in streams]
    await asyncio.sleep(0.5)
    body = json.dumps({"action": action, "uids": [uid]}).encode()
    req = urllib.request.Request(f"http://{host}:{port}/v1/folders/INBOX/messages/actions?mailbox={mailbox}",
                                 data=body, method="POST",
                                 headers={"Authorization": f"Bearer {token}", "Content-Type": "application/json"})
    t0 = time.monotonic()
    await asyncio.get_running_loop().run_in_executor(None, lambda: urllib.request.urlopen(req).read())
    done, pending = await asyncio.wait(waiters, timeout=10)
    arrivals = sorted((task.result() - t0) * 1000 for task in done if task.result() is not None)
    print(f"event: reached {len(arrivals)}/{n} streams; p50 {statistics.median(arrivals):.1f} ms, "
          f"last {arrivals[-1]:.1f} ms after the change was sent" if arrivals else "event: reached no stream")
    for _, w in streams:
        w.close()


if __name__ == "__main__":
    asyncio.run(main())
