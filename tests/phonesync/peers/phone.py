#!/usr/bin/env python3
"""A test phone on loopback: raw sockets only, a transcript on stdout.

phone.py connect PORT SCRIPT [ARGS]   plays one file transfer to the desktop;
                                      "silent SIZE SECONDS" waits that long
                                      at most for the desktop to hang up
phone.py session PORT SCRIPT.json     a whole iPhone or Android sync played
                                      from a script (see App)
phone.py wp7-sync PORT DOC OUT [OPT]  a whole Windows Phone 7 sync: sends the
                                      document DOC, keeps what comes back in
                                      the folder OUT; OPT as in run_wp7_sync
phone.py flood PORT COUNT             opens COUNT silent connections at once
phone.py search-iphone PORT           sends an iPhone search, prints the answer
phone.py search-android PORT TEXT...  sends each TEXT ("{port}" stands for a
                                      free one), waits for the last one's
                                      answer there
phone.py search-wp7 PORT GROUP        searches through the group
phone.py serve SOCKET                 plays the phones asked for on a Unix
                                      socket (see serve)
"""
import json
import os
import select
import shlex
import socket
import struct
import sys
import threading
import time
import traceback

CHUNK = 4096
TCP_ESTABLISHED = 1


# Where the phone of this thread writes its transcript, and its environment
# (the phone server runs each phone on a thread of its own).
_phone = threading.local()


def log(*parts):
    print(*parts, file=getattr(_phone, "out", None) or sys.stdout, flush=True)


def wait_seconds():
    """How long a search waits for an answer: PHONE_WAIT, 2 s by default."""
    return float(getattr(_phone, "environment", os.environ).get("PHONE_WAIT", "2"))


def expect_ok(sock):
    data = b""
    while len(data) < 2:
        got = sock.recv(2 - len(data))
        if not got:
            log("closed")
            return False
        data += got
    log("reply", data.decode("latin-1"))
    return data == b"OK"


def send_file(sock, name, content, ack_every_chunk, size_text=None, extra=b""):
    """Sends name, size and content as a phone does; returns False on refusal."""
    sock.sendall(name)
    if not expect_ok(sock):
        return False
    sock.sendall(size_text if size_text is not None else str(len(content)).encode())
    if not expect_ok(sock):
        return False
    content += extra
    for start in range(0, len(content), CHUNK):
        sock.sendall(content[start:start + CHUNK])
        if ack_every_chunk and not expect_ok(sock):
            return False
    if not ack_every_chunk and not expect_ok(sock):
        return False
    return True


def wait_for_hangup(sock, seconds):
    """Says nothing until the desktop hangs up, for at most `seconds`."""
    if seconds <= 0:
        return
    sock.settimeout(seconds)
    try:
        while sock.recv(4096):
            pass
        log("desktop hung up")
    except (socket.timeout, OSError):
        pass


def reset(sock):
    # An abortive close: the desktop sees a reset, not an orderly end.
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def run_connect(port, script, args):
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    every = "android" not in script
    size = int(args[0]) if args else 100
    content = bytes((i * 7) % 251 for i in range(size))
    if script in ("iphone-send", "android-send"):
        log("sent" if send_file(sock, b"phone.db", content, every) else "refused")
    elif script == "iphone-two-replies":
        # Our own two replies in one segment must not confuse the desktop:
        # the desktop sends us a file, we answer name and size with "OKOK".
        name = sock.recv(512)
        log("name", name.decode("latin-1"))
        sock.sendall(b"OK")
        size_text = sock.recv(49)
        log("size", size_text.decode())
        sock.sendall(b"OK")
        total = int(size_text)
        received = b""
        while len(received) < total:
            piece = sock.recv(min(CHUNK, total - len(received)))
            if not piece:
                break
            received += piece
            if len(received) % CHUNK == 0 or len(received) == total:
                sock.sendall(b"OK")
        log("received", len(received))
    elif script == "wp7":
        # Fixed fields from the desktop, then a file of ours back to it.
        log("code", read_exactly(sock, 8).decode())
        log("name", field_text(read_exactly(sock, 260)))
        sock.sendall(b"OK")
        log("count", field_text(read_exactly(sock, 10)))
        sock.sendall(b"OK")
        log("received", len(receive_wp7_file(sock)))
        sock.sendall(str(size).encode())
        if expect_ok(sock):
            sock.sendall(content)
            expect_ok(sock)
    elif script == "silent":
        wait_for_hangup(sock, float(args[1]) if len(args) > 1 else 1)
    elif script == "silent-after-name":
        sock.sendall(b"phone.db")
        expect_ok(sock)
        wait_for_hangup(sock, 1)
    elif script == "truncated":
        sock.sendall(b"phone.db")
        expect_ok(sock)
        sock.sendall(b"5000")
        expect_ok(sock)
        sock.sendall(content[:100])
        sock.shutdown(socket.SHUT_WR)
        wait_for_hangup(sock, 0.2)
    elif script in ("oversized", "non-numeric", "ten-digits", "signed"):
        text = {"oversized": b"999999999", "non-numeric": b"12a", "ten-digits": b"0000000100",
                "signed": b"-1"}[script]
        log("sent" if send_file(sock, b"phone.db", content, True, size_text=text) else "refused")
    elif script == "excess":
        log("sent" if send_file(sock, b"phone.db", content, False, extra=b"more") else "refused")
    elif script == "reset-mid-file":
        sock.sendall(b"phone.db")
        expect_ok(sock)
        sock.sendall(b"8192")
        expect_ok(sock)
        sock.sendall(content[:1000])
        time.sleep(0.1)
        reset(sock)
        return
    elif script == "hostile-name":
        log("sent" if send_file(sock, b"../../escape.db", content, True) else "refused")
    elif script == "wrong-order":
        # The size before the name.
        log("sent" if send_file(sock, b"100", content, True, size_text=b"phone.db") else "refused")
    else:
        log("unknown script", script)
        sys.exit(2)
    sock.close()


class Dropped(Exception):
    pass


class Refused(Exception):
    """The desktop said something else where we waited for "OK"."""


class App:
    """A phone app in a whole sync: it answers whatever the desktop says.

    Script keys: platform ("iphone"/"android"), version (answer to the
    desktop's version), db (file to send as the database; missing: none is
    sent), db_name, attachments and icons ([[name, file], ...]), empty_files
    (that many extra empty attachments named 1.tfa, 2.tfa, ...), size_text
    (announced instead of the first attachment's real size), stop_in ("db",
    "attachments", "icons": SyncHasToStop in place of that list),
    stop_at_desktop_file (SyncHasToStop as the answer to the desktop's n-th
    FileSend), touch_at_stop (a file whose time changes just before that
    SyncHasToStop), final_reply (instead of SyncSuccess / SyncFinalize), drop_on
    (a desktop text at whose arrival the app vanishes), silent_on (a desktop
    text after which the app says nothing until the desktop hangs up;
    silent_mark names a file made at that moment),
    touch_on ([text, file]: the file's time changes when the text arrives),
    cut (["P" or "D", name]: the app vanishes once about half of that file
    has gone, "P" one the app sends, "D" one the desktop sends), stall (the
    name of a desktop file the app stops reading about half way, taking
    nothing more until the desktop ends the connection), out (a folder for
    the desktop's files, each written there once whole).

    home: a folder where the app keeps its data as the real apps do from one
    sync to the next: its database (TarnwickDataBase.db, sent as db) and its
    attachment files (*.tfa, every one sent back whenever the desktop asks
    for the app's files, in modes 1 and 2); what the desktop sends replaces
    them there. own_uids (Android): the app gives each record of the
    desktop's database whose identifier it did not send an identifier of its
    own. The transcript goes to stdout: "D text" and "P text".
    """

    def __init__(self, sock, script):
        self.sock = sock
        self.s = script
        self.android = script.get("platform") == "android"
        self.mode = None
        self.desktop_files = 0
        self.receiving = False
        self.home = script.get("home")
        self.out = script.get("out") or self.home
        self.sent_uids = set()
        if self.home:
            os.makedirs(self.home, exist_ok=True)
            db = os.path.join(self.home, "TarnwickDataBase.db")
            if os.path.exists(db):
                self.s.setdefault("db", db)
                self.sent_uids = record_uids(db)
            self.s.setdefault("attachments", [[name, os.path.join(self.home, name)]
                                              for name in sorted(os.listdir(self.home)) if name.endswith(".tfa")])
        self.pending_after = False
        self.pending = None
        version = script.get("version", "OK")
        digits = "".join(c for c in version if c.isdigit())
        number = int(digits) if digits and version != "OK" else 0
        # What the desktop reads from our version: icons fetched, files both ways.
        self.key81 = not self.android or number == 831 or number >= 832
        self.key82 = not self.android or number >= 832

    def send(self, text):
        log("P", text)
        self.sock.sendall(text.encode("latin-1"))

    def recv(self, size=4096):
        data = self.sock.recv(size)
        if not data:
            raise EOFError
        text = data.decode("latin-1")
        log("D", text)
        if text == self.s.get("drop_on"):
            raise Dropped
        if text == self.s.get("silent_on"):
            log("silent")
            if self.s.get("silent_mark"):
                # Tells the test that the app is silent now.
                open(self.s["silent_mark"], "w").close()
            while self.sock.recv(4096):
                pass
            raise EOFError
        touch = self.s.get("touch_on")
        if touch and text == touch[0]:
            # Someone else changes the file meanwhile (its time is enough).
            os.utime(touch[1], ns=(1, 1))
        return text

    def expect_ok(self):
        # Two bytes only: the desktop may go on at once after its "OK".
        text = self.recv(2)
        if text != "OK":
            text += self.sock.recv(4096).decode("latin-1")
            log("D", text)
            self.pending = text
            raise Refused

    def send_list(self, files, stop_key):
        try:
            return self.send_files(files, stop_key)
        except Refused:
            return False

    def send_files(self, files, stop_key):
        if self.s.get("stop_in") == stop_key:
            self.send("SyncHasToStop")
            self.expect_ok()
            return False
        for index, (name, content, size_text) in enumerate(files):
            self.send("FileSend")
            self.expect_ok()
            self.send(name)
            self.expect_ok()
            self.send(size_text if size_text is not None else str(len(content)))
            self.expect_ok()
            if self.s.get("cut") == ["P", name]:
                self.send_half(content)
            for start in range(0, len(content), CHUNK):
                self.sock.sendall(content[start:start + CHUNK])
                if not self.android:
                    self.expect_ok()
            if self.android:
                self.expect_ok()
        self.send("EndOfFiles")
        self.expect_ok()
        return True

    def send_half(self, content):
        half = len(content) // 2
        for start in range(0, half, CHUNK):
            piece = content[start:min(start + CHUNK, half)]
            self.sock.sendall(piece)
            if not self.android and len(piece) == CHUNK:
                self.expect_ok()
        log("cut")
        raise Dropped

    def files_of(self, key):
        files = []
        for name, path in self.s.get(key, []):
            with open(path, "rb") as f:
                files.append((name, f.read(), None))
        if key == "attachments":
            files += [("%x.tfa" % (i + 1), b"", None) for i in range(self.s.get("empty_files", 0))]
            if files and "size_text" in self.s:
                files[0] = (files[0][0], files[0][1], self.s["size_text"])
        return files

    def receive_file(self):
        name = self.recv(512)
        self.send("OK")
        size = int(self.recv(49))
        self.send("OK")
        left = size
        pieces = []
        cut = self.s.get("cut") == ["D", name]
        stall = self.s.get("stall") == name
        while left > 0:
            if (cut or stall) and size - left + CHUNK > size // 2:
                # Half of the file, part of a chunk maybe, then gone or stuck.
                read_exactly(self.sock, max(size // 2 - (size - left), 1))
                if stall:
                    self.stall()
                log("cut")
                raise Dropped
            piece = read_exactly(self.sock, min(CHUNK, left))
            pieces.append(piece)
            left -= len(piece)
            if not self.android:
                self.sock.sendall(b"OK")
        content = b"".join(pieces)
        if self.android:
            self.sock.sendall(b"OK")
        log("got", name, size)
        if self.out:
            os.makedirs(self.out, exist_ok=True)
            path = os.path.join(self.out, name)
            with open(path + ".part", "wb") as f:
                f.write(content)
            os.replace(path + ".part", path)
            if self.home and self.android and self.s.get("own_uids") and name == "TarnwickDataBase.db":
                take_own_uids(path, self.sent_uids)

    def stall(self):
        """Takes nothing more, never answers, and ends once the desktop has
        ended its side of the connection (a guard of a minute ends a hang)."""
        log("stalled")
        end = time.monotonic() + 60
        while time.monotonic() < end:
            if self.sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1)[0] != TCP_ESTABLISHED:
                break
            time.sleep(0.01)
        raise EOFError

    def after_final(self):
        # The desktop asks for our icons, then waits for our wish for its own.
        if self.mode != 0 and self.key81:
            if self.recv(201) != "SendiPhoneCustomIcons":
                return
            if not self.send_list(self.files_of("icons"), "icons"):
                return
        if self.mode != 1:
            self.send("SendDesktopCustomIcons")
            self.receiving = True

    def play(self):
        while True:
            try:
                if self.step():
                    return
            except Refused:
                pass

    def step(self):
        if True:
            text, self.pending = self.pending, None
            if text is None:
                text = self.recv(4096)
            if text in ("ReceiveDesktopVersion",):
                self.send("OK")
            elif text.startswith("Tarnwickv"):
                self.send(self.s.get("version", "OK"))
            elif text == "SendiPhoneDatabase":
                self.send("OK")
                self.expect_ok()
                if "db" in self.s:
                    with open(self.s["db"], "rb") as f:
                        files = [(self.s.get("db_name", "TarnwickDataBase.db"), f.read(), None)]
                else:
                    files = []
                self.send_list(files, "db")
            elif text == "SyncModeIphoneOverides":
                self.mode = 1
                self.send("OK")
                if self.key82:
                    self.expect_ok()
                    self.send_list(self.files_of("attachments"), "attachments")
            elif text == "SyncModeSynchronization":
                self.mode = 2
                self.send("OK")
            elif text == "SendNewAndModifiedAttachments":
                if self.send_list(self.files_of("attachments"), "attachments"):
                    self.send("OK")
            elif text == "SyncModeDesktopOverides":
                self.mode = 0
                self.send("OK")
            elif text == "SyncFinalize":
                if self.mode == 1:
                    self.send(self.s.get("final_reply", "SyncSuccess"))
                    if self.s.get("final_reply", "SyncSuccess") == "SyncSuccess":
                        self.after_final()
                elif self.mode == 0 and not self.android:
                    self.send("SendDesktopDatabase")
                    self.expect_ok()
                    self.send("OK")
                    self.receiving = True
                else:
                    self.send("OK")
                    self.expect_ok()
                    self.send("SendDesktopDatabase")
                    self.expect_ok()
                    self.send("OK")
                    self.receiving = True
            elif text == "FileSend":
                self.desktop_files += 1
                if self.desktop_files == self.s.get("stop_at_desktop_file"):
                    if "touch_at_stop" in self.s:
                        os.utime(self.s["touch_at_stop"], ns=(1, 1))
                    self.send("SyncHasToStop")
                    return False
                self.send("OK")
                self.receive_file()
            elif text == "EndOfFiles":
                self.send("OK")
                if self.pending_after:
                    self.pending_after = False
                    self.after_final()
            elif text == "OK" and self.receiving:
                # The desktop has sent its database (and files): our verdict.
                self.receiving = False
                final = self.s.get("final_reply", "SyncSuccess" if self.mode == 0 else "SyncFinalize")
                self.send(final)
                if final in ("SyncSuccess", "SyncFinalize"):
                    if self.android and self.key82:
                        self.pending_after = True  # our files come first
                    else:
                        self.after_final()
            elif text == "SyncFailed" or text.startswith("0000000"):
                self.send("OK")
            elif text == "EndConnection":
                self.send("OK")
                log("ended")
                return True
            else:
                log("unexpected", text)
                self.send("OK")


def record_uids(db):
    import sqlite3
    with sqlite3.connect(db) as connection:
        return {row[0] for row in connection.execute("SELECT UID FROM RECORDSTABLE")}


def take_own_uids(db, known):
    """The Android app's rule: a record it did not send (the desktop's new
    one) gets an identifier of the app's own making."""
    import sqlite3
    connection = sqlite3.connect(db)
    with connection:
        for (rowid, uid) in connection.execute("SELECT rowid, UID FROM RECORDSTABLE").fetchall():
            if uid not in known:
                connection.execute("UPDATE RECORDSTABLE SET UID = ? WHERE rowid = ?",
                                   (os.urandom(8).hex().upper(), rowid))
    connection.close()


def run_session(port, script_path):
    with open(script_path, encoding="utf-8") as f:
        script = json.load(f)
    sock = socket.create_connection(("127.0.0.1", port), timeout=20)
    try:
        App(sock, script).play()
    except Dropped:
        log("dropped")
        reset(sock)
        return
    except (EOFError, OSError):
        log("closed")
    sock.close()


def read_exactly(sock, count):
    data = b""
    while len(data) < count:
        got = sock.recv(count - len(data))
        if not got:
            raise EOFError
        data += got
    return data


def field_text(data):
    return data.split(b"\0", 1)[0].decode("latin-1")


class Broken(Exception):
    """The phone let the connection drop on purpose."""


def receive_wp7_file(sock, cut=False):
    """Size field, "OK", chunks each answered, one more answer; the content.
    With cut, the phone vanishes once about half of the file has come."""
    total = int(field_text(read_exactly(sock, 10)) or "0")
    sock.sendall(b"OK")
    content = bytearray()
    while len(content) < total:
        if cut and len(content) >= total // 2:
            reset(sock)
            raise Broken
        content += read_exactly(sock, min(CHUNK, total - len(content)))
        sock.sendall(b"OK")
    sock.sendall(b"OK")
    return bytes(content)


def run_wp7_sync(port, document, out, options):
    """Options, each "key=value" or a word:
    reply=TEXT       the answer to the desktop's version (default OK)
    size=TEXT        the size announced for the document
    silent=SECONDS   says nothing after "SendDatabase" until the desktop
                     hangs up, at most SECONDS
    files=DIR        where the files the desktop asks for lie (by name)
    break=N          sends half of the N-th asked file (from 1), then resets
    cut=WHAT         vanishes in the middle of a file the desktop sends:
                     "doc" the document, "out1" its first attachment
    """
    opts = dict(o.split("=", 1) if "=" in o else (o, "") for o in options)
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    try:
        log("version", read_exactly(sock, 15).decode("latin-1"))
        reply = opts.get("reply", "OK").encode()
        sock.sendall(reply)
        if reply != b"OK":
            log("after refusal", sock.recv(64).decode("latin-1") or "closed")
            return
        log("command", read_exactly(sock, 12).decode("latin-1"))
        if "silent" in opts:
            wait_for_hangup(sock, float(opts["silent"]))
            return
        content = open(document, "rb").read()
        sock.sendall(opts.get("size", str(len(content))).encode())
        answer = read_exactly(sock, 2)
        if answer != b"OK":
            log("code", (answer + read_exactly(sock, 6)).decode("latin-1"))
            log("end", sock.recv(64).decode("latin-1") or "closed")
            return
        sock.sendall(content)
        log("document sent", read_exactly(sock, 2).decode("latin-1"))
        code = read_exactly(sock, 8).decode("latin-1")
        log("code", code)
        if code == "00000000":
            back = receive_wp7_file(sock, opts.get("cut") == "doc")
            open(os.path.join(out, "document.xml"), "wb").write(back)
            log("document back", len(back) > 0)
        if code in ("00000000", "00000004"):
            count = int(field_text(read_exactly(sock, 10)))
            sock.sendall(b"OK")
            log("out-count", count)
            for index in range(1, count + 1):
                name = field_text(read_exactly(sock, 260))
                sock.sendall(b"OK")
                data = receive_wp7_file(sock, opts.get("cut") == "out%d" % index)
                open(os.path.join(out, name), "wb").write(data)
                log("out-file", name, len(data))
            count = int(field_text(read_exactly(sock, 10)))
            sock.sendall(b"OK")
            log("in-count", count)
            for index in range(1, count + 1):
                name = field_text(read_exactly(sock, 260))
                sock.sendall(b"OK")
                log("in-name", name, read_exactly(sock, 2).decode("latin-1"))
                path = os.path.join(opts.get("files", out), name)
                data = open(path, "rb").read() if os.path.exists(path) else b""
                sock.sendall(str(len(data)).encode())
                read_exactly(sock, 2)
                if opts.get("break") == str(index):
                    sock.sendall(data[:len(data) // 2])
                    time.sleep(0.1)
                    reset(sock)
                    log("broken")
                    return
                sock.sendall(data)
                log("in-file", name, read_exactly(sock, 2).decode("latin-1"))
        log("end", sock.recv(64).decode("latin-1") or "closed")
    except Broken:
        log("broken")
    except (EOFError, ConnectionError, socket.timeout) as error:
        log("lost", type(error).__name__)
    finally:
        sock.close()


def run_flood(port, count):
    # Many connections at once, all silent; the desktop serves them in turn.
    socks = [socket.create_connection(("127.0.0.1", port), timeout=10) for _ in range(count)]
    log("connected", len(socks))
    for sock in socks:
        try:
            sock.recv(1)
        except (socket.timeout, OSError):
            pass
        sock.close()


def run_search_iphone(port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.settimeout(wait_seconds())
    sock.sendto(b"hello iPhoneSyncRequest v2", ("127.0.0.1", port))
    try:
        answer, sender = sock.recvfrom(1024)
    except socket.timeout:
        log("no answer")
        return
    log("answer", len(answer), answer[256:258].rstrip(b"\0").decode(), answer[286:289].rstrip(b"\0").decode(),
        "name" if answer[0] != 0 else "empty")


def run_search_android(port, texts):
    # One listener per search, all sent in turn from one socket. The desktop
    # answers in the order the searches came, so once the last one's answer is
    # here, an answer to an earlier one would be here too: no wait for silence.
    listeners = []
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    for text in texts:
        listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        listener.bind(("127.0.0.1", 0))
        listeners.append(listener)
        sender.sendto(text.replace("{port}", str(listener.getsockname()[1])).encode(), ("127.0.0.1", port))
    answers = [None] * len(listeners)
    for index in reversed(range(len(listeners))):  # the last one first
        listeners[index].settimeout(wait_seconds() if index == len(listeners) - 1 else 0)
        try:
            answers[index] = listeners[index].recvfrom(1024)[0]
        except (socket.timeout, BlockingIOError):
            pass
    for answer in answers:
        if answer is None:
            log("no answer")
        else:
            log("answer", len(answer), answer.rstrip(b"\0").decode() == socket.gethostname())


def run_search_wp7(port, group):
    # The answer goes to the group: our group member hears it, the socket we
    # searched from does not.
    member = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    member.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    member.bind(("", port))
    member.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                      socket.inet_aton(group) + socket.inet_aton("0.0.0.0"))
    member.settimeout(wait_seconds())
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.settimeout(0.3)
    sender.sendto(b"WindowsPhone7Sync", (group, port))
    try:
        while True:
            answer, _ = member.recvfrom(1024)
            if len(answer) == 100:
                break
    except socket.timeout:
        log("no answer")
        return
    try:
        sender.recvfrom(1024)
        to_sender = True
    except socket.timeout:
        to_sender = False
    log("answer", len(answer), answer.rstrip(b"\0").decode() == socket.gethostname(), "to sender" if to_sender
        else "to group")


def run(argv):
    command = argv[0]
    if command == "connect":
        run_connect(int(argv[1]), argv[2], argv[3:])
    elif command == "session":
        run_session(int(argv[1]), argv[2])
    elif command == "wp7-sync":
        run_wp7_sync(int(argv[1]), argv[2], argv[3], argv[4:])
    elif command == "flood":
        run_flood(int(argv[1]), int(argv[2]))
    elif command == "search-iphone":
        run_search_iphone(int(argv[1]))
    elif command == "search-wp7":
        run_search_wp7(int(argv[1]), argv[2])
    elif command == "search-android":
        run_search_android(int(argv[1]), argv[2:])
    else:
        sys.exit(2)


def serve(path):
    """Plays each phone asked for on the Unix socket at `path` on a thread of
    its own, so Python starts once per test program. A request is one line,
    {"command": "<as on the command line>", "environment": {NAME: value}};
    the transcript goes back on the connection, which closes at the end.
    Ends when its standard input closes (the test program ended)."""
    # Descriptors the test program left open to us would keep its sockets
    # alive here.
    os.closerange(3, os.sysconf("SC_OPEN_MAX"))
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(64)
    while True:
        ready, _, _ = select.select([server, sys.stdin], [], [])
        if sys.stdin in ready and not os.read(sys.stdin.fileno(), 1):
            return
        if server in ready:
            connection, _ = server.accept()
            threading.Thread(target=play_requested, args=(connection,), daemon=True).start()


def play_requested(connection):
    with connection, connection.makefile("rb") as requests, \
            connection.makefile("w", encoding="utf-8", errors="replace") as out:
        line = requests.readline()
        if not line:
            return  # a probe
        request = json.loads(line)
        _phone.out = out
        _phone.environment = request.get("environment", {})
        try:
            run(shlex.split(request["command"]))
        except SystemExit:
            pass
        except BaseException:
            traceback.print_exc()


def main():
    if sys.argv[1] == "serve":
        serve(sys.argv[2])
    else:
        run(sys.argv[1:])


if __name__ == "__main__":
    main()
