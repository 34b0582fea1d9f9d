#!/usr/bin/env python3
"""The local stand-in of the cloud service, for tests and for trying the
program by hand. Python standard library only; loopback only.

    cloud_server.py --cert server.pem --key server.key [--port 0]
                    [--replies replies.json] [--log requests.jsonl]
                    [--accounts accounts.json]

It prints "PORT <n>" on its first line once it listens on 127.0.0.1.

Requests are POSTs to <base>/sync/<file>; the file picks the reply. Replies
are scripted in the replies file, read again for every request: an object
from endpoint file name (or "*") to a reply:

    {"status": 200, "body": "text", "bodyBase64": "...",
     "headers": [["Content-Type", "application/json"], ...],
     "session": true,         # add the session cookie and token headers
     "mode": "normal" | "stall" | "trickle" | "truncate",
     "seconds": 5}            # how long stall and trickle last

Without a scripted reply (or with an empty one) the account endpoints answer as for a signed-in
account with cloud sync (ACCOUNT_REPLIES), so the program checks the
account, signs in and unlocks against a server run by hand; the sync
endpoints keep the account's items, attachments and icons (SyncStore, one
per account signed in through the account store, else one for all); every
other endpoint answers {"status":"1"}. Both come with a session. The session: a "Set-Cookie: PHPSESSID=<id>; path=/; secure" line
when the request carries no known cookie, and a "sesstkn" line with a
32-character token on every reply.

With --accounts the account endpoints that are not scripted answer from an
account store kept in that file: accounts are keyed by the enciphered
"userName" as the program sends it, and passwords are compared as the
enciphered tokens they arrive as (the server never sees a clear password).
checkUser and login answer 7 for an unknown account, login 2 for a wrong
password; saveUser signs up; savePassword and savePasswordOffline change the
stored token when "currentPassword" matches.

Every request that reached the handler is appended to the log as one JSON
line: the request line, the header lines as received, the path, the
endpoint file, the query and the body (Base64).
"""
import argparse
import base64
import io
import http.server
import json
import os
import secrets
import ssl
import sys
import threading
import time
import urllib.parse
import zipfile

SYNC_PREFIX = "/sync/"
ACCOUNT_REPLIES = {
    "checkUser.php": {"auth": 1, "resetPassword": 0, "passwordTime": "", "syncMethod": "1",
                      "strNewEmailId": "", "uuid": "00000000-0000-0000-0000-000000000001",
                      "ip": "127.0.0.1", "int2Factor": "0"},
    "login.php": {"auth": 1, "syncMethod": "1", "passwordTime": "1700000000"},
    "saveUser.php": {"auth": 1, "save": 1, "syncMethod": 1, "passwordTime": "1700000000"},
    "saveSyncMethod.php": {"auth": 1, "save": 1, "syncMethod": 1, "passwordTime": "1700000000"},
    "savePassword.php": {"auth": 1, "save": 1, "passwordTime": 1700000000},
    "savePasswordOffline.php": {"auth": 9, "save": 1, "passwordTime": 1700000000},
    "2factor.php": {"intStatus": 1},
    "2factor_recreate.php": {"intStatus": 1, "strErrorMsg": "", "int2FactorUid": 1},
    "dashboardRecords.php": {"intStatus": 0},
}
STORE_ENDPOINTS = {"checkUser.php", "login.php", "saveUser.php", "savePassword.php", "savePasswordOffline.php"}
SYNC_ENDPOINTS = ("getSyncDiff.php", "saveSyncDiff.php", "getAttachment.php", "saveAttachment.php",
                  "getCustomIcon.php", "saveCustomIcon.php")
log_lock = threading.Lock()
accounts_lock = threading.Lock()
sessions = set()
sessions_lock = threading.Lock()


def b64text(cell):
    return base64.b64decode(cell).decode("latin-1") if cell else ""


def rows_of(value):
    """A section's rows: the writer sends "" for none."""
    return value if isinstance(value, list) else []


class SyncStore:
    """The account's items as the service keeps them: types and categories
    by UID, records by DUID, each with the server time of its last change;
    a deletion stays as a row with its deleted flag (a tombstone)."""

    def __init__(self):
        self.lock = threading.Lock()
        self.clock = int(time.time())
        self.items = {"types": {}, "categories": {}, "records": {}}
        self.attachments = {}  # duid -> (time, definition row, bytes)
        self.icons = {}        # id -> (time, bytes)

    def tick(self):
        # Every change gets a later time than the last answer's "timeStamp".
        self.clock = max(self.clock + 1, int(time.time()))
        return self.clock

    def since(self, query):
        params = urllib.parse.parse_qs(query)
        try:
            return int(params.get("lastUpdatedTimestamp", ["0"])[0])
        except ValueError:
            return 0

    def get_diff(self, query):
        with self.lock:
            after = self.since(query)
            reply = {"timeStamp": str(self.clock)}
            for kind in ("types", "categories"):
                rows = [row for (when, row) in self.items[kind].values() if when > after]
                reply[kind] = {"def": [], "data": rows or ""}
            changed = [entry for entry in self.items["records"].values() if entry[0] > after]
            reply["records"] = {"def": [], "data": [e[1] for e in changed] or "",
                                "fieldArrayDefArray": [], "fieldArray": [e[2] for e in changed] or ""}
            self.tick()
            return json.dumps(reply)

    def save_diff(self, body):
        document = json.loads(body or b"{}")
        with self.lock:
            when = self.tick()
            results = {"status": "1", "types": [], "categories": [], "records": []}
            for row in rows_of(document.get("types", {}).get("data")):
                uid = b64text(row[0])
                self.items["types"][uid] = (when, row)
                results["types"].append([uid, "1"])
            for row in rows_of(document.get("categories", {}).get("data")):
                uid = b64text(row[1])
                self.items["categories"][uid] = (when, row)
                results["categories"].append([uid, "1"])
            records = document.get("records", {})
            fields = rows_of(records.get("fieldArray"))
            for p, row in enumerate(rows_of(records.get("data"))):
                duid = b64text(row[1])
                self.items["records"][duid] = (when, row, fields[p] if p < len(fields) else [""] * 12)
                results["records"].append([duid, "1"])
            return json.dumps(results)

    def save_files(self, body, icons):
        archive = zipfile.ZipFile(io.BytesIO(body))
        definition = json.loads(archive.read("definition.json"))
        names = set(archive.namelist())
        with self.lock:
            when = self.tick()
            statuses = []
            for row in rows_of(definition.get("data")):
                number = b64text(row[0])
                data = archive.read(number) if number in names else None
                if icons:
                    if data is not None:
                        self.icons[number] = (when, data)
                        statuses.append([number, "1"])
                    else:
                        statuses.append([number, "3"])
                elif data is not None:
                    self.attachments[number] = (when, row, data)
            reply = {"status": "1"}
            if icons:
                reply["icon"] = statuses
            return json.dumps(reply)

    def get_files(self, query, icons):
        """A zip of what changed, or a plain status when nothing did."""
        with self.lock:
            after = self.since(query)
            out = io.BytesIO()
            count = 0
            with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
                rows = []
                source = self.icons if icons else self.attachments
                for number, entry in sorted(source.items()):
                    if entry[0] <= after:
                        continue
                    rows.append([base64.b64encode(number.encode()).decode()] if icons else entry[1])
                    archive.writestr(number, entry[-1])
                    count += 1
                header = ["ICONID"] if icons else ["DUID", "ENCRYPTIONKEY", "ATTACHMENTNAME", "fldtimeStamp"]
                archive.writestr("definition.json", json.dumps({"def": header, "data": rows or ""}))
            if count == 0:
                return None
            return out.getvalue()

    def answer(self, endpoint, query, body):
        """The reply of a sync endpoint, as (body bytes, content type)."""
        try:
            if endpoint == "getSyncDiff.php":
                return self.get_diff(query).encode(), "application/json"
            if endpoint == "saveSyncDiff.php":
                return self.save_diff(body).encode(), "application/json"
            if endpoint in ("saveAttachment.php", "saveCustomIcon.php"):
                return self.save_files(body, endpoint == "saveCustomIcon.php").encode(), "application/json"
            data = self.get_files(query, endpoint == "getCustomIcon.php")
            if data is None:
                return b'{"status":"1"}', "application/json"
            return data, "application/zip"
        except (ValueError, KeyError, IndexError, TypeError, zipfile.BadZipFile):
            return b'{"status":"0"}', "application/json"


class RecordingReader:
    """Keeps the bytes of the request head as the handler reads them."""

    def __init__(self, raw):
        self.raw = raw
        self.head = bytearray()
        self.recording = True

    def readline(self, *args):
        line = self.raw.readline(*args)
        if self.recording:
            self.head += line
            if line in (b"\r\n", b"\n", b""):
                self.recording = False
        return line

    def read(self, *args):
        return self.raw.read(*args)

    def __getattr__(self, name):
        return getattr(self.raw, name)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TarnwickTestCloud"
    sys_version = ""

    def setup(self):
        super().setup()
        self.rfile = RecordingReader(self.rfile)

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.do_POST()

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        url = urllib.parse.urlsplit(self.path)
        endpoint = ""
        if SYNC_PREFIX in url.path:
            endpoint = url.path.split(SYNC_PREFIX, 1)[1]
        head = bytes(self.rfile.head).decode("latin-1")
        lines = head.split("\r\n")
        self.server.record({
            "requestLine": lines[0],
            "headerLines": [line for line in lines[1:] if line],
            "path": url.path,
            "endpoint": endpoint,
            "query": url.query,
            "body": base64.b64encode(body).decode("ascii"),
        })
        session, fresh = self.session()
        reply = self.server.reply_for(endpoint, body, session)
        if not reply and endpoint in SYNC_ENDPOINTS:
            data, content_type = self.server.store_for(session).answer(endpoint, url.query, body)
            reply = {"bodyBase64": base64.b64encode(data).decode(), "headers": [["Content-Type", content_type]]}
        self.answer(reply, session, fresh)

    def session(self):
        """The request's session id when this server gave it out, else a new
        one; and whether it is new (the reply then sets the cookie)."""
        with sessions_lock:
            for part in self.headers.get("Cookie", "").split(";"):
                name, _, value = part.strip().partition("=")
                if name == "PHPSESSID" and value in sessions:
                    return value, False
            value = secrets.token_hex(13)
            sessions.add(value)
            return value, True

    def session_headers(self, session, fresh):
        headers = []
        if fresh:
            headers.append(("Set-Cookie", "PHPSESSID=%s; path=/; secure" % session))
        headers.append(("sesstkn", secrets.token_hex(16)))
        return headers

    def answer(self, reply, session, fresh):
        status = int(reply.get("status", 200))
        if "bodyBase64" in reply:
            body = base64.b64decode(reply["bodyBase64"])
        else:
            body = reply.get("body", '{"status":"1"}').encode("latin-1")
        mode = reply.get("mode", "normal")
        seconds = float(reply.get("seconds", 5))
        if mode == "stall":
            time.sleep(seconds)
        headers = [tuple(h) for h in reply.get("headers", [["Content-Type", "application/json"]])]
        if reply.get("session", True):
            headers += self.session_headers(session, fresh)
        declared = len(body)
        if mode == "truncate":
            declared = len(body) + 1000
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(declared))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        try:
            if mode == "trickle":
                end = time.monotonic() + seconds
                for i in range(len(body)):
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    time.sleep(2)
                    if time.monotonic() > end:
                        break
            else:
                self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, replies, log, accounts):
        super().__init__(address, Handler)
        self.replies_path = replies
        self.log_path = log
        self.accounts_path = accounts
        self.signed_in = {}
        self.stores = {}
        self.stores_lock = threading.Lock()

    def store_for(self, session):
        """The sync store of the session's signed-in account; one shared
        store for sessions that did not sign in through the account store."""
        with self.stores_lock:
            return self.stores.setdefault(self.signed_in.get(session, ""), SyncStore())

    def reply_for(self, endpoint, body, session):
        reply = {}
        if self.replies_path and os.path.exists(self.replies_path):
            with open(self.replies_path, encoding="utf-8") as f:
                replies = json.load(f)
            reply = replies.get(endpoint, replies.get("*", {}))
        # An empty reply is the default one.
        if not reply and self.accounts_path and endpoint in STORE_ENDPOINTS:
            return {"body": json.dumps(self.account_reply(endpoint, body, session))}
        if not reply and endpoint in ACCOUNT_REPLIES:
            return {"body": json.dumps(ACCOUNT_REPLIES[endpoint])}
        return reply

    def account_reply(self, endpoint, body, session):
        try:
            request = json.loads(body.decode("utf-8") or "{}")
        except (UnicodeDecodeError, json.JSONDecodeError):
            request = None
        if not isinstance(request, dict):
            return {"auth": -1}
        with accounts_lock:
            # The password change names no account: the signed-in session does.
            user = request.get("userName") or self.signed_in.get(session, "")
            accounts = {}
            if os.path.exists(self.accounts_path):
                with open(self.accounts_path, encoding="utf-8") as f:
                    accounts = json.load(f)
            account = accounts.get(user) if user else None
            reply = dict(ACCOUNT_REPLIES[endpoint])

            def refused(auth):
                # A whole reply, as the program reads nothing from a partial one.
                reply["auth"] = auth
                if "save" in reply:
                    reply["save"] = 0
                return reply
            if endpoint == "saveUser.php":
                if account is not None:
                    return refused(1)
                accounts[user] = {"password": request.get("password", ""), "passwordTime": int(time.time()),
                                  "uuid": "00000000-0000-0000-0000-%012d" % (len(accounts) + 1)}
                account = accounts[user]
            elif account is None:
                return refused(7)
            elif endpoint == "login.php":
                if request.get("password") != account["password"]:
                    return refused(2)
                self.signed_in[session] = user
            elif endpoint in ("savePassword.php", "savePasswordOffline.php"):
                if request.get("currentPassword") != account["password"]:
                    return refused(2)
                account["password"] = request.get("newPassword", "")
                account["passwordTime"] = int(time.time())
            temporary = self.accounts_path + ".tmp"
            with open(temporary, "w", encoding="utf-8") as f:
                json.dump(accounts, f)
            os.replace(temporary, self.accounts_path)
        if "passwordTime" in reply:
            reply["passwordTime"] = type(reply["passwordTime"])(account["passwordTime"])
        if "uuid" in reply:
            reply["uuid"] = account["uuid"]
        return reply

    def record(self, entry):
        if not self.log_path:
            return
        with log_lock, open(self.log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def handle_error(self, request, client_address):
        # A client that refused the certificate or hung up: nothing to tell.
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--replies")
    parser.add_argument("--log")
    parser.add_argument("--accounts")
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(args.cert, args.key)
    server = Server(("127.0.0.1", args.port), args.replies, args.log, args.accounts)
    # The handshake runs in the request's thread, so one slow client holds up
    # no other.
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
