#!/usr/bin/env python3
"""Writes a phone app's database file for the tests, from the column layouts
of the two apps (the desktop never creates these tables).

    make_phone_db.py OUTPUT SPEC.json

SPEC: {"variant": "iphone" | "android", "deleted_with_time": bool, "page_size": n,
       "rows": {TABLE: [[value, ...], ...]}, "sql": [statement, ...]}
A value is a number, a text, null or {"blob": "<hex>"}. The statements of
"sql" run after the rows (triggers, views, odd tables for hostile files).
"""
import json
import sqlite3
import sys


def layouts(variant, deleted_with_time):
    deleted = ["UID TEXT", "DELTIME INTEGER"] if deleted_with_time else ["UID TEXT"]
    tables = {
        "DATABASEINFOTABLE": ["DBNAME TEXT", "VERSION INTEGER", "PWDCHECK BLOB", "RESERVED TEXT",
                              "CREATED REAL", "USER1 TEXT", "USER2 TEXT"],
        "CATAGORIESTABLE": ["UID TEXT", "NAME BLOB", "MODTIME INTEGER"],
        "TYPESTABLE": ["UID TEXT", "NAME BLOB", "ICON INTEGER", "MASK INTEGER"]
        + ["FIELD%d BLOB" % i for i in range(1, 11)] + ["MODTIME INTEGER"],
        "RECORDSTABLE": ["UID TEXT", "DUID INTEGER", "RESERVED INTEGER", "CATUID TEXT", "TYPEUID TEXT"]
        + ["VALUE%d BLOB" % i for i in range(1, 11)]
        + ["NOTES BLOB", "ISCUSTOM INTEGER", "CUSTOMUID TEXT", "FLAGS INTEGER", "ATTNAME BLOB",
           "ATTKEY BLOB", "EXTRA INTEGER", "MODTIME INTEGER"],
        "CUSTOMTYPESTABLE": ["UID TEXT", "NAME BLOB", "ICON INTEGER", "MASK INTEGER"]
        + ["LABEL%d BLOB" % i for i in range(1, 11)],
        "DELETEDCATAGORIESTABLE": deleted,
        "DELETEDTYPESTABLE": deleted,
        "DELETEDRECORDSTABLE": ["UID TEXT", "DUID INTEGER"],
        "EDITEDTYPESTABLE": ["UID TEXT"],
        "EDITEDRECORDSTABLE": ["UID TEXT"],
        "EDITEDCATAGORIESTABLE": ["UID TEXT"],
    }
    if variant == "android":
        tables["localrectable"] = ["DUID TEXT"]
    return tables


def value(v):
    if isinstance(v, dict):
        return bytes.fromhex(v["blob"])
    return v


def main():
    output, spec_path = sys.argv[1], sys.argv[2]
    with open(spec_path, encoding="utf-8") as f:
        spec = json.load(f)
    db = sqlite3.connect(output)
    if "page_size" in spec:
        db.execute("PRAGMA page_size = %d" % int(spec["page_size"]))
    for name, columns in layouts(spec["variant"], spec.get("deleted_with_time", False)).items():
        db.execute("CREATE TABLE %s (%s)" % (name, ", ".join(columns)))
    for name, rows in spec.get("rows", {}).items():
        for row in rows:
            db.execute("INSERT INTO %s VALUES (%s)" % (name, ", ".join("?" * len(row))), [value(v) for v in row])
    for statement in spec.get("sql", []):
        db.execute(statement)
    db.commit()
    db.close()


if __name__ == "__main__":
    main()
