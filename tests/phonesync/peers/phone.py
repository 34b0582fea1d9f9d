#!/usr/bin/env python3
"""A test phone on loopback: raw sockets only, a transcript on stdout.

phone.py connect PORT SCRIPT [ARGS]   plays one file transfer to the desktop
phone.py flood PORT COUNT             opens COUNT silent connections at once
phone.py search-iphone PORT           sends an iPhone search, prints the answer
phone.py search-android PORT TEXT     sends TEXT ("{port}" stands for a free
                                      one), waits for the answer there
phone.py search-wp7 PORT GROUP        searches through the group
"""
import os
import socket
import struct
import sys
import time

CHUNK = 4096


def log(*parts):
    print(*parts, flush=True)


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
        def read_exactly(count):
            data = b""
            while len(data) < count:
                got = sock.recv(count - len(data))
                if not got:
                    raise EOFError
                data += got
            return data
        log("code", read_exactly(8).decode())
        log("name", read_exactly(260).rstrip(b"\0").decode())
        sock.sendall(b"OK")
        log("count", read_exactly(10).rstrip(b"\0").decode())
        sock.sendall(b"OK")
        total = int(read_exactly(10).rstrip(b"\0"))
        sock.sendall(b"OK")
        received = 0
        while received < total:
            received += len(read_exactly(min(CHUNK, total - received)))
            sock.sendall(b"OK")
        sock.sendall(b"OK")
        log("received", received)
        sock.sendall(str(size).encode())
        if expect_ok(sock):
            sock.sendall(content)
            expect_ok(sock)
    elif script == "silent":
        time.sleep(float(args[1]) if len(args) > 1 else 1)
    elif script == "silent-after-name":
        sock.sendall(b"phone.db")
        expect_ok(sock)
        time.sleep(1)
    elif script == "truncated":
        sock.sendall(b"phone.db")
        expect_ok(sock)
        sock.sendall(b"5000")
        expect_ok(sock)
        sock.sendall(content[:100])
        sock.shutdown(socket.SHUT_WR)
        time.sleep(0.2)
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
    sock.settimeout(float(os.environ.get("PHONE_WAIT", "2")))
    sock.sendto(b"hello iPhoneSyncRequest v2", ("127.0.0.1", port))
    try:
        answer, sender = sock.recvfrom(1024)
    except socket.timeout:
        log("no answer")
        return
    log("answer", len(answer), answer[256:258].rstrip(b"\0").decode(), answer[286:289].rstrip(b"\0").decode(),
        "name" if answer[0] != 0 else "empty")


def run_search_android(port, text):
    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.bind(("127.0.0.1", 0))
    listener.settimeout(float(os.environ.get("PHONE_WAIT", "2")))
    text = text.replace("{port}", str(listener.getsockname()[1]))
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.sendto(text.encode(), ("127.0.0.1", port))
    try:
        answer, _ = listener.recvfrom(1024)
    except socket.timeout:
        log("no answer")
        return
    log("answer", len(answer), answer.rstrip(b"\0").decode() == socket.gethostname())


def run_search_wp7(port, group):
    # The answer goes to the group: our group member hears it, the socket we
    # searched from does not.
    member = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    member.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    member.bind(("", port))
    member.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                      socket.inet_aton(group) + socket.inet_aton("0.0.0.0"))
    member.settimeout(float(os.environ.get("PHONE_WAIT", "2")))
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


def main():
    command = sys.argv[1]
    if command == "connect":
        run_connect(int(sys.argv[2]), sys.argv[3], sys.argv[4:])
    elif command == "flood":
        run_flood(int(sys.argv[2]), int(sys.argv[3]))
    elif command == "search-iphone":
        run_search_iphone(int(sys.argv[2]))
    elif command == "search-wp7":
        run_search_wp7(int(sys.argv[2]), sys.argv[3])
    elif command == "search-android":
        run_search_android(int(sys.argv[2]), sys.argv[3])
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()
