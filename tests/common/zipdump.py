#!/usr/bin/python3
# Reads a zip archive with Python's zipfile (an implementation independent of the one
# under test) and prints its entries as JSON: name, flags, attributes, time and content.
import base64
import json
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as archive:
    bad = archive.testzip()
    entries = []
    for info in archive.infolist():
        entries.append({
            "name": info.filename,
            "flags": info.flag_bits,
            "system": info.create_system,
            "external": info.external_attr,
            "time": list(info.date_time),
            "method": info.compress_type,
            "data": base64.b64encode(archive.read(info)).decode("ascii"),
        })
    json.dump({"bad": bad, "entries": entries}, sys.stdout)
