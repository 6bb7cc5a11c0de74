#!/usr/bin/env python3
"""A mailbox on an IMAP server, synced by the engine and by mbsync in the same run.

usage: bench/engine/imap_sync.py ENGINE N [DELIVERIES]

A private Dovecot (TLS from a CA made here, loopback only) serves an mbox of N messages from
gen_mbox.py as one user's INBOX. Its index is built before anything is timed. Then, one after
the other:
  - the engine: link -> first inbox page served; full sync (every header and text part filed,
    none pending); its peak RSS during the sync; its CPU over 20 s idle afterwards; then
    DELIVERIES messages (default 20) delivered one at a time with doveadm, each timed from the
    delivery's return to the `mailbox` event on the engine's stream;
  - mbsync (Debian isync) pulling the same INBOX into a Maildir over the same TLS.
Prints each figure on a line of its own.
"""
import http.client
import json
import os
import shutil
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
USER = "bench@gmail.com"
APP_PASSWORD = "benchbenchbenchb"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_listening(port, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), 0.5).close()
            return True
        except OSError:
            time.sleep(0.1)
    return False


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw).stdout


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Api:
    def __init__(self, port):
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        self.token = None

    def call(self, method, path, body=None):
        headers = {"Content-Type": "application/json"}
        if self.token:
            headers["Authorization"] = "Bearer " + self.token
        self.conn.request(method, path, json.dumps(body) if body is not None else None, headers)
        r = self.conn.getresponse()
        data = r.read()
        return r.status, json.loads(data) if data else {}


def main():
    engine_bin, n = sys.argv[1], int(sys.argv[2])
    deliveries = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    work = tempfile.mkdtemp(prefix="ostrel-imap-bench.")
    os.chmod(work, 0o755)
    procs = []
    try:
        # A CA of our own and a certificate for localhost.
        run("sh", "-c",
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=bench-ca "
            "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign "
            "&& openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost "
            "&& printf 'subjectAltName=DNS:localhost\\nextendedKeyUsage=serverAuth\\n' > ext.cnf "
            "&& openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
            "-extfile ext.cnf && chmod 644 server.key", cwd=work)
        os.makedirs(f"{work}/home/mail")
        os.makedirs(f"{work}/run")
        os.makedirs(f"{work}/state")
        t = time.time()
        run("python3", f"{HERE}/gen_mbox.py", str(n), f"{work}/home/inbox.mbox", "--to", USER)
        print(f"mbox of {n} messages: {os.path.getsize(work + '/home/inbox.mbox') / 1e6:.0f} MB "
              f"({time.time() - t:.0f} s to write)")
        run("chown", "-R", "nobody:nogroup", f"{work}/home")
        with open(f"{work}/users", "w") as f:
            f.write(f"{USER}:{{PLAIN}}{APP_PASSWORD}\n")
        imaps = free_port()
        with open(f"{work}/dovecot.conf", "w") as f:
            f.write(f"""base_dir = {work}/run
state_dir = {work}/state
instance_name = ostrel-imap-bench-{imaps}
log_path = {work}/dovecot.log
protocols = imap
listen = 127.0.0.1
ssl = required
ssl_cert = <{work}/server.pem
ssl_key = <{work}/server.key
auth_mechanisms = plain
passdb {{
  driver = passwd-file
  args = {work}/users
}}
userdb {{
  driver = static
  args = uid=nobody gid=nogroup home={work}/home
}}
mail_location = mbox:~/mail:INBOX=~/inbox.mbox
service imap-login {{
  inet_listener imap {{
    port = 0
  }}
  inet_listener imaps {{
    address = 127.0.0.1
    port = {imaps}
    ssl = yes
  }}
}}
""")
        dovecot = subprocess.Popen(["/usr/sbin/dovecot", "-F", "-c", f"{work}/dovecot.conf"])
        procs.append(dovecot)
        if not wait_listening(imaps):
            sys.exit("dovecot did not start: " + open(f"{work}/dovecot.log").read())
        doveadm = ["doveadm", "-c", f"{work}/dovecot.conf"]
        t = time.time()
        # The index, with mod-sequences on (as Gmail and any CONDSTORE server keep them): building
        # them is the server's one-time cost, not the sync's.
        run(*doveadm, "mailbox", "status", "-u", USER, "messages highestmodseq", "INBOX")
        print(f"dovecot: index of the mbox (with mod-sequences) built in {time.time() - t:.1f} s (not counted below)")

        # The engine.
        db = f"{work}/engine.db"
        run(engine_bin, "add-account", "--db", db, "--email", "bench@ostrel.test", "--password", "bench-password")
        port = free_port()
        engine = subprocess.Popen(
            [engine_bin, "serve", "--db", db, "--listen", f"127.0.0.1:{port}", "--provider",
             f"gmail=imaps://localhost:{imaps},smtps://localhost:1", "--ca-file", f"{work}/ca.pem"],
            stdout=subprocess.PIPE, stderr=open(f"{work}/engine.log", "w"), text=True)
        procs.append(engine)
        engine.stdout.readline()
        api = Api(port)
        status, body = api.call("POST", "/v1/auth/login", {"email": "bench@ostrel.test", "password": "bench-password"})
        api.token = body["access_token"]
        _, me = api.call("GET", "/v1/me")
        space = me["spaces"][0]["id"]
        inbox = "/v1/folders/INBOX/messages?mailbox=" + USER.replace("@", "%40")

        peak = [0]
        sampling = [True]

        def sample():
            while sampling[0]:
                peak[0] = max(peak[0], rss_kb(engine.pid))
                time.sleep(0.2)

        threading.Thread(target=sample, daemon=True).start()
        t0 = time.time()
        status, body = api.call("POST", "/v1/me/mailboxes",
                                {"email": USER, "password": APP_PASSWORD, "space_id": space, "provider": "gmail"})
        if status != 200:
            sys.exit(f"link failed: {status} {body}")
        linked = time.time() - t0
        while True:
            _, page = api.call("GET", inbox)
            if page.get("messages"):
                break
            time.sleep(0.05)
        first_page = time.time() - t0
        print(f"engine: link answered in {linked:.2f} s; first inbox page ({len(page['messages'])} rows) "
              f"served {first_page:.2f} s after the link was asked for")
        ro = sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=30)
        headers_at = None
        while True:
            total = api.call("GET", inbox + "&page_size=1")[1].get("total", 0)
            if total >= n and headers_at is None:
                headers_at = time.time() - t0
            pending = ro.execute("SELECT count(*) FROM messages WHERE body_pending = 1").fetchone()[0]
            if total >= n and pending == 0:
                break
            time.sleep(0.5)
        full = time.time() - t0
        sampling[0] = False
        print(f"engine: every header in {headers_at:.1f} s; full sync (headers and texts) in {full:.1f} s; "
              f"peak RSS during the sync {peak[0] / 1024:.0f} MB")
        time.sleep(2)
        c0 = cpu_seconds(engine.pid)
        time.sleep(20)
        print(f"engine: CPU over 20 s idle with the synced mailbox: {cpu_seconds(engine.pid) - c0:.2f} s; "
              f"RSS {rss_kb(engine.pid) / 1024:.0f} MB")

        # Delivery -> event, one at a time.
        events = socket.create_connection(("127.0.0.1", port))
        events.sendall((f"GET /v1/events?mailbox={USER.replace('@', '%40')} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                        f"Authorization: Bearer {api.token}\r\nAccept: text/event-stream\r\n\r\n").encode())
        seen = []
        buffer = [b""]
        lock = threading.Condition()

        def read_events():
            while True:
                chunk = events.recv(65536)
                if not chunk:
                    return
                with lock:
                    buffer[0] += chunk
                    while b"\n\n" in buffer[0]:
                        block, buffer[0] = buffer[0].split(b"\n\n", 1)
                        if b"event: mailbox" in block and b"INBOX" in block:
                            seen.append(time.time())
                            lock.notify_all()

        threading.Thread(target=read_events, daemon=True).start()
        time.sleep(1)
        latencies = []
        for i in range(deliveries):
            raw = (f"From: Banco <banco@example.com>\r\nTo: {USER}\r\nSubject: Aviso {i}\r\n"
                   f"Message-ID: <aviso{i}@example.com>\r\nDate: Thu, 17 Dec 2026 10:00:00 +0000\r\n\r\nTexto {i}.\r\n")
            with lock:
                before = len(seen)
            subprocess.run(doveadm + ["save", "-u", USER, "-m", "INBOX"], input=raw, text=True, check=True)
            delivered = time.time()
            with lock:
                lock.wait_for(lambda: len(seen) > before, timeout=30)
                if len(seen) > before:
                    latencies.append(seen[before] - delivered)
            time.sleep(1)
        if latencies:
            q = sorted(latencies)
            print(f"engine: delivery -> mailbox event over {len(q)} deliveries: p50 {statistics.median(q) * 1000:.0f} ms, "
                  f"max {q[-1] * 1000:.0f} ms")
        engine.terminate()
        engine.wait()

        # mbsync over the same TLS into a Maildir.
        os.makedirs(f"{work}/maildir")
        with open(f"{work}/mbsyncrc", "w") as f:
            f.write(f"""IMAPAccount bench
Host localhost
Port {imaps}
User {USER}
Pass {APP_PASSWORD}
SSLType IMAPS
CertificateFile {work}/ca.pem

IMAPStore remote
Account bench

MaildirStore local
Path {work}/maildir/
Inbox {work}/maildir/INBOX

Channel bench
Far :remote:
Near :local:
Patterns INBOX
Create Near
Sync Pull
SyncState *
""")
        t = time.time()
        peak_mbsync = 0
        mb = subprocess.Popen(["mbsync", "-q", "-c", f"{work}/mbsyncrc", "bench"])
        while mb.poll() is None:
            try:
                peak_mbsync = max(peak_mbsync, rss_kb(mb.pid))
            except OSError:
                pass
            time.sleep(0.2)
        took = time.time() - t
        files = sum(len(os.listdir(f"{work}/maildir/INBOX/{d}")) for d in ("cur", "new"))
        print(f"mbsync: {files} messages pulled into a Maildir in {took:.1f} s (exit {mb.returncode}), "
              f"peak RSS {peak_mbsync / 1024:.0f} MB")
    finally:
        for p in procs:
            if p.poll() is None:
                p.terminate()
                p.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
