#!/usr/bin/env python3
"""Writes the zip seeds of the fuzz targets that unpack archives.

Fixed times and orders, so the files come out the same on every run:
    python3 fuzz/support/make_zip_seeds.py fuzz/corpus
"""
import io
import os
import sys
import zipfile

WHEN = (2014, 1, 5, 0, 0, 0)


def archive(entries, method=zipfile.ZIP_DEFLATED):
    """entries: (name, bytes) or (name, bytes, unix mode)."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as z:
        for entry in entries:
            info = zipfile.ZipInfo(entry[0], WHEN)
            info.compress_type = method
            if len(entry) > 2:
                info.create_system = 3
                info.external_attr = entry[2] << 16
            z.writestr(info, entry[1])
    return out.getvalue()


def seeds():
    plain = archive([("a.txt", b"hello\n"), ("sub/", b""), ("sub/b.bin", bytes(range(256)) * 4)])
    crc = bytearray(archive([("f", b"hello world")], zipfile.ZIP_STORED))
    crc[crc.index(b"hello")] ^= 1
    return {
        "safe_unzip": {
            "plain": plain,
            "stored": archive([("1234", b"x" * 300), ("definition.json", b"{}")], zipfile.ZIP_STORED),
            "parent": archive([("../x", b"y")]),
            "link": archive([("link", b"/etc/passwd", 0o120777)]),
            "duplicate": archive([("A", b"1"), ("a", b"2")]),
            "bad-crc": bytes(crc),
            "import-archive": archive([("data.stwx", b"Tarnwick sTWX File -v1.0,k,c,a\r\nC,AAAA\r\n"),
                                       ("Files/", b""), ("Files/1a2b.tfa", b"\0" * 16),
                                       ("Icons/1001", b"QUJDREVGR0g=")]),
            "bomb": archive([("data.stwx", b"\0" * (2 << 20))]),
        },
        "cloud_zip": {
            "attachments": archive([
                ("definition.json",
                 b'{"def":["DUID","ENCRYPTIONKEY","ATTACHMENTNAME","fldtimeStamp"],'
                 b'"data":[["MTIzNA==","AAAAAAAAAAA=","AAAAAAAAAAA=","MTAw"]]}'),
                ("1234", bytes(range(64))),
                ("12a", b"skipped"),
            ]),
            "icons": archive([("definition.json", b'{"def":["ICONID"],"data":[["MTAwMQ=="]]}'),
                              ("1001", b"\x89PNG\r\n\x1a\n")]),
        },
    }


def main():
    root = sys.argv[1]
    for target, files in seeds().items():
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as out:
                out.write(data)


if __name__ == "__main__":
    main()
