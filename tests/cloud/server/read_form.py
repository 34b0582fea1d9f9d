#!/usr/bin/env python3
"""Reads a multipart/form-data body with the standard library's e-mail
parser and prints its parts as JSON: name, filename and data (Base64).

    read_form.py CONTENT_TYPE BODY_FILE
"""
import base64
import email.parser
import email.policy
import json
import sys

content_type, path = sys.argv[1], sys.argv[2]
with open(path, "rb") as f:
    body = f.read()
message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
    b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
parts = []
for part in message.iter_parts():
    parts.append({
        "name": part.get_param("name", header="content-disposition"),
        "filename": part.get_filename(),
        "data": base64.b64encode(part.get_payload(decode=True)).decode("ascii"),
    })
print(json.dumps({"defects": len(message.defects), "parts": parts}))
