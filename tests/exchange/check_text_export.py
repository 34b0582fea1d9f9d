"""Reads text exports with tools we did not write.

csv FILE EXPECTED: Python's csv reader takes every record line of the
comma-separated export; each must hold 13 fields equal to the line of
EXPECTED (fields as hexadecimal UTF-8, separated by spaces, "-" for empty).
decipher KEYHEX HEX: Blowfish ECB of python3-cryptography; prints the
plain bytes up to the first zero as hexadecimal.
"""
import csv
import sys
import warnings

# Blowfish is deprecated there, and that is no news to us.
warnings.simplefilter("ignore")


def unhex(field):
    return "" if field == "-" else bytes.fromhex(field).decode("utf-8")


def check_csv(path, expected_path):
    with open(expected_path, encoding="ascii") as f:
        expected = [[unhex(x) for x in line.split()] for line in f if line.strip()]
    with open(path, encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f))
    if rows[0] != ["Tarnwick Export File"]:
        sys.exit("bad first line %r" % rows[0])
    rows = [[field.replace("\v", "\r\n") for field in row] for row in rows[1:]]
    if len(rows) != len(expected):
        sys.exit("%d lines, expected %d" % (len(rows), len(expected)))
    for got, want in zip(rows, expected):
        if got != want:
            sys.exit("line differs:\n%r\n%r" % (got, want))
    print("ok")


def decipher(key_hex, data_hex):
    try:
        from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish
    except ImportError:
        from cryptography.hazmat.primitives.ciphers.algorithms import Blowfish
    from cryptography.hazmat.primitives.ciphers import Cipher, modes

    decryptor = Cipher(Blowfish(bytes.fromhex(key_hex)), modes.ECB()).decryptor()
    plain = decryptor.update(bytes.fromhex(data_hex)) + decryptor.finalize()
    print(plain.split(b"\0")[0].hex().upper())


if __name__ == "__main__":
    if sys.argv[1] == "csv":
        check_csv(sys.argv[2], sys.argv[3])
    else:
        decipher(sys.argv[2], sys.argv[3])
