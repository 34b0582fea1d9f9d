#!/usr/bin/env python3
"""The rules the local cloud service keeps, each checked on its own, so
that a difference from the service the client meets shows here first.

    python3 -m unittest discover -s tests/cloud/server -p 'test_*.py'
"""
import base64
import io
import json
import os
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cloud_server  # noqa: E402


def cell(text):
    return base64.b64encode(str(text).encode()).decode()


def record_row(duid, time, attachment=True, deleted=False):
    """A record row as the client writes it: the time is the record's plus one."""
    row = [cell("")] * 20
    row[0] = cell("%016X" % (0x7000 + duid))
    row[1] = cell(duid)
    row[15] = cell("1" if attachment else "0")
    row[17] = cell(time + 1)
    row[18] = cell("1" if deleted else "0")
    return row


def save_body(*rows):
    return json.dumps({"timeStamp": "0", "types": {"data": ""}, "categories": {"data": ""},
                       "records": {"data": list(rows), "fieldArray": [[""] * 12 for _ in rows]}}).encode()


def files_zip(duid, key, time, data):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        archive.writestr("definition.json", json.dumps(
            {"def": [], "data": [[cell(duid), cell(key), cell("name " + key), cell(time + 1)]]}))
        archive.writestr(str(duid), data)
    return out.getvalue()


class SyncStoreRules(unittest.TestCase):
    def setUp(self):
        self.store = cloud_server.SyncStore()

    def save(self, *rows):
        body, _ = self.store.answer("saveSyncDiff.php", "", save_body(*rows), "s")
        return {duid: status for duid, status in json.loads(body)["records"]}

    def upload(self, duid, key, time, data):
        self.store.answer("saveAttachment.php", "", files_zip(duid, key, time, data), "s")

    def receive(self, since, session="s"):
        """The rows and then the files a receive from `since` gets."""
        query = "lastUpdatedTimestamp=%d&passwordChanged=0" % since
        body, _ = self.store.answer("getSyncDiff.php", query, b"", session)
        diff = json.loads(body)
        rows = diff["records"]["data"] or []
        files = {}
        data, kind = self.store.answer("getAttachment.php", query, b"", session)
        if kind == "application/zip":
            archive = zipfile.ZipFile(io.BytesIO(data))
            for row in json.loads(archive.read("definition.json"))["data"]:
                duid = cloud_server.b64text(row[0])
                files[duid] = (cloud_server.b64text(row[1]), cloud_server.b64text(row[3]), archive.read(duid))
        return {cloud_server.b64text(r[1]): r for r in rows}, files, int(diff["timeStamp"])

    def test_an_older_row_is_refused_and_a_newer_one_replaces(self):
        self.assertEqual(self.save(record_row(5, 200)), {"5": "1"})
        self.assertEqual(self.save(record_row(5, 150)), {"5": "2"})
        self.assertEqual(self.save(record_row(5, 200)), {"5": "1"})
        self.assertEqual(self.save(record_row(5, 210)), {"5": "1"})

    def test_a_deletion_keeps_the_clients_stamp_and_a_newer_row_replaces_it(self):
        self.save(record_row(5, 100))
        # Stamped as the client stamps an old record's deletion: its time now.
        self.assertEqual(self.save(record_row(5, 5000, deleted=True)), {"5": "6"})
        rows, _, _ = self.receive(0)
        self.assertEqual(cloud_server.b64text(rows["5"][17]), "5001")
        self.assertEqual(self.save(record_row(5, 4999)), {"5": "2"})
        # A row stamped after the deletion is taken over the tombstone.
        self.assertEqual(self.save(record_row(5, 5001)), {"5": "1"})
        rows, _, _ = self.receive(0)
        self.assertEqual(cloud_server.b64text(rows["5"][18]), "0")

    def test_a_record_comes_with_the_file_last_stored_whatever_its_newer_row(self):
        self.save(record_row(5, 100))
        self.upload(5, "k0", 100, b"F0")
        _, _, stamp = self.receive(0)
        # A newer row whose file never came: the older file stays and comes
        # with the row, with its own definition row.
        self.save(record_row(5, 110))
        rows, files, stamp = self.receive(stamp)
        self.assertIn("5", rows)
        self.assertEqual(files["5"], ("k0", "101", b"F0"))
        # A receive whose changes do not list the record gets no file.
        _, files, _ = self.receive(stamp)
        self.assertEqual(files, {})

    def test_files_stored_since_the_time_asked_come(self):
        self.save(record_row(5, 100))
        _, _, stamp = self.receive(0)
        self.upload(5, "k1", 100, b"F1")
        _, files, _ = self.receive(stamp)
        self.assertEqual(files["5"], ("k1", "101", b"F1"))

    def test_a_file_older_than_its_row_is_kept_or_refused_as_the_service_is_run(self):
        # Row 110 (sent as 111); each upload's definition stamped as given
        # (plus one), then the file the service holds.
        cases = [
            ("last stored", False, [("k1", 110), ("k0", 100)], ("k0", "101", b"F0")),
            ("refusing older", True, [("k1", 110), ("k0", 100)], ("k1", "111", b"F1")),
            ("refusing older, none kept", True, [("k0", 100)], None),
            ("refusing older, a newer one", True, [("k1", 110), ("k2", 120)], ("k2", "121", b"F2")),
            ("refusing older, the row's own again", True, [("k1", 110), ("k0", 110)], ("k0", "111", b"F0")),
        ]
        for label, refuse, uploads, kept in cases:
            with self.subTest(label):
                self.store = cloud_server.SyncStore(refuse_older_files=refuse)
                self.save(record_row(5, 110))
                for key, time in uploads:
                    self.upload(5, key, time, ("F" + key[1:]).encode())
                _, files, _ = self.receive(0)
                self.assertEqual(files.get("5"), kept)

    def test_a_file_refused_as_older_than_a_newer_row_was_taken_before_it(self):
        # The refusing service still keeps a file that came before the newer
        # row did: only what arrives after the row is weighed against it.
        self.store = cloud_server.SyncStore(refuse_older_files=True)
        self.save(record_row(5, 100))
        self.upload(5, "k0", 100, b"F0")
        self.save(record_row(5, 110))
        _, files, _ = self.receive(0)
        self.assertEqual(files["5"], ("k0", "101", b"F0"))
        self.upload(5, "k0", 100, b"F0 again")
        _, files, _ = self.receive(0)
        self.assertEqual(files["5"], ("k0", "101", b"F0"))

    def test_no_file_for_a_row_without_the_claim_or_a_deletion(self):
        self.save(record_row(5, 100), record_row(6, 100))
        self.upload(5, "k5", 100, b"F5")
        self.upload(6, "k6", 100, b"F6")
        self.save(record_row(5, 110, attachment=False), record_row(6, 110, deleted=True))
        rows, files, _ = self.receive(0)
        self.assertEqual(set(rows), {"5", "6"})
        self.assertEqual(files, {})
        # A file for a record that says it has none is not kept.
        self.upload(5, "k5", 110, b"F5 again")
        _, files, _ = self.receive(0)
        self.assertEqual(files, {})

    def test_each_session_gets_the_files_of_its_own_changes(self):
        self.save(record_row(5, 100))
        self.upload(5, "k0", 100, b"F0")
        _, _, stamp = self.receive(0, "a")
        self.save(record_row(5, 110))
        self.store.answer("getSyncDiff.php", "lastUpdatedTimestamp=%d" % stamp, b"", "b")
        _, files, _ = self.receive(stamp + 100, "a")
        self.assertEqual(files, {})


if __name__ == "__main__":
    unittest.main()
