#!/usr/bin/env python3
"""Builds the database fixtures of the preprocessor tests: SQLite files
named as workbooks and databases, with worksheet-like tables ("Sheet1$")
and database-like tables.  Usage: make-databases.py FOLDER [--bench]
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
        db.executemany(f'INSERT INTO "{table}" VALUES ({marks})', values)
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
    ['CREATE TABLE "People" ("Id" INTEGER, "City" TEXT)'],
    [("People", [(1, "Leeds"), (2, "York"), (3, "Leeds")])],
)
