#!/usr/bin/env python3
"""Makes throw-away certificates for the local cloud test server with the
openssl command: a CA, a server certificate it signs for 127.0.0.1 and
localhost, one it signs for another host, and a second CA with a server
certificate of its own. Files land in the given folder:

    ca.pem                      the CA the client trusts
    server.pem, server.key      signed by ca.pem for 127.0.0.1 and localhost
    otherhost.pem, .key         signed by ca.pem for other.invalid only
    stranger-ca.pem             a CA the client does not trust
    stranger.pem, .key          signed by stranger-ca.pem for 127.0.0.1
"""
import os
import subprocess
import sys
import tempfile

DAYS = "3650"


def run(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_ca(folder, name):
    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", os.path.join(folder, name + ".key"), "-out", os.path.join(folder, name + ".pem"),
        "-days", DAYS, "-subj", "/CN=Tarnwick test " + name,
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")


def make_server(folder, name, ca, alt_names):
    key = os.path.join(folder, name + ".key")
    pem = os.path.join(folder, name + ".pem")
    with tempfile.TemporaryDirectory() as work:
        csr = os.path.join(work, "server.csr")
        ext = os.path.join(work, "server.ext")
        with open(ext, "w") as f:
            f.write("basicConstraints=CA:FALSE\n")
            f.write("keyUsage=critical,digitalSignature\n")
            f.write("extendedKeyUsage=serverAuth\n")
            f.write("subjectAltName=" + alt_names + "\n")
        run("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", key, "-out", csr, "-subj", "/CN=" + name)
        run("x509", "-req", "-in", csr, "-CA", os.path.join(folder, ca + ".pem"),
            "-CAkey", os.path.join(folder, ca + ".key"), "-CAcreateserial", "-out", pem,
            "-days", DAYS, "-extfile", ext)
    os.chmod(key, 0o600)


def make_all(folder):
    os.makedirs(folder, exist_ok=True)
    make_ca(folder, "ca")
    make_ca(folder, "stranger-ca")
    make_server(folder, "server", "ca", "IP:127.0.0.1,DNS:localhost")
    make_server(folder, "otherhost", "ca", "DNS:other.invalid")
    make_server(folder, "stranger", "stranger-ca", "IP:127.0.0.1,DNS:localhost")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_certs.py FOLDER")
    make_all(sys.argv[1])
