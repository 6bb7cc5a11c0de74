#!/usr/bin/env python3
"""A second client's inbox page while one address holds idle connections and another sends junk
logins, then the engine's memory for the largest requests one can build.

usage: hostile.py ENGINE DB EMAIL PASSWORD [SECONDS]
SERVE_ARGS: more options for serve (a PostgreSQL DB needs --secret-key-file FILE).

Starts ENGINE serve on 127.0.0.1 (port 18788) over DB (an existing database whose account EMAIL
has mail), then: 1,000 idle connections from 127.0.0.1 (the engine keeps 256 of them), 20 logins
a second for made-up addresses from 127.1-4.x.y (4 senders, a new address every 10 logins), and meanwhile one client on 127.0.0.2 reading
the first inbox page over and over (keep-alive) for SECONDS (default 20): p50/p99 of that page.
Then, one at a time, the largest requests of each kind; for each, the engine's peak resident
memory (VmHWM, reset through clear_refs just before) over its idle figure. Last, the same for
opening the inbox copy of the 25 MB send (GET …/messages/{uid}) and downloading its attachment.
"""
import base64
import http.client
import json
import os
import socket
import statistics
import subprocess
import sys
import threading
import time

PORT = 18788


def vm(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) / 1024
    return -1


def request(conn, method, target, body=None, token=None):
    headers = {"Host": "127.0.0.1"}
    if token:
        headers["Authorization"] = f"Bearer {token}"
    if body is not None:
        headers["Content-Type"] = "application/json"
    conn.request(method, target, body=body, headers=headers)
    res = conn.getresponse()
    return res.status, res.read()


def connect(source):
    return http.client.HTTPConnection("127.0.0.1", PORT, timeout=120, source_address=(source, 0))


def main():
    engine, db, email, password = sys.argv[1:5]
    seconds = float(sys.argv[5]) if len(sys.argv) > 5 else 20
    proc = subprocess.Popen([engine, "serve", "--db", db, "--listen", f"127.0.0.1:{PORT}"]
                            + os.environ.get("SERVE_ARGS", "").split(),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        proc.stdout.readline()
        login = connect("127.0.0.2")
        status, body = request(login, "POST", "/v1/auth/login", json.dumps({"email": email, "password": password}))
        token = json.loads(body)["access_token"]
        time.sleep(1)
        idle_rss = vm(proc.pid, "VmRSS")
        print(f"rss idle: {idle_rss:.1f} MB")

        idle = []
        for _ in range(1000):
            try:
                idle.append(socket.create_connection(("127.0.0.1", PORT), timeout=5, source_address=("127.0.0.1", 0)))
            except OSError:
                pass
        time.sleep(0.5)
        alive = 0
        for s in idle:
            s.setblocking(False)
            try:
                alive += s.recv(1) != b""
            except BlockingIOError:
                alive += 1
            except OSError:
                pass
        print(f"idle connections from 127.0.0.1: {len(idle)} opened, {alive} still open")

        stop = threading.Event()
        junk = {"sent": 0, "statuses": {}}
        lock = threading.Lock()

        def junk_logins(k):
            # A new source address every 10 logins: the throttle's per-client budget does not
            # stop them, so each one costs a password check (a guesser with many addresses).
            conn = connect(f"127.{1 + k}.0.1")
            n = 0
            next_at = time.monotonic()
            while not stop.is_set():
                body = json.dumps({"email": f"ninguem{k}-{n}@ostrel.test", "password": "chute-qualquer"})
                try:
                    status, _ = request(conn, "POST", "/v1/auth/login", body)
                except (OSError, http.client.HTTPException):
                    status = -1
                if n % 10 == 9 or status == -1:
                    conn.close()
                    conn = connect(f"127.{1 + k}.{(n + 1) // 2500}.{1 + ((n + 1) // 10) % 250}")
                with lock:
                    junk["statuses"][status] = junk["statuses"].get(status, 0) + 1
                    junk["sent"] += 1
                n += 1
                next_at += 0.2  # 4 threads: 20 a second
                time.sleep(max(0.0, next_at - time.monotonic()))

        threads = [threading.Thread(target=junk_logins, args=(k,)) for k in range(4)]
        for t in threads:
            t.start()
        page = connect("127.0.0.2")
        times = []
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            t0 = time.perf_counter()
            status, _ = request(page, "GET", "/v1/folders/INBOX/messages?page=1&page_size=50", token=token)
            times.append((time.perf_counter() - t0) * 1000)
            assert status == 200, status
        stop.set()
        for t in threads:
            t.join()
        times.sort()
        p99 = times[int(len(times) * 0.99) - 1]
        print(f"second client's inbox page: {len(times)} requests, p50 {statistics.median(times):.2f} ms, "
              f"p99 {p99:.2f} ms, max {times[-1]:.2f} ms")
        print(f"junk logins: {junk['sent']} in {seconds:.0f} s, answers {junk['statuses']}")
        for s in idle:
            s.close()
        time.sleep(1)

        big = connect("127.0.0.2")
        worst = [
            ("send: 40 MB of {} recipients", '{"to":[' + "{}," * (13 * 1024 * 1024) + '{}]}'),
            ("send: 25 MB attachment to the sender", json.dumps({
                "to": [{"name": "", "email": email}], "subject": "grande", "text": "anexo",
                "attachments": [{"filename": "a.bin", "content_type": "application/octet-stream",
                                 "data": base64.b64encode(os.urandom(25 * 1024 * 1024 - 64)).decode()}]})),
            ("send: 300 recipients, 1 MB of text", json.dumps({
                "to": [{"name": "", "email": f"p{i}@ostrel.test"} for i in range(300)],
                "subject": "muitos", "text": "x" * (1024 * 1024)})),
            ("tabs: 1 MB JSON of 10,000 elements", json.dumps({"tabs": [{"name": "a" * 90}] * 9990})),
        ]
        # Each request's peak, over the resident size just before it (password checks made it
        # 64 MiB each) and over idle.
        def measured(name, method, target, body=None):
            nonlocal big
            with open(f"/proc/{proc.pid}/clear_refs", "w") as f:
                f.write("5")
            base = vm(proc.pid, "VmRSS")
            try:
                status, answer = request(big, method, target, body, token)
            except (OSError, http.client.HTTPException) as e:
                status, answer = -1, str(e).encode()
                big = connect("127.0.0.2")
            time.sleep(0.5)
            peak = vm(proc.pid, "VmHWM")
            sent = f"{len(body) / 1e6:.1f} MB body, " if body is not None else ""
            print(f"{name}: {sent}answer {status}, {len(answer) / 1e6:.1f} MB; rss {base:.1f} MB before, "
                  f"peak {peak:.1f} MB ({peak - idle_rss:.1f} over idle)")
            return status, answer

        for name, body in worst:
            tabs = name.startswith("tabs")
            measured(name, "PUT" if tabs else "POST", "/v1/me/tabs" if tabs else "/v1/send", body)

        # Reading back what the largest send filed: its inbox copy opened, then its attachment.
        status, listing = request(big, "GET", "/v1/folders/INBOX/messages?page=1&page_size=50", token=token)
        uids = [m["uid"] for m in json.loads(listing)["messages"] if m["subject"] == "grande"] if status == 200 else []
        if not uids:
            print(f"the 25 MB message is not in the inbox (list answered {status})")
            return
        path = f"/v1/folders/INBOX/messages/{uids[0]}"

        status, answer = measured("open the message with the 25 MB attachment", "GET", path)
        opened = json.loads(answer) if status == 200 else {}
        index = next((a["index"] for a in opened.get("attachments", []) if a["filename"] == "a.bin"), None)
        if index is None:
            print("the opened message lists no attachment a.bin")
            return
        status, data = measured("download its attachment", "GET", f"{path}/attachments/{index}")
        if status == 200 and len(data) != 25 * 1024 * 1024 - 64:
            print(f"the attachment came back with {len(data)} bytes, not {25 * 1024 * 1024 - 64}")
        del data
        measured("forward it to the sender", "POST", "/v1/send", json.dumps({
            "to": [{"name": "", "email": email}], "subject": "Fwd: grande", "text": "veja",
            "forward": {"folder": "INBOX", "uid": uids[0]}}))
    finally:
        proc.terminate()
        proc.wait(timeout=10)


if __name__ == "__main__":
    main()
