#!/usr/bin/env python3
"""Reads the table files of the mixed-label job as outside programs do.

Tables.csv through Python's csv module and pandas, in UTF-8 with "," and in
UTF-16 with a tab: record codes, field counts and the counts and column
percentages recomputed from the job's cells.  Tables.xml through
ElementTree: every row of the data pairs with an element or summary of the
row edge, every value with a column of the column edge, and the counts are
those of Tables.csv.
The scored table's statistics rows and the data rows' markers of Tables.csv
against the figures and markers its Tables.txt page prints (under SHG 1 and
under the default SHG), and its Tables.xml statistics and markers against
Tables.csv.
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
    # Every record code is quoted but CF and CP, which are written bare.
    with open(path, newline="", encoding=encoding) as f:
        lines = f.read().lstrip("\ufeff").split("\r\n")
    for i, line in enumerate(lines):
        if not line:
            continue
        field = line.split(separator, 1)[0]
        code = field.strip('"')
        if (field == code) != (code in ("CF", "CP")):
            problems.append(f"{path}: record {i + 1} writes its code as {field}")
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


def page_lines(path):
    """Label -> the figures and markers of each line of a Tables.txt page."""
    lines = {}
    with open(path, encoding="utf-8-sig") as f:
        for line in f:
            label, _, rest = line.rstrip("\r\n").partition("  ")
            tokens = rest.split()
            if label and tokens and all(t[:1].isdigit() or t[:1] == "." for t in tokens):
                lines.setdefault(label.strip(), []).append(tokens)
    return lines


def split_figure(token):
    """'2.90AB' -> (2.9, 2 decimals, 'AB')."""
    digits = token.rstrip("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+-")
    decimals = len(digits.partition(".")[2])
    return float(digits), decimals, token[len(digits):]


def check_statistics(folder, name):
    path = os.path.join(folder, f"{name} Tables.csv")
    with open(path, newline="", encoding="utf-8-sig") as f:
        rows = list(csv.reader(f))
    page = page_lines(os.path.join(folder, f"{name} Tables.txt"))
    seen, previous, checked = {}, None, 0
    csv_figures, csv_markers = {}, {}
    # A data row's MK record against the markers of its first page line.
    row_label = None
    for row in rows:
        if row[0] == "RW":
            row_label = row[1]
        elif row[0] == "MK" and row[1] == "" and row_label is not None:
            markers = [x.strip() for x in row[2:]]
            csv_markers[row_label] = markers
            tokens = page.get(row_label, [[]])[0]
            if markers != [split_figure(t)[2] for t in tokens]:
                problems.append(f"{path}: {row_label!r} markers {markers}, the page {tokens}")
            checked += 1
            row_label = None
        elif row[0] != "PV":
            row_label = None
    for i, row in enumerate(rows):
        if row[0] != "RS":
            continue
        label, fields = row[1], row[2:]
        csv_figures.setdefault(label, fields)
        # The probabilities of the means' levels have no line on the page.
        if label == "Probability" and previous != "Degrees of freedom":
            previous = label
            continue
        previous = label
        n = seen.get(label, 0)
        seen[label] = n + 1
        if label not in page or n >= len(page[label]):
            problems.append(f"{path}: RS {label!r} has no line on the page")
            continue
        tokens = page[label][n]
        values = [x for x in fields if x != ""]
        if len(values) != len(tokens):
            problems.append(f"{path}: RS {label!r} has {len(values)} figures, the page {len(tokens)}")
            continue
        for value, token in zip(values, tokens):
            figure, decimals, marker = split_figure(token)
            if round(float(value), decimals) != round(figure, decimals):
                problems.append(f"{path}: RS {label!r} {value} against {token} on the page")
        if label == "Mean" and i + 1 < len(rows) and rows[i + 1][0] == "MK":
            markers = [x.strip() for x in rows[i + 1][2:]]
            if markers != [split_figure(t)[2] for t in tokens]:
                problems.append(f"{path}: the means' markers {markers} are not the page's")
        checked += 1
    if checked < len(page.get("Mean", [])):
        problems.append(f"{path}: no Mean row")
    # Tables.xml: every statistics element's sta values are those of Tables.csv.
    root = ET.parse(os.path.join(folder, f"{name} Tables.xml")).getroot()
    for table in root.findall(NS + "table"):
        edge = [e for e in table.findall(NS + "edge") if e.get("axis") == "r"][0]
        labels = [x.find(NS + "t").text or "" for x in edge.iter()
                  if x.tag in (NS + "element", NS + "summary")]
        statistics = [s.get("type") for s in table.findall(NS + "statistic")]
        data = table.find(NS + "data").findall(NS + "r")
        for label, r in zip(labels, data):
            if label in csv_markers:
                cells = r.findall(NS + "c")[statistics.index("mrk")]
                got = [(v.text or "").strip() for v in cells]
                if got != csv_markers[label]:
                    problems.append(f"{name} Tables.xml: {label!r} markers {got}, "
                                    f"Tables.csv {csv_markers[label]}")
            if label not in csv_figures:
                continue
            cells = r.findall(NS + "c")[statistics.index("sta")]
            got = [v.text or "" for v in cells]
            want = csv_figures[label]
            if [round(float(x), 9) if x else None for x in got] != \
                    [round(float(x), 9) if x else None for x in want]:
                problems.append(f"Tables.xml: {label!r} statistics {got}, Tables.csv {want}")
    return checked


utf8_rows, figures = check_csv(os.path.join(folder, "utf8 Tables.csv"), "utf-8-sig", ",")
utf16_rows, _ = check_csv(os.path.join(folder, "utf16 Tables.csv"), "utf-16", "\t")
if utf8_rows != utf16_rows:
    problems.append("the UTF-8 and UTF-16 Tables.csv differ")
for form in ("utf8", "utf16"):
    check_xml(os.path.join(folder, f"{form} Tables.xml"), figures)
statistics_rows = sum(check_statistics(folder, name)
                      for name in ("statistics", "statistics-default-shg"))
if problems:
    sys.exit("\n".join(problems))
print(f"Tables.csv ({len(utf8_rows)} records, both forms) and Tables.xml read as written; "
      f"{statistics_rows} statistics and marker rows match the page")
