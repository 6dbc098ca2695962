#!/usr/bin/env python3
"""Outside judges of the importers' golden files.

Triple-S: the XML fixture is valid against the Triple-S DTD (xmllint), and
Python's xml.etree reads from it the names, positions and code counts that
the golden master file must hold; the golden locations select the same data
bytes as the definition's positions.

Ci3: PSPP runs the .tab fixture and lists its values; each value must stand
in the golden data file at the golden master file's locations.

Exit 0 when all hold, 1 on a difference, 77 when a tool or the schemas are
missing (ctest counts that as skipped).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

here = os.path.dirname(os.path.abspath(__file__))
fixtures = os.path.join(here, "fixtures", "import")
top = os.path.dirname(os.path.dirname(here))
faults = []


def entries(path):
    """The question entries of a master file: name, type, location, responses."""
    out = []
    current = None
    for line in open(path, encoding="latin-1").read().splitlines():
        if line.startswith("Q ["):
            current = {"name": line[3:line.index("]")], "type": None, "loc": None, "responses": [], "locs": []}
            out.append(current)
        elif current is None:
            continue
        elif line.startswith("T "):
            current["type"] = line
        elif line.startswith("L ") and current["loc"] is None:
            current["loc"] = line[2:]
        elif line.startswith("L "):
            current["locs"].append(line[2:])
        elif line.startswith("R "):
            current["responses"].append(line[2:])
        elif line == "Q E":
            current = None
    return out


def location(text):
    m = re.fullmatch(r"(\d+)L(\d+)(?:R(\d+))?", text)
    return int(m.group(1)), int(m.group(2)), int(m.group(3) or 0)


def check_triple_s():
    schemas = None
    for candidate in (os.environ.get("TAVIR_SHARED", ""), os.path.join(top, "..", "..", "shared"), "/work/shared"):
        if candidate and os.path.isdir(os.path.join(candidate, "schemas", "triple-s")):
            schemas = os.path.join(candidate, "schemas", "triple-s")
            break
    if schemas is None or shutil.which("xmllint") is None:
        print("xmllint or the Triple-S schemas are missing")
        sys.exit(77)
    source = os.path.join(fixtures, "survey.xml")
    env = dict(os.environ, XML_CATALOG_FILES=os.path.join(schemas, "catalog.xml"))
    result = subprocess.run(["xmllint", "--noout", "--nonet", "--valid", source], env=env,
                            capture_output=True, text=True)
    if result.returncode != 0:
        faults.append("survey.xml is not valid: " + result.stderr)
    written = {e["name"]: e for e in entries(os.path.join(fixtures, "survey-xml.kdf"))}
    data = open(os.path.join(fixtures, "survey.asc"), encoding="latin-1").read().splitlines()
    seen = set()
    for variable in ET.parse(source).getroot().iter("variable"):
        name = variable.findtext("name").strip().upper()
        if name.startswith("X"):
            name = "Y" + name[1:]
        base, n = name, 2
        while name in seen:
            name, n = "%s_%d" % (base, n), n + 1
        seen.add(name)
        kind = variable.get("type")
        if kind not in ("single", "multiple", "quantity", "character", "logical"):
            if name in written:
                faults.append("%s of type %s was written" % (name, kind))
            continue
        if name not in written:
            faults.append("%s is missing" % name)
            continue
        entry = written[name]
        position = variable.find("position")
        start = int(position.get("start"))
        finish = int(position.get("finish", start))
        column, width, subfields = location(entry["loc"])
        if column != start:
            faults.append("%s starts at %d, not %d" % (name, column, start))
        spread = variable.find("spread")
        if kind == "multiple" and spread is not None:
            expected = (int(spread.get("width")), int(spread.get("subfields")))
            if (width, subfields) != expected:
                faults.append("%s spread %s, not %s" % (name, (width, subfields), expected))
        elif kind != "multiple":
            if column + width - 1 != finish:
                faults.append("%s ends at %d, not %d" % (name, column + width - 1, finish))
            for line in data:
                if line[column - 1:column - 1 + width] != line[start - 1:finish]:
                    faults.append("%s selects other bytes" % name)
        values = variable.find("values")
        if kind in ("single", "multiple") and values is not None:
            codes = [int(v.get("code")) for v in values.iter("value")]
            ranges = [int(r.get("to")) for r in values.iter("range")]
            if len(entry["responses"]) != max(codes + ranges):
                faults.append("%s has %d responses, not %d" % (name, len(entry["responses"]), max(codes + ranges)))
    print("Triple-S: %d variables checked" % len(seen))


def pspp_values():
    """PSPP's listing of the Ci3 fixture: one dict per case."""
    if shutil.which("pspp") is None:
        print("pspp is missing")
        sys.exit(77)
    with tempfile.TemporaryDirectory() as work:
        listing = os.path.join(work, "out.txt")
        subprocess.run(["pspp", "-o", listing, os.path.join(fixtures, "visits.tab")], check=True,
                       capture_output=True)
        lines = open(listing).read().splitlines()
    rows = [line for line in lines if line.startswith("|")]
    at = next(i for i, line in enumerate(rows) if line.startswith("|ID|"))
    names = [c.strip() for c in rows[at].strip("|").split("|")]
    cases = []
    for line in rows[at + 1:]:
        cells = [c.strip() for c in line.strip("|").split("|")]
        cases.append(dict(zip(names, cells)))
    return cases


def check_ci3():
    cases = pspp_values()
    written = {e["name"]: e for e in entries(os.path.join(fixtures, "visits-master.kdf"))}
    data = open(os.path.join(fixtures, "visits-data.asc"), encoding="latin-1").read().splitlines()
    if len(data) != len(cases):
        faults.append("Ci3: %d data lines for %d cases" % (len(data), len(cases)))
    checked = 0
    for case, line in zip(cases, data):
        for variable, value in case.items():
            group = variable.split(".")[0] if variable.split(".")[0] in written and variable not in written else None
            entry = written[group or variable]
            column, width, _ = location(entry["loc"])
            checked += 1
            if entry["type"] in ("T I", "T C"):
                text = line[column - 1:column - 1 + width].strip()
                same = (text == value) if entry["type"] == "T C" else int(text or 0) == int(value or 0)
            elif entry["type"] == "T S":
                v = int(value or 0)
                if v < 1 or v > len(entry["responses"]):
                    same = line[column - 1:column - 1 + (len(entry["responses"]) + 9) // 10].strip() == ""
                else:
                    same = line[column - 1 + (v - 1) // 10] == "1234567890"[(v - 1) % 10]
            else:
                flags = [line[int(loc.split("/")[0]) - 1] == "1" for loc in entry["locs"]]
                v = int(value or 0)
                if len(entry["responses"]) == len([n for n in case if n.split(".")[0] == group]):
                    item = int(variable.split(".")[1])
                    same = flags[item - 1] == (v == 1)
                else:
                    same = v == 0 or flags[v - 1]
            if not same:
                faults.append("Ci3: %s=%s not found at %s in %r" % (variable, value, entry["loc"], line))
    print("Ci3: %d values of %d cases checked against PSPP" % (checked, len(cases)))


check_triple_s()
check_ci3()
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
