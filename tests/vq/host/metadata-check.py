#!/usr/bin/python3
"""The description and Triple-S files of whole export runs, judged by outside
readers.  A small job's run files are built here, with labels that carry
markup, quotes, braces, control and non-ASCII characters; the headless run
program exports it in every Triple-S form and as types 9 and 10.  xmllint
validates the XML against the standard's DTDs (offline, through the
catalog); Python's XML reader, pandas.read_fwf and a reader of the keyword
and master-file lines take names, labels and positions from the files, and
the fixed data read at those positions must equal the CSV export of the
same run.  Once with labels in the ANSI code page, once in a UTF-8 run.

    metadata-check.py Tavir64Run.exe master_dump.exe wine-run

The standard's DTDs and their catalog are taken from the shared schemas
folder (TAVIR_SHARED, or "shared" beside the checkout); without them, or
without xmllint, only the validation is left out.
"""
import io
import os
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import pandas

import shutil

import jobfiles

PROGRAM, DUMP, WINE_RUN = sys.argv[1:4]
TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
SCHEMAS = None
for candidate in (os.environ.get("TAVIR_SHARED", ""), os.path.join(TOP, "..", "shared"),
                  os.path.join(TOP, "..", "..", "shared"), "/work/shared"):
    if candidate and os.path.isdir(os.path.join(candidate, "schemas", "triple-s")):
        SCHEMAS = os.path.join(candidate, "schemas", "triple-s")
        break
if SCHEMAS is None or shutil.which("xmllint") is None:
    SCHEMAS = None
    print("skipped: xmllint or the Triple-S schemas are missing; the DTDs are not checked")
failures = []


def check(name, ok, detail=""):
    print(("passed: " if ok else "FAILED: ") + name + ("" if ok else " " + str(detail)[:600]))
    if not ok:
        failures.append(name)


# (name, type, count, word, first bit, bits, title texts, responses, levels)
# Title texts are (kind, text); a response is a list of (kind, text) whose
# last text has kind 2.
def variables(unicode):
    v = [
        ("IOBS", 4, 0, 1, 0, 32, None, None, 0),
        ("GENDER", 1, 2, 3, 0, 2, [(2, 'Gender & <sex> "q" {b}\x01')],
         [[(2, "Male")], [(2, 'Fe"male" {x}')]], 0xA000),
        ("BRANDS", 2, 5, 3, 2, 5, [(1, "Brands used"), (2, "last week")],
         [[(2, "Caf\u00e9 \u20ac")], [(2, "B&B")], [(1, "two"), (2, "lines")], [(2, "<none>")],
          [(2, "x")]], 0),
        ("SPEND", 4, 0, 4, 0, 32, [(2, "Spend")], None, 0),
        ("WEIGHT", 3, 0, 6, 0, 64, [(2, "Weight")], None, 0),
        ("MANY", 2, 12, 10, 0, 12, [(2, "Many")], None, 0),
        ("NOTITLE", 1, 3, 11, 0, 2, None, [[(2, "a")], [(2, "b")], [(2, "c")]], 0),
    ]
    if not unicode:
        v.append(("NAME", 7, 8, 12, 0, 72, [(2, "Name")], None, 0))
    return v


RECORD_WORDS = 17


def values_of(r):
    return {
        "IOBS": 100 + r,
        "GENDER": [0, 1, 2][r % 3],
        "BRANDS": [c for c in range(1, 6) if (r >> (c - 1)) & 1 and c != (r % 4)],
        "SPEND": [0, 7, -45, 99999, -2**31][r % 5],
        "WEIGHT": [0.5, 1.25, -2.25, 123.4567, -1.7976931348623157e308][r % 5],
        "MANY": [c for c in (1, 5, 12) if (r + c) % 3 == 0],
        "NOTITLE": r % 4,
        "NAME": ["", "Ann", "Bo Li", "12345678"][r % 4],
    }


def item(texts, encoding):
    return b"%H" + b"".join(jobfiles.text_record(k, t, encoding) for k, t in texts) + b"%E\0\0"


def write_job(folder, records, unicode):
    encoding = "utf-8" if unicode else "cp1252"
    vars_ = variables(unicode)
    jobfiles.write_step_file(folder, unicode)
    # The labels file: header, description record, then the items.
    ilf = jobfiles.labels_header(b"Header title")
    body = bytearray()

    def place(data):
        position = jobfiles.HEADER_BYTES + len(body) + 1
        body.extend(data)
        return position

    description_at = place(jobfiles.DESCRIPTION)
    title_at = place(item([(2, "Survey & <Title>")], encoding))
    struct.pack_into("<i", body, description_at - 2049 + 4 + 76, title_at)
    records_bytes = []
    for variable in vars_:
        title, responses, levels = variable[6:9]
        var_title_at = place(item(title, encoding)) if title else 0
        responses_at = 0
        if responses:
            texts = b"%H"
            for response in responses:
                texts += b"".join(jobfiles.text_record(k, t, encoding) for k, t in response)
            texts += b"%E\0\0"
            responses_at = place(texts)
        records_bytes.append(jobfiles.variable_record(variable, var_title_at, responses_at, levels))
    jobfiles.write_run_file(folder, "ilf", ilf + body)
    jobfiles.write_run_file(folder, "icf", jobfiles.code_file(records_bytes, threshold=3))
    stored = []
    for values in records:
        words = jobfiles.record_words(vars_, values, RECORD_WORDS)
        stored.append([0x8000 | RECORD_WORDS] + words)  # the whole record as a literal tail
    jobfiles.write_run_file(folder, "idf", jobfiles.data_file(len(vars_), RECORD_WORDS, stored))
    return vars_


def run(folder, *arguments):
    return jobfiles.run(WINE_RUN, PROGRAM, folder, *arguments)


def load_master(path):
    """The master-file reader's view of a description: boxes shown, and
    name -> (value type, column, width, response texts)."""
    windows = "Z:" + path.replace("/", "\\")
    result = jobfiles.run_program([WINE_RUN, DUMP, windows])
    out = result.stdout.decode("cp1252", "replace").replace("\r", "")
    entries = {}
    for line in out.split("\n"):
        m = re.match(r"entry (\S+) kind 2 type (\d+) width \d+ responses \d+ location (\d+) (\d+)$",
                     line)
        if m:
            entries[m.group(1)] = (int(m.group(2)), int(m.group(3)), int(m.group(4)), [])
        m = re.match(r"response (\S+) -?\d+ -?\d+ (.*)$", line)
        if m:
            entries[m.group(1)][3].append(m.group(2))
    return result.returncode, "box:" in out, entries, out


def xmllint(*arguments, catalog=False):
    env = dict(os.environ)
    if catalog:
        env["XML_CATALOG_FILES"] = os.path.join(SCHEMAS, "catalog.xml")
    result = subprocess.run(["xmllint", "--noout", "--nonet", *arguments], capture_output=True,
                            env=env)
    return result.returncode == 0, result.stderr.decode(errors="replace")


def csv_values(work):
    """Name -> list of texts per record, from the CSV export with names."""
    frame = pandas.read_csv(os.path.join(work, "Job CSV.csv"), encoding="utf-8-sig", dtype=str,
                            keep_default_na=False)
    return {c: [v.strip().strip('"').strip() for v in frame[c]] for c in frame.columns}


def same_value(fixed, expected):
    fixed, expected = fixed.strip(), expected.strip()
    if fixed == expected:
        return True
    try:
        return abs(float(fixed) - float(expected)) < 5e-5
    except ValueError:
        return False


def compare_fixed(label, lines, places, csv, vars_):
    """places: name -> (start, finish) 1-based; every variable's fixed text
    against the CSV fields of the same variable."""
    names = [n for n in places]
    frame = pandas.read_fwf(io.StringIO("\n".join(lines)),
                            colspecs=[(places[n][0] - 1, places[n][1]) for n in names],
                            names=names, dtype=str, keep_default_na=False, header=None)
    kinds = {v[0]: (v[1], v[2]) for v in vars_}
    bad = None
    for i in range(len(lines)):
        for name in names:
            vtype, count = kinds[name]
            cell = frame.at[i, name]
            if vtype == 2:
                raw = lines[i][places[name][0] - 1:places[name][1]]
                want = "".join(csv["%s_%d" % (name, c)][i] or " " for c in range(1, count + 1))
                ok = raw == want
            else:
                want = csv[name][i]
                ok = same_value(cell, want)
            if not ok:
                bad = bad or (i, name, cell, want)
    check(label, bad is None and set(names) == {v[0] for v in vars_}, bad or names)


def read_asc(path):
    with open(path, "rb") as f:
        return f.read().decode("cp1252").split("\r\n")[:-1]


def check_run(unicode):
    tag = "utf-8 run" if unicode else "ansi run"
    work = tempfile.mkdtemp()
    records = [values_of(r) for r in range(30)]
    vars_ = write_job(work, records, unicode)
    status, out = run(work, "-x", "3,2")
    check(tag + ": csv export", status == 0, out[-300:])
    csv = csv_values(work)

    # The XML forms: valid against their DTDs, names, labels and positions.
    for version, dtd in ((3, "v11"), (4, "v12"), (5, "v20"), (0, None)):
        tsxe = version == 0
        status, out = run(work, "-x", "12" if tsxe else "11,%d" % version)
        path = os.path.join(work, "Job TSXE.xml" if tsxe else "Job SSS.xml")
        form = "TSXE" if tsxe else "XML " + dtd
        check("%s: %s run" % (tag, form), status == 0, out[-300:])
        if SCHEMAS is None:
            ok, detail = True, ""
        elif tsxe:
            ok, detail = xmllint(path)
        elif version == 3:
            ok, detail = xmllint("--dtdvalid", os.path.join(SCHEMAS, "sss_v11.dtd"), path)
        else:
            ok, detail = xmllint("--valid", path, catalog=True)
        check("%s: %s checked by xmllint" % (tag, form), ok, detail)
        root = ET.parse(path).getroot()
        places, labels, codes = {}, {}, {}
        for var in root.iter("variable"):
            name = var.find("name").text
            p = var.find("position")
            places[name] = (int(p.get("start")), int(p.get("finish")))
            labels[name] = "".join(var.find("label").itertext())
            codes[name] = [(v.get("code"), "".join(v.itertext()).strip())
                           for v in var.iter("value")]
        joined = "Brands used{NL}last week" if version == 3 else "Brands usedlast week"
        check("%s: %s title and labels" % (tag, form),
              root.find("survey/title") is not None and labels["GENDER"] == 'Gender & <sex> "q" {b}'
              and labels["BRANDS"] == joined and labels["IOBS"] == "Serial Number" and
              labels["NOTITLE"] == "Unknown", labels)
        if not tsxe and version != 3:
            check("%s: %s lines joined by the break element" % (tag, form),
                  len(root.findall(".//variable[name='BRANDS']/label/br")) == 1)
        want_codes = [("1", "Caf\u00e9 \u20ac"), ("2", "B&B"),
                      ("3", "twolines" if version != 3 and not tsxe else "two{NL}lines"),
                      ("4", "<none>"), ("5", "x")]
        if tsxe:
            want_codes[2] = ("3", "twolines")
        check("%s: %s response labels" % (tag, form), codes["BRANDS"] == want_codes,
              codes["BRANDS"])
        serial = root.find(".//variable[name='IOBS']")
        check("%s: %s serial use" % (tag, form),
              serial.get("use") == (None if version == 3 else "serial"), serial.attrib)
        if tsxe:
            levels = root.find(".//variable[name='GENDER']/levels")
            check(tag + ": TSXE levels", levels is not None and levels.text == "0,2",
                  None if levels is None else levels.text)
        compare_fixed("%s: %s positions read by pandas equal the CSV" % (tag, form),
                      read_asc(os.path.join(work, path.rsplit(".", 1)[0] + ".asc")), places, csv,
                      vars_)

    # SSS 1.1: the POSITION lines place the fields.
    status, out = run(work, "-x", "11,2")
    with open(os.path.join(work, "Job SSS.sss"), "rb") as f:
        sss = f.read().decode("cp1252")
    places, name = {}, None
    for line in sss.split("\r\n"):
        m = re.match(r'\s+NAME "(.*)"$', line)
        if m:
            name = m.group(1)
        m = re.match(r"\s+POSITION (\d+)(?: TO (\d+))?$", line)
        if m:
            places[name] = (int(m.group(1)), int(m.group(2) or m.group(1)))
    check(tag + ": SSS 1.1 quoted texts",
          '        LABEL "Gender & <sex> {"}q{"} {{}b}\x01"' in sss and
          '          2 "Fe{"}male{"} {{}x}"' in sss and sss.endswith("END SSS\r\n"), sss[:600])
    compare_fixed(tag + ": SSS 1.1 positions read by pandas equal the CSV",
                  read_asc(os.path.join(work, "Job SSS.asc")), places, csv, vars_)

    # Type 10: the master file's L lines place the fields.
    status, out = run(work, "-x", "10")
    with open(os.path.join(work, "Job TAVIR.kdf"), "rb") as f:
        kdf = f.read()
    kdf = kdf.decode("cp1252")
    check(tag + ": kdf run", status == 0 and kdf.endswith("Z\r\n"), out[-300:])
    places, name = {}, None
    widths = {v[0]: v[2] for v in vars_}
    for line in kdf.split("\r\n"):
        m = re.match(r"Q \[(\w+)\]", line)
        if m:
            name = m.group(1)
        m = re.match(r"L (\d+)L(\d+)(?:R(\d+))?$", line)
        if m:
            start, width = int(m.group(1)), int(m.group(2))
            if width == 0:
                width = widths[name]
            places[name] = (start, start + width - 1)
        m = re.match(r"C S (\d+)L(\d+)$", line)
        if m:
            places["IOBS"] = (int(m.group(1)), int(m.group(1)) + int(m.group(2)) - 1)
    head = kdf.split("\r\n")[:9]
    check(tag + ": kdf control lines",
          head[0] == "C Q [Job] Survey & <Title>" and head[2] == "C O 1234567890" and
          head[3] == "C D Job TAVIR.asc" and head[4] == "C U DL    AQ E S F" and
          ("C N (UNI)" in head) == unicode and "C M 3" in head and "C PS" in head, head)
    check(tag + ": kdf leaves out the entries without title or responses",
          "NOTITLE" not in kdf and "MANY" not in places and "M00753" in out and "M00754" in out,
          (list(places), out[-400:]))
    check(tag + ": kdf responses", "R Fe\"male\" {x}\r\n" in kdf and "R two*lines\r\n" in kdf,
          kdf[:800])
    present = [v for v in vars_ if v[0] in places]
    status, boxes, entries, dump = load_master(os.path.join(work, "Job TAVIR.kdf"))
    encoding = "cp1252"
    want = {}
    for name, vtype, count, _, _, _, title, responses, _ in vars_:
        if name not in places or name == "IOBS":
            continue
        start, finish = places[name]
        width = 0 if vtype == 2 else finish - start + 1
        texts = ["".join(t for _, t in r) if len(r) == 1 else "*".join(t for _, t in r)
                 for r in responses or []]
        # the project numbers the text type 5
        want[name] = ({7: 5}.get(vtype, vtype), start, width,
                      [t.encode(encoding).decode(encoding) for t in texts])
    check(tag + ": kdf loads through the master-file reader without a box",
          status == 0 and not boxes and entries == want, (entries, want, dump[-300:]))
    compare_fixed(tag + ": kdf L locations read by pandas equal the CSV",
                  read_asc(os.path.join(work, "Job TAVIR.asc")), places, csv, present)

    # Type 9: the Balwent description beside copies of the run files.
    status, out = run(work, "-x", "9")
    path = os.path.join(work, "Job Balwent.krfx")
    ok = status == 0 and os.path.exists(path)
    text = open(path, "rb").read().decode("utf-8-sig") if ok else ""
    check(tag + ": krfx written with the run files",
          ok and "C F Job Balwent\r\n" in text and "Q [IOBS] Serial number" in text and
          ("L 0L8\r\n" in text) != unicode and "M00156" in out and
          all(os.path.exists(os.path.join(work, "Job Balwent" + e)) for e in (".icf", ".ilf", ".idf")),
          (text[:500], out[-300:]))
    status, boxes, entries, dump = load_master(path)
    check(tag + ": krfx loads through the master-file reader without a box",
          status == 0 and not boxes and list(entries) == ["IOBS", "GENDER", "BRANDS", "SPEND",
                                                          "WEIGHT"] + ([] if unicode else ["NAME"]),
          dump[-400:])


def map_text(path):
    """The map file decoded by its own mark: none for ANSI, EF BB BF, FF FE."""
    with open(path, "rb") as f:
        data = f.read()
    for mark, codec in ((b"\xff\xfe", "utf-16-le"), (b"\xef\xbb\xbf", "utf-8"), (b"", "cp1252")):
        if data.startswith(mark):
            try:
                return data[len(mark):].decode(codec)
            except UnicodeDecodeError as e:
                return str(e)
    return ""


def check_maps():
    """Each Triple-S, TSXE and CSV export's map file reads in the form its
    mark says, in every text form of the run; the data file of the XML forms
    is reopened in ANSI after the metadata, which must not change the map's."""
    for step, tag in ((b"", "ansi"), (b"UNITEXT,\r\n", "utf-8"), (b"UNICODE16,\r\n", "utf-16")):
        work = tempfile.mkdtemp()
        write_job(work, [values_of(r) for r in range(5)], bool(step))
        with open(os.path.join(work, "Job.stp"), "wb") as f:
            f.write(b"STARTCONTROL,\r\n" + step + b"X,\r\nFINISHCONTROL,\r\n")
        for arguments, name in (("11,4", "Job SSS Map.txt"), ("12", "Job TSXE Map.txt"),
                                ("3,2", "Job CSV Map.txt")):
            status, out = run(work, "-x", arguments)
            path = os.path.join(work, name)
            text = map_text(path) if os.path.exists(path) else ""
            lines = text.split("\r\n")
            check("%s run: %s read by its mark" % (tag, name),
                  status == 0 and "field name                            type location width repeats"
                  in lines and any(re.match(r"\s+\d+ GENDER\s+S\s+\d+\s+\d+$", l) for l in lines),
                  (status, text[:300], out[-300:]))
        shutil.rmtree(work, ignore_errors=True)


check_run(False)
check_run(True)
check_maps()
print("%d failed" % len(failures) if failures else "all passed")
sys.exit(1 if failures else 0)
