"""Reads a password-protected archive with tools we did not write.

check_archive.py ZIP PASSWORDHEX CHECKTEXT

zipfile lists and reads the entries, python3-cryptography deciphers (Blowfish
ECB), hashlib recomputes the check value and json reads every item. Prints one
JSON object: the entry names in order, the header's findings, every item
(letter, whether its text is compact sorted-key JSON of strings, the object),
the deciphered icons and the attachment files as hexadecimal.
"""
import base64
import hashlib
import json
import sys
import warnings
import zipfile

# Blowfish is deprecated there, and that is no news to us.
warnings.simplefilter("ignore")


def blowfish(key):
    try:
        from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish
    except ImportError:
        from cryptography.hazmat.primitives.ciphers.algorithms import Blowfish
    from cryptography.hazmat.primitives.ciphers import Cipher, modes

    return Cipher(Blowfish(key), modes.ECB())


def decipher(key, data):
    decryptor = blowfish(key).decryptor()
    return decryptor.update(data) + decryptor.finalize()


def only_strings(value):
    if isinstance(value, dict):
        return all(isinstance(k, str) and only_strings(v) for k, v in value.items())
    return isinstance(value, str)


def main(path, password_hex, check_text):
    password = bytes.fromhex(password_hex)
    result = {}
    with zipfile.ZipFile(path) as archive:
        result["entries"] = archive.namelist()
        result["badEntry"] = archive.testzip()
        data = archive.read("data.stwx")
        lines = data.split(b"\r\n")
        result["crlf"] = lines[-1] == b"" and all(b"\r" not in l and b"\n" not in l for l in lines)
        fields = lines[0].decode("ascii").split(",")
        result["fieldCount"] = len(fields)
        result["magic"] = fields[0]
        result["field2"] = fields[1]
        key = decipher(password, base64.b64decode(fields[1]))
        result["key"] = key.decode("ascii")
        digest = hashlib.sha256(password + key + check_text.encode("ascii")).digest()
        cut = digest.split(b"\0")[0]
        result["checkMatches"] = base64.b64encode(cut).decode("ascii") == fields[2]
        result["field3"] = fields[2]
        result["account"] = fields[3]
        items = []
        for line in lines[1:-1]:
            letter, payload = line.split(b",")
            raw = decipher(key, base64.b64decode(payload))
            text = raw.rstrip(b"\0").decode("utf-8")
            obj = json.loads(text)
            canonical = json.dumps(obj, ensure_ascii=False, separators=(",", ":"), sort_keys=True)
            items.append([letter.decode("ascii"), canonical == text and only_strings(obj), obj])
        result["items"] = items
        result["icons"] = {}
        result["files"] = {}
        for name in archive.namelist():
            if name.startswith("Icons/") and name != "Icons/":
                text = archive.read(name)
                result["icons"][name[6:]] = decipher(key, base64.b64decode(text, validate=True)).hex()
            elif name.startswith("Files/") and name != "Files/":
                result["files"][name[6:]] = archive.read(name).hex()
    print(json.dumps(result))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3])
