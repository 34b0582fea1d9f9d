#!/usr/bin/env python3
"""Writes the seeds of fuzz/stwx_data and fuzz/archive_items: data files of protected archives under
the target's key and password, made with python3-cryptography and hashlib.
Run from the repository root; the output is the same every time."""
import base64
import hashlib
import json
import os
import warnings

warnings.simplefilter("ignore")
try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish
except ImportError:
    from cryptography.hazmat.primitives.ciphers.algorithms import Blowfish
from cryptography.hazmat.primitives.ciphers import Cipher, modes

KEY = b"fuzzkey0fuzzkey1fuzzkey2fuzzkey3"
PASSWORD = b"fuzz password"
CHECK_TEXT = b"Tarnwick Vault master password check v8"
MAGIC = b"Tarnwick sTWX File -v1.0"


def encipher(key, data):
    data += b"\0" * (-len(data) % 8)
    encryptor = Cipher(Blowfish(key), modes.ECB()).encryptor()
    return base64.b64encode(encryptor.update(data) + encryptor.finalize())


def item(letter, obj):
    text = json.dumps(obj, ensure_ascii=False, separators=(",", ":"), sort_keys=True).encode("utf-8")
    return letter + b"," + encipher(KEY, text) + b"\r\n"


def header(check=None, account=b"account-uuid"):
    if check is None:
        check = base64.b64encode(hashlib.sha256(PASSWORD + KEY + CHECK_TEXT).digest().split(b"\0")[0])
    return b",".join([MAGIC, encipher(PASSWORD, KEY), check, account]) + b"\r\n"


category = {"cid": "0000000000000033", "name": "Caf\u00e9 \"x\"\r\n", "ts": "1700000000"}
kind = {"tid": "0000000000000012", "name": "Web Logins", "iid": "1005", "m": "6", "ts": "-5", "l10": ""}
kind.update({"l%d" % i: "Field %d" % i for i in range(1, 10)})
record = {"rid": "0000000000001A2C", "cid": "0000000000000033", "tid": "0000000000000012", "notes": "n",
          "fav": "1", "isCustom": "1", "hasAttach": "1", "ts": "4294967295",
          "customType": {"iid": "1005", "m": "1023", "l1": "", "l10": ""},
          "attach": {"n": "scan.pdf", "k": "0123456789abcdefghi", "aid": "1a2b"}}
record.update({"f%d" % i: "value %d" % i for i in range(1, 11)})
items = item(b"C", category) + item(b"T", kind) + item(b"R", record)

seeds = {
    "archive.stwx": header() + items,
    "no-account.stwx": header(account=b"") + item(b"C", category),
    "empty-check.stwx": header(check=b"") + items,
    "damaged.stwx": header() + b"R," + encipher(KEY, b"not json")[:-5] + b"\r\nX,abc\r\n\r\nC\r\n,,\n" + items,
    "items-only.stwx": items,
}
seeds["bad-attachment-id.stwx"] = item(b"R", dict(record, attach=dict(record["attach"], aid="../../x")))
for folder in ("fuzz/corpus/stwx_data", "fuzz/corpus/archive_items"):
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
