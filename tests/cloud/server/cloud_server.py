#!/usr/bin/env python3
"""The local stand-in of the cloud service, for tests and for trying the
program by hand. Python standard library only; loopback only.

    cloud_server.py --cert server.pem --key server.key [--port 0]
                    [--replies replies.json] [--log requests.jsonl]
                    [--accounts accounts.json] [--refuse-older-files]

It prints "PORT <n>" on its first line once it listens on 127.0.0.1.

Requests are POSTs to <base>/sync/<file>; the file picks the reply. Replies
are scripted in the replies file, read again for every request: an object
from endpoint file name (or "*") to a reply:

    {"status": 200, "body": "text", "bodyBase64": "...",
     "headers": [["Content-Type", "application/json"], ...],
     "session": true,         # add the session cookie and token headers
     "mode": "normal" | "stall" | "trickle" | "truncate",
     "seconds": 5,            # how long stall and trickle last
     "store": true}           # a sync endpoint does its work first; its
                              # answer then goes out with the status and
                              # mode given, or replaced by "body"

Without a scripted reply (or with an empty one) the account endpoints answer as for a signed-in
account with cloud sync (ACCOUNT_REPLIES), so the program checks the
account, signs in and unlocks against a server run by hand; the sync
endpoints keep the account's items, attachments and icons (SyncStore, one
per account signed in through the account store, else one for all: a row
older than the one kept under its key is refused with status 2, a newer one
replaces it, a tombstone too; a stored deletion is answered 6 and keeps the
time the client stamped; a row without the attachment claim drops the file,
and files of deleted or unclaimed records are ignored; a session's
attachments download brings the file last stored for every record its last
changes download listed, with that file's own definition row, whatever the
record's newest row is, and the files stored since the time asked; with
--refuse-older-files a file whose definition's time is older than the row
kept for its record is ignored, and the file kept before stays) and
its backups (backupList, backupRecords makes one of the data as kept and
locks it as the master, backupLock, backupRestore replaces the data,
backupDownload gives a version-4 zip) and the shares sent to it (ShareStore:
sendRecords keeps a request for its recipient, receiveRecordSummary and
receiveRecordDetails hand it back reshaped, the details only for the
request's password token, receiveRecordDelete removes it; a session's
shares are those of its signed-in account or, without the account store,
of the last "userName" it sent); every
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
import copy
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
BACKUP_ENDPOINTS = ("backupList.php", "backupRecords.php", "backupRestore.php", "backupLock.php",
                    "backupDownload.php")
SHARE_ENDPOINTS = ("sendRecords.php", "receiveRecordSummary.php", "receiveRecordDetails.php",
                   "receiveRecordDelete.php")
log_lock = threading.Lock()
accounts_lock = threading.Lock()
sessions = set()
sessions_lock = threading.Lock()


def b64text(cell):
    return base64.b64decode(cell).decode("latin-1") if cell else ""


def json_object(body):
    """A request body as a JSON object, or None."""
    try:
        request = json.loads(body.decode("utf-8") or "{}")
    except (UnicodeDecodeError, json.JSONDecodeError):
        return None
    return request if isinstance(request, dict) else None


def rows_of(value):
    """A section's rows: the writer sends "" for none."""
    return value if isinstance(value, list) else []


class SyncStore:
    """The account's items as the service keeps them: types and categories
    by UID, records by DUID, each with the server time of its last change;
    a deletion stays as a row with its deleted flag (a tombstone)."""

    def __init__(self, refuse_older_files=False):
        self.lock = threading.Lock()
        self.refuse_older_files = refuse_older_files
        self.clock = int(time.time())
        self.items = {"types": {}, "categories": {}, "records": {}}
        self.attachments = {}  # duid -> (time, definition row, bytes)
        self.listed = {}       # session -> DUIDs its last changes download held
        self.icons = {}        # id -> (time, bytes)
        self.backups = []      # {"fid", "ts", "items", "attachments"}, oldest first
        self.locked = ""
        self.download_version = 4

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

    def get_diff(self, query, session=""):
        with self.lock:
            after = self.since(query)
            reply = {"timeStamp": str(self.clock)}
            for kind in ("types", "categories"):
                rows = [row for (when, row) in self.items[kind].values() if when > after]
                reply[kind] = {"def": [], "data": rows or ""}
            changed = [entry for entry in self.items["records"].values() if entry[0] > after]
            # The attachments download that follows brings these records' files.
            self.listed[session] = {duid for duid, entry in self.items["records"].items() if entry[0] > after}
            reply["records"] = {"def": [], "data": [e[1] for e in changed] or "",
                                "fieldArrayDefArray": [], "fieldArray": [e[2] for e in changed] or ""}
            self.tick()
            return json.dumps(reply)

    @staticmethod
    def row_time(row, column):
        try:
            return int(b64text(row[column]) or "0")
        except (ValueError, IndexError):
            return 0

    def keep_stored(self, kind, key, row, column):
        """A row older than the one kept under its key is refused (status 2):
        the service keeps the newer one, whatever its identifier."""
        entry = self.items[kind].get(key)
        return entry is not None and self.row_time(entry[1], column) > self.row_time(row, column)

    def save_diff(self, body):
        document = json.loads(body or b"{}")
        with self.lock:
            when = self.tick()
            results = {"status": "1", "types": [], "categories": [], "records": []}
            for row in rows_of(document.get("types", {}).get("data")):
                uid = b64text(row[0])
                if self.keep_stored("types", uid, row, 14):
                    results["types"].append([uid, "2"])
                    continue
                self.items["types"][uid] = (when, row)
                results["types"].append([uid, "1"])
            for row in rows_of(document.get("categories", {}).get("data")):
                uid = b64text(row[1])
                if self.keep_stored("categories", uid, row, 2):
                    results["categories"].append([uid, "2"])
                    continue
                self.items["categories"][uid] = (when, row)
                results["categories"].append([uid, "1"])
            records = document.get("records", {})
            fields = rows_of(records.get("fieldArray"))
            for p, row in enumerate(rows_of(records.get("data"))):
                duid = b64text(row[1])
                if self.keep_stored("records", duid, row, 17):
                    results["records"].append([duid, "2"])
                    continue
                self.items["records"][duid] = (when, row, fields[p] if p < len(fields) else [""] * 12)
                # A row without the attachment claim drops the file kept for it.
                if b64text(row[15]) != "1":
                    self.attachments.pop(duid, None)
                # A stored deletion is acknowledged as purged: the sender
                # may forget the record, the tombstone stays here.
                results["records"].append([duid, "6" if b64text(row[18]) == "1" else "1"])
            return json.dumps(results)

    def claims_attachment(self, duid):
        """Whether a file may be kept for a DUID: not when the record kept
        under it is deleted or says it has no attachment."""
        entry = self.items["records"].get(duid)
        return entry is None or (b64text(entry[1][15]) == "1" and b64text(entry[1][18]) != "1")

    def older_than_row(self, duid, definition):
        """Whether a file's definition is stamped older than the row kept
        for its record: refused when the service is run so."""
        entry = self.items["records"].get(duid)
        return (self.refuse_older_files and entry is not None and
                self.row_time(definition, 3) < self.row_time(entry[1], 17))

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
                elif data is not None and self.claims_attachment(number) and not self.older_than_row(number, row):
                    self.attachments[number] = (when, row, data)
            reply = {"status": "1"}
            if icons:
                reply["icon"] = statuses
            return json.dumps(reply)

    def get_files(self, query, icons, session=""):
        """A zip of what changed, or a plain status when nothing did. The
        attachments are those stored since the time asked and those of the
        records the session's last changes download listed: the file kept
        is sent as it was stored, older than the record's row or not."""
        with self.lock:
            after = self.since(query)
            listed = set() if icons else {duid for duid in self.listed.pop(session, set())
                                          if self.claims_attachment(duid)}
            out = io.BytesIO()
            count = 0
            with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
                rows = []
                source = self.icons if icons else self.attachments
                for number, entry in sorted(source.items()):
                    if entry[0] <= after and number not in listed:
                        continue
                    # The file of a deleted record, or of one that says it
                    # has none, is nobody's.
                    if not icons and not self.claims_attachment(number):
                        continue
                    rows.append([base64.b64encode(number.encode()).decode()] if icons else entry[1])
                    archive.writestr(number, entry[-1])
                    count += 1
                header = ["ICONID"] if icons else ["DUID", "ENCRYPTIONKEY", "ATTACHMENTNAME", "fldtimeStamp"]
                archive.writestr("definition.json", json.dumps({"def": header, "data": rows or ""}))
            if count == 0:
                return None
            return out.getvalue()

    def backup_list(self):
        listing = {"backups": str(len(self.backups)), "lastBackupTime": "", "lockedFileId": self.locked}
        for index, backup in enumerate(self.backups):
            listing[str(index)] = {"fid": backup["fid"], "ts": backup["ts"],
                                   "recs": str(len(backup["items"]["records"]))}
        return {"intStatus": 1, "bkupList": listing}

    def make_backup(self):
        """A copy of the account's data as kept now, made the master."""
        stamp = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(self.tick()))
        fid = "bk%04d" % (len(self.backups) + 1)
        self.backups.append({"fid": fid, "ts": stamp, "items": copy.deepcopy(self.items),
                             "attachments": dict(self.attachments)})
        self.locked = fid
        return fid

    def find_backup(self, fid):
        return next((b for b in self.backups if b["fid"] == fid), None)

    def restore(self, backup):
        """The backup's data replace the account's, all newer than any sync."""
        when = self.tick()
        self.items = {kind: {key: (when,) + entry[1:] for key, entry in rows.items()}
                      for kind, rows in copy.deepcopy(backup["items"]).items()}
        self.attachments = {key: (when,) + entry[1:] for key, entry in backup["attachments"].items()}

    def download(self, backup):
        """The backup as a text export: a zip of the text for version 4."""
        lines = ["Tarnwick tWX File -v%d.0" % self.download_version]
        lines += ["record %s" % duid for duid in sorted(backup["items"]["records"])]
        text = ("\r\n".join(lines) + "\r\n").encode()
        if self.download_version == 4:
            out = io.BytesIO()
            with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
                archive.writestr("Backup.twx", text)
            text = out.getvalue()
        return {"intStatus": 1, "twxver": self.download_version, "twx": base64.b64encode(text).decode()}

    def answer_backup(self, endpoint, body):
        request = json.loads(body or b"{}")
        with self.lock:
            if endpoint == "backupList.php":
                return self.backup_list()
            if endpoint == "backupRecords.php":
                self.make_backup()
                return {"intStatus": 1}
            backup = self.find_backup(b64text(request.get("fileId", "")))
            if backup is None:
                return {"intStatus": 0}
            if endpoint == "backupLock.php":
                lock = b64text(request.get("lock", ""))
                if lock == "1":
                    self.locked = backup["fid"]
                elif self.locked == backup["fid"]:
                    self.locked = ""
                return {"intStatus": 1}
            if endpoint == "backupRestore.php":
                self.restore(backup)
                return {"intStatus": 1}
            return self.download(backup)

    def answer(self, endpoint, query, body, session=""):
        """The reply of a sync or backup endpoint, as (body bytes, content type)."""
        try:
            if endpoint in BACKUP_ENDPOINTS:
                return json.dumps(self.answer_backup(endpoint, body)).encode(), "application/json"
            if endpoint == "getSyncDiff.php":
                return self.get_diff(query, session).encode(), "application/json"
            if endpoint == "saveSyncDiff.php":
                return self.save_diff(body).encode(), "application/json"
            if endpoint in ("saveAttachment.php", "saveCustomIcon.php"):
                return self.save_files(body, endpoint == "saveCustomIcon.php").encode(), "application/json"
            data = self.get_files(query, endpoint == "getCustomIcon.php", session)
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


def b64(text):
    return base64.b64encode(text.encode("latin-1")).decode("ascii")


class ShareStore:
    """Share requests by recipient. Recipients and senders are the
    enciphered e-mail texts the program sends (the account store's keys), so
    the server never reads an address; password tokens are compared as the
    enciphered texts they arrive as."""

    def __init__(self):
        self.lock = threading.Lock()
        self.shares = {}
        self.next_id = 1

    def send(self, request, sender):
        recipient = request.get("strReceiverEmail", "")
        details = request.get("arrRecordDetails") or {}
        if not recipient or not isinstance(details, dict):
            return {"intStatus": "0"}
        with self.lock:
            self.shares.setdefault(recipient, []).append({
                "id": self.next_id, "sender": sender, "token": request.get("strTmpPwd", ""),
                "count": request.get("intNumRecords", "0"), "titles": request.get("strRecordsTitle", ""),
                "time": time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime()), "details": details})
            self.next_id += 1
        return {"intStatus": "1"}

    def find(self, user, reference):
        for share in self.shares.get(user, []):
            if str(share["id"]) == str(reference):
                return share
        return None

    def summary(self, user):
        with self.lock:
            entries = [{"strSenderEmail": share["sender"], "intNumRecords": share["count"],
                        "strReceivedTime": share["time"], "intReferenceId": str(share["id"]),
                        "strRecordsTitle": share["titles"]} for share in self.shares.get(user, [])]
        return {"intStatus": "1", "arrReceivedRecords": entries}

    def details(self, user, request):
        with self.lock:
            share = self.find(user, request.get("intReferenceId"))
            if share is None:
                return {"intStatus": "0", "strErrorMsg": "These shared records are no longer available."}
            if request.get("strTmpPwd") != share["token"]:
                return {"intStatus": "0", "strErrorMsg": "Invalid password."}
            details = share["details"]
        types = details.get("arrTypes") or {}
        records = details.get("arrRecords") or []
        enc_types = []
        for index, entry in (types.items() if isinstance(types, dict) else []):
            reshaped = {"TYPE_UID": b64(index), "NAME": b64(entry.get("name", "")),
                        "ICONID": b64(entry.get("icon", "")), "MASK": b64(entry.get("mask", ""))}
            for i in range(1, 11):
                reshaped["FIELD%d" % i] = b64(entry.get("f%d" % i, ""))
            enc_types.append(reshaped)
        enc_records = []
        for entry in (records if isinstance(records, list) else []):
            reshaped = {"TYPE_UID": b64(entry.get("type", "")), "NOTES": b64(entry.get("notes", ""))}
            for i in range(1, 11):
                reshaped["VALUE%d" % i] = b64(entry.get("v%d" % i, ""))
            enc_records.append(reshaped)
        return {"intStatus": "1", "strErrorMsg": "",
                "arrRecordDetails": {"arrEncRecords": enc_records, "arrEncTypes": enc_types}}

    def delete(self, user, request):
        with self.lock:
            share = self.find(user, request.get("intReferenceId"))
            if share is None:
                return {"intStatus": "0"}
            self.shares[user].remove(share)
        return {"intStatus": "1"}

    def answer(self, endpoint, body, user):
        request = json_object(body)
        if request is None:
            return {"intStatus": "0", "strErrorMsg": "Unreadable request."}
        if endpoint == "sendRecords.php":
            return self.send(request, user)
        if endpoint == "receiveRecordSummary.php":
            return self.summary(user)
        if endpoint == "receiveRecordDetails.php":
            return self.details(user, request)
        return self.delete(user, request)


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
        stored = not reply or reply.get("store", False)
        if stored and (endpoint in SYNC_ENDPOINTS or endpoint in BACKUP_ENDPOINTS):
            data, content_type = self.server.store_for(session).answer(endpoint, url.query, body, session)
            done = {"headers": [["Content-Type", content_type]]}
            if "body" not in reply:
                done["bodyBase64"] = base64.b64encode(data).decode()
            reply = dict(done, **reply)
        self.server.note_identity(session, body)
        if not reply and endpoint in SHARE_ENDPOINTS:
            user = self.server.signed_in.get(session) or self.server.identities.get(session, "")
            reply = {"body": json.dumps(self.server.share_store.answer(endpoint, body, user))}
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

    def __init__(self, address, replies, log, accounts, refuse_older_files=False):
        super().__init__(address, Handler)
        self.refuse_older_files = refuse_older_files
        self.replies_path = replies
        self.log_path = log
        self.accounts_path = accounts
        self.signed_in = {}
        self.stores = {}
        self.stores_lock = threading.Lock()
        self.share_store = ShareStore()
        # Without the account store, whose shares a session sees: the last
        # "userName" it sent.
        self.identities = {}

    def note_identity(self, session, body):
        request = json_object(body) or {}
        if isinstance(request.get("userName"), str) and request["userName"]:
            self.identities[session] = request["userName"]

    def store_for(self, session):
        """The sync store of the session's signed-in account; one shared
        store for sessions that did not sign in through the account store."""
        with self.stores_lock:
            return self.stores.setdefault(self.signed_in.get(session, ""), SyncStore(self.refuse_older_files))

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
        request = json_object(body)
        if request is None:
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
    parser.add_argument("--refuse-older-files", action="store_true")
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(args.cert, args.key)
    server = Server(("127.0.0.1", args.port), args.replies, args.log, args.accounts, args.refuse_older_files)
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
