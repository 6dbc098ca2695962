#!/usr/bin/env python3
"""Reads the table files of the mixed-label job as outside programs do.

Tables.csv through Python's csv module and pandas, in UTF-8 with "," and in
UTF-16 with a tab: record codes, field counts and the counts and column
percentages recomputed from the job's cells.  Tables.xml through
ElementTree: every row of the data pairs with an element or summary of the
row edge, every value with a column of the column edge, and the counts are
those of Tables.csv.
Usage: table-files-check.py <folder>
"""
import csv
import os
import sys
import xml.etree.ElementTree as ET

import pandas

folder = sys.argv[1]
NS = "{http://www.xtabml.org/2005/xtab}"
# The job's cells, base row first: total, male, female.
TABLES = {
    "T1": [[100, 40, 60], [70, 25, 45], [30, 15, 15]],
    "T2": [[50, 20, 30], [0, 0, 0], [50, 20, 30]],
}
CODES = set("BE JH JF TB IT VT HT BT CJ CI CH CL CM CF CP IN RT RU RE RW UC PV PH PT PI MK "
            "RS RH RI BL FT TE EN".split())
WIDTHS = {"BE": 2, "JH": 2, "JF": 2, "TB": 2, "IT": 2, "CL": 5, "RT": 5, "RW": 5, "PV": 5,
          "BL": 1, "TE": 1, "EN": 1}
problems = []


def number(text):
    return float(text.rstrip("%")) if text else 0.0


def check_csv(path, encoding, separator):
    with open(path, newline="", encoding=encoding) as f:
        rows = list(csv.reader(f, delimiter=separator))
    frame = pandas.read_csv(path, header=None, names=range(5), sep=separator, encoding=encoding,
                            dtype=str, keep_default_na=False)
    if len(frame) != len(rows):
        problems.append(f"{path}: pandas read {len(frame)} records, csv {len(rows)}")
    for i, row in enumerate(rows):
        code = row[0]
        if code not in CODES:
            problems.append(f"{path}: record {i + 1} has the unknown code {code!r}")
        elif code in WIDTHS and len(row) != WIDTHS[code]:
            problems.append(f"{path}: {code} record {i + 1} has {len(row)} fields: {row}")
        if list(frame.iloc[i])[: len(row)] != row:
            problems.append(f"{path}: pandas and csv differ in record {i + 1}")
    if rows[-1] != ["EN"]:
        problems.append(f"{path}: the file does not end with EN")
    # Counts and vertical percentages against the job's cells.
    table, base, data = None, None, 0
    figures = {}
    for row in rows:
        if row[0] == "TB":
            table, data = row[1], 0
            figures[table] = []
        elif row[0] == "RT":
            base = TABLES[table][0]
            got = [number(x) for x in row[2:]]
            if got != base:
                problems.append(f"{path}: {table} base {got}, expected {base}")
            figures[table].append(got)
        elif row[0] == "RW":
            data += 1
            got = [number(x) for x in row[2:]]
            if got != TABLES[table][data]:
                problems.append(f"{path}: {table} row {data} {got}")
            figures[table].append(got)
        elif row[0] == "PV":
            want = [round(100 * v / b, 1) if b else 0 for v, b in zip(TABLES[table][data], base)]
            got = [number(x) for x in row[2:]]
            if got != want:
                problems.append(f"{path}: {table} row {data} percentages {got}, expected {want}")
    return rows, figures


def check_xml(path, figures):
    root = ET.parse(path).getroot()
    declared = [s.get("name") for s in root.findall(NS + "statistictype")]
    for table in root.findall(NS + "table"):
        name = table.find(NS + "t").text
        edges = {e.get("axis"): e for e in table.findall(NS + "edge")}
        rows = [x for x in edges["r"].iter() if x.tag in (NS + "element", NS + "summary")]
        columns = [x for x in edges["c"].iter() if x.tag in (NS + "element", NS + "summary")]
        statistics = [s.get("type") for s in table.findall(NS + "statistic")]
        if any(s not in declared for s in statistics):
            problems.append(f"{path}: {name} uses an undeclared statistic type")
        data = table.find(NS + "data").findall(NS + "r")
        if len(data) != len(rows):
            problems.append(f"{path}: {name} has {len(data)} rows for {len(rows)} edge rows")
        for i, r in enumerate(data):
            cells = r.findall(NS + "c")
            if len(cells) != len(statistics):
                problems.append(f"{path}: {name} row {i + 1} has {len(cells)} cells")
                continue
            for c in cells:
                values = list(c)
                if not (len(values) == len(columns) or (len(values) == 1 and values[0].tag == NS + "x")):
                    problems.append(f"{path}: {name} row {i + 1} has {len(values)} values")
            counts = [number(v.text or "") for v in cells[statistics.index("prc")]]
            if counts != figures[name][i]:
                problems.append(f"{path}: {name} row {i + 1} counts {counts}, Tables.csv {figures[name][i]}")


utf8_rows, figures = check_csv(os.path.join(folder, "utf8 Tables.csv"), "utf-8-sig", ",")
utf16_rows, _ = check_csv(os.path.join(folder, "utf16 Tables.csv"), "utf-16", "\t")
if utf8_rows != utf16_rows:
    problems.append("the UTF-8 and UTF-16 Tables.csv differ")
for form in ("utf8", "utf16"):
    check_xml(os.path.join(folder, f"{form} Tables.xml"), figures)
if problems:
    sys.exit("\n".join(problems))
print(f"Tables.csv ({len(utf8_rows)} records, both forms) and Tables.xml read as written")
