#!/usr/bin/env python3
"""Builds the database fixtures of the preprocessor tests: SQLite files
named as workbooks and databases, with worksheet-like tables ("Sheet1$")
and database-like tables, and Answers.txt: what Python's sqlite3 reads
from every table of them, for the tests to compare the directives with.
Usage: make-databases.py FOLDER [--bench]
(--bench: Big.xls alone, 100,000 rows of 10 columns for the benchmark)"""
import os
import sqlite3
import sys

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
bench = "--bench" in sys.argv[2:]


def build(name, statements, rows):
    path = os.path.join(folder, name)
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    for statement in statements:
        db.execute(statement)
    for table, values in rows:
        marks = ",".join("?" * len(values[0]))
        quoted = table.replace('"', '""')
        db.executemany(f'INSERT INTO "{quoted}" VALUES ({marks})', values)
    db.commit()
    db.close()


if bench:
    columns = ", ".join(f'"c{i}" TEXT' for i in range(1, 11))
    rows = [tuple(f"r{r}c{i}" for i in range(1, 11)) for r in range(100000)]
    build("Big.xls", [f'CREATE TABLE "Big$" ({columns})'], [("Big$", rows)])
    sys.exit(0)

people = [
    ("Smith", "30", "first"),
    ("Jones", " 41", None),
    ("Brown", "30", "x" * 3000),
    ("smith", "52", ""),
    ("Zoë", "19", "non-ASCII"),
] + [(f"P{i}", str(60 + i), None) for i in range(7)]  # 12 rows in all

build(
    "Survey.xls",
    [
        'CREATE TABLE "Sheet1$" ("Name" TEXT, "Age" TEXT, "Note" TEXT)',
        'CREATE TABLE "Empty$" ("Only" TEXT)',
        'CREATE TABLE "a_b$" ("Under" TEXT)',
        'CREATE TABLE "axb$" ("Other" TEXT)',
        'CREATE TABLE "Odd names$" ("Say ""hi""" TEXT, "50%" TEXT)',
    ],
    [
        ("Sheet1$", people),
        ("a_b$", [("u1",), ("u2",)]),
        ("axb$", [("o1",)]),
        ("Odd names$", [("one", "a"), ("two", "b"), ("three", "c")]),
    ],
)
build(
    "Panel.mdb",
    [
        'CREATE TABLE "People" ("Id" INTEGER, "City" TEXT)',
        'CREATE TABLE "Nobody" ("Id" INTEGER, "City" TEXT)',
        'CREATE TABLE "a_b" ("Under" TEXT)',
        'CREATE TABLE "axb" ("Other" TEXT)',
        'CREATE TABLE "p%q" ("Pct" TEXT)',
        'CREATE TABLE "pzzq" ("Zz" TEXT)',
        'CREATE TABLE "q""t" ("x""y" TEXT, "two words" TEXT)',
        "CREATE TABLE \"Wide\" (" + ", ".join(f'"c{i}" TEXT' for i in range(1, 258)) + ")",
        "CREATE TABLE \"Wide256\" (" + ", ".join(f'"c{i}" TEXT' for i in range(1, 257)) + ")",
    ],
    [
        ("People", [(1, "Leeds"), (2, "York"), (3, "Leeds")]),
        ("a_b", [("u1",)]),
        ("axb", [("o1",), ("o2",)]),
        ("p%q", [("pct",)]),
        ("pzzq", [("zz1",), ("zz2",), ("zz3",)]),
        ('q"t', [("1", None), ("2", "b c")]),
        ("Wide", [tuple(f"w{r}.{i}" for i in range(1, 258)) for r in range(2)]),
        ("Wide256", [tuple(None if i % 7 == 0 else f"v{r}.{i}" for i in range(1, 257))
                     for r in range(2)]),
    ],
)
# A workbook with non-ASCII sheet, column and cell texts.
build(
    "Umlaute.xlsx",
    [
        'CREATE TABLE "Größe$" ("Straße" TEXT, "Ort" TEXT)',
        'CREATE TABLE "日本$" ("名前" TEXT)',
        'CREATE TABLE "Lang$" ("Text" TEXT)',
    ],
    [
        ("Größe$", [("Zoë", "Köln"), ("Ĳssel", None), ("x", "é" * 1500),
                    ("ZOË", "€" + "ü" * 999), ("zoë", "")]),
        ("日本$", [("東京",), ("大阪",)]),
        # 3,000 characters: 3,000 bytes in the active code page, 5,999 in UTF-8.
        ("Lang$", [("€" + "ü" * 2999,)]),
    ],
)

# A workbook whose sheets fail inside the driver: a view over a table that
# is gone, and a view whose second row fails to compute.
build(
    "Faults.xls",
    [
        'CREATE TABLE "gone" ("a" TEXT)',
        'CREATE VIEW "Broken$" AS SELECT "a" FROM "gone"',
        'DROP TABLE "gone"',
        'CREATE TABLE "n" ("x" INTEGER)',
        'INSERT INTO "n" VALUES (1), (2), (3)',
        'CREATE VIEW "Overflow$" AS SELECT CASE WHEN "x" = 2 '
        'THEN abs(-9223372036854775807 - 1) ELSE "x" END AS "v" FROM "n"',
    ],
    [],
)

# Answers.txt: for each table, what Python's sqlite3 reads from it (rows,
# columns in catalogue order, cells with NULL as empty and blanks around
# them gone), and a *DBFINDROW question with its answer.  Lines of
# tab-separated fields: table FILE NAME ROWS ASCII / columns ... / row ... /
# find COLUMN VALUE ROW.
def answers():
    lines = []
    for file in ("Survey.xls", "Panel.mdb", "Umlaute.xlsx"):
        workbook = not file.lower().endswith(".mdb")
        db = sqlite3.connect(f"file:{os.path.join(folder, file)}?mode=ro", uri=True)
        tables = [t for (t,) in db.execute(
            "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")]
        for table in tables:
            quoted = '"' + table.replace('"', '""') + '"'
            columns = [c[1] for c in db.execute(f"PRAGMA table_info({quoted})")]
            rows = [["" if v is None else str(v).strip(" ") for v in row]
                    for row in db.execute(f"SELECT * FROM {quoted}")]
            texts = [table, *columns] + [v for row in rows for v in row]
            assert all("\t" not in t and "[" not in t and "<" not in t and "'" not in t
                       for t in texts), table
            name = table[:-1] if workbook else table
            ascii_only = all(t.isascii() for t in texts)
            lines.append(f"table\t{file}\t{name}\t{len(rows)}\t{int(ascii_only)}")
            lines.append("\t".join(["columns", *columns]))
            lines += ["\t".join(["row", *row]) for row in rows]
            if rows:
                value = rows[-1][0]
                if value != "":
                    first = next(i for i, row in enumerate(rows, 1)
                                 if row[0].lower() == value.lower())
                    lines.append(f"find\t{columns[0]}\t{value}\t{first}")
        db.close()
    with open(os.path.join(folder, "Answers.txt"), "w", encoding="utf-8", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


answers()
