#!/usr/bin/python3
"""SPSS and SAS syntax and Quantum specifications of whole export runs.

The run files of a small job with labelled variables are built here (the
labels file by this script's own writer); the run only exports.  PSPP runs
every SPSS version's syntax on its data, with the data path mapped to this
host's: the values it reads, its frequencies and its dictionary (names,
variable labels, value labels, score variables) must be those put in.  The
SAS syntax and the Quantum specification are judged as text, the Quantum
columns against the map file.

    syntax-check.py Tavir64Run.exe wine-run
"""
import csv
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

import jobfiles

PROGRAM, WINE_RUN = sys.argv[1], sys.argv[2]
failures = []


def check(name, ok, detail=""):
    print(("passed: " if ok else "FAILED: ") + name + ("" if ok else " " + str(detail)))
    if not ok:
        failures.append(name)


# ---- Labels -----------------------------------------------------------------
def text_record(kind, text):
    return jobfiles.text_record(kind, text, ENCODING)


def controls(score=None, hidden=False, nz=False):
    words = b""
    if hidden:
        words += b"<A"
    if score is not None:
        words += b"<V" + struct.pack("<d", score)
    if nz:
        words += b"<Z"
    return b"<>" + struct.pack("<h", len(words) // 2) + words if words else b""


def label_set(items):
    """items: (kind, text) or (kind, text, options); a set of texts."""
    out = b"%H"
    for item in items:
        kind, text = item[0], item[1]
        options = item[2] if len(item) > 2 else {}
        out += controls(**options) + text_record(kind, text)
    return out + b"%E"


# ---- The job ------------------------------------------------------------------
# name, type, count, word position, first bit, bits, title, responses
AMP = 'Gender of "respondent" & <co> {x}'
VARIABLES = [
    ("SERIAL", 8, 0, 1, 0, 64, [(2, "Serial number")], None),
    ("GENDER", 1, 2, 5, 0, 2, [(2, AMP)],
     [(2, "Male", {"score": 1.5}), (2, "Female", {"score": 2})]),
    ("AGEGRP", 1, 5, 5, 2, 3, [(1, "Age of the"), (2, "respondent's group")],
     [(3, "AGE BANDS"), (2, "Under 20"), (2, "Hidden", {"hidden": True}), (2, "20; to 29"),
      (1, "Thirty to"), (2, "thirty-nine"), (2, "<? placeholder"), (2, "Über 60 ½")]),
    ("BRANDS", 2, 4, 5, 5, 4, [(2, "Brands used")],
     [(2, "Alpha", {"score": 10}), (2, "<?"), (2, "Gamma 'g'", {"score": -0.5, "nz": True}),
      (2, "Delta")]),
    ("BY", 1, 3, 5, 9, 2, [(2, "A reserved name")], [(2, "One"), (2, "Two"), (2, "Three")]),
    ("SPEND", 4, 0, 6, 0, 32, [(2, "Money spent")], None),
    ("WEIGHT", 3, 0, 8, 0, 64, [(2, "Weighting factor")], None),
    ("NAME", 7, 8, 12, 0, 72, [(2, "Name given")], None),
    ("MANY", 2, 3, 17, 0, 3, None, [(2, "First"), (2, "Second"), (2, "Third")]),
    # A title cut at 256 characters inside a doubled quote.
    ("LONG", 4, 0, 18, 0, 32, [(2, "a" * 255 + '"bcd'), (2, "more")], None),
]
RECORD_WORDS = 19
MISSING_REAL = -1.7976931348623157e308
ENCODING = "cp1252"


def make_records(count):
    import random
    rng = random.Random(36)
    records = []
    for r in range(count):
        records.append({
            "SERIAL": 1000 + r,
            "GENDER": rng.choice([0, 1, 2, 2]),
            "AGEGRP": rng.choice([0, 1, 3, 5]),
            "BRANDS": sorted(rng.sample(range(1, 5), rng.choice([0, 1, 2]))),
            "BY": rng.choice([1, 2, 3]),
            "SPEND": rng.choice([-2**31, 0, 7, -45, 99999]),
            "WEIGHT": rng.choice([MISSING_REAL, 0.5, 1.25, 123.4567]),
            "NAME": rng.choice(["", "Ann", "Bo Li", "Zoe"]),
            "MANY": sorted(rng.sample(range(1, 4), rng.choice([0, 1, 2]))),
            "LONG": r,
        })
    return records


def write_job(folder, variables, records, record_words_count, unicode=False):
    global ENCODING
    ENCODING = "utf-8" if unicode else "cp1252"
    jobfiles.write_step_file(folder, unicode)
    # The labels file holds the run's description record, as every compiled
    # run's does (the batch export of the run describes it).
    ilf = jobfiles.labels_header() + jobfiles.DESCRIPTION
    variable_records = []
    for variable in variables:
        title, responses = variable[6], variable[7]
        title_at = responses_at = 0
        if title:
            title_at = len(ilf) + 1
            ilf += label_set(title) + b"\0\0"
        if responses:
            responses_at = len(ilf) + 1
            ilf += label_set(responses) + b"\0\0"
        variable_records.append(jobfiles.variable_record(variable, title_at, responses_at))
    ilf += struct.pack("<h", -5) + b"\0" * 8
    jobfiles.write_run_file(folder, "icf", jobfiles.code_file(variable_records))
    jobfiles.write_run_file(folder, "ilf", ilf)
    stored = []
    for values in records:
        words = jobfiles.record_words(variables, values, record_words_count)
        stored.append([len(words)] + words)  # one literal run
    jobfiles.write_run_file(folder, "idf",
                            jobfiles.data_file(len(variables), record_words_count, stored))


def run(folder, *arguments):
    return jobfiles.run(WINE_RUN, PROGRAM, folder, *arguments)


def read(path, encoding="cp1252"):
    with open(path, "rb") as f:
        return f.read().decode(encoding)


def host_syntax(text, folder):
    """The syntax with the run's Windows paths as this host's."""
    windows = "Z:" + folder.replace("/", "\\")
    doubled = windows.replace("'", "''")
    return text.replace(doubled + "\\", folder.replace("'", "''") + "/")


def pspp(folder, syntax_text, commands, mode="-i"):
    """PSPP runs the syntax in interactive ("-i") or batch ("-b") syntax."""
    path = os.path.join(folder, "check.sps")
    with open(path, "wb") as f:
        f.write((host_syntax(syntax_text, folder) + commands).encode("cp1252"))
    listing = os.path.join(folder, "pspp.txt")
    if os.path.exists(listing):
        os.remove(listing)
    result = subprocess.run(["pspp", mode, "--syntax-encoding=windows-1252", "-O", "format=txt",
                             "-O", "width=200", "-o", listing, path], capture_output=True)
    return result, read(listing, "utf-8") if os.path.exists(listing) else ""


# ---- The checks ---------------------------------------------------------------
records = make_records(30)
base = tempfile.mkdtemp()
work = os.path.join(base, "it's here")
os.makedirs(work)
write_job(work, VARIABLES, records, RECORD_WORDS)


def counts(name, code=None):
    out = {}
    for r in records:
        v = r[name]
        if code is not None:
            v = (1 if code in v else 0) if v else None
        out[v] = out.get(v, 0) + 1
    return out


def frequency(listing, title, label):
    """The frequency of a labelled value in the FREQUENCIES table of the title."""
    block = listing.split(title)
    for part in block[1:]:
        m = re.search(r"\|\s*(?:Valid)?\s*" + re.escape(label) + r"\s*\|\s*(\d+)\|", part)
        if m:
            return int(m.group(1))
    return None


def check_read_by_pspp(label, version, separator, syntax, mode):
    for stale in ("pspp.csv",):
        if os.path.exists(os.path.join(work, stale)):
            os.remove(os.path.join(work, stale))
    result, listing = pspp(work, syntax, "\nDISPLAY DICTIONARY.\nFREQUENCIES GENDER AGEGRP @1"
                           " BRANDS_1 BRANDS_3.\nSAVE TRANSLATE /OUTFILE='%s/pspp.csv' /TYPE=CSV"
                           " /FIELDNAMES /REPLACE.\n" % work.replace("'", "''"), mode)
    # PSPP does not know the first line of SPSS 8-9 syntax.
    errors = [line for line in listing.split("\n") if "error:" in line and
              not (version == 2 and "check.sps:1." in line)]
    check(label + ": PSPP runs it", not errors and
          os.path.exists(os.path.join(work, "pspp.csv")), errors or result.stderr[-300:])
    # Values read as the data hold them.
    rows = []
    if os.path.exists(os.path.join(work, "pspp.csv")):
        with open(os.path.join(work, "pspp.csv"), encoding="utf-8") as f:
            rows = list(csv.DictReader(f))
    bad = None
    for r, row in zip(records, rows):
        want = {"SERIAL": str(r["SERIAL"]), "GENDER": str(r["GENDER"] or ""),
                "@1": str(r["BY"]), "NAME": r["NAME"],
                "SPEND": "" if r["SPEND"] == -2**31 else str(r["SPEND"])}
        for k in range(1, 5):
            want["BRANDS_%d" % k] = ("1" if k in r["BRANDS"] else "0") if r["BRANDS"] else ""
        for k, v in want.items():
            got = row.get(k, "?").strip()
            if k == "NAME" and separator == ";":
                # PSPP keeps the quotes of strings read with a named
                # delimiter.
                got = got.strip('"')
            if k not in ("NAME",):
                got = got.replace(",", "")
                try:
                    got = str(int(float(got))) if got not in ("", ".") else ""
                except ValueError:
                    pass
            if got != v:
                bad = bad or (r["SERIAL"], k, got, v)
    check(label + ": values read by PSPP", len(rows) == len(records) and bad is None, bad)
    # Frequencies of labelled codes.
    g = counts("GENDER")
    b3 = counts("BRANDS", 3)
    want = [("GENDER", "Male", g.get(1, 0)), ("GENDER", "Female", g.get(2, 0)),
            ("BRANDS_3", "Gamma 'g'", b3.get(1, 0)), ("BRANDS_3", "Not Gamma 'g'", b3.get(0, 0))]
    got = [(n, l, frequency(listing, "\n", l)) for n, l, _ in want]
    check(label + ": frequencies", [w[2] for w in want] == [x[2] for x in got], (want, got))
    # The dictionary: renamed names, labels, scores.
    expected = [AMP, "Age of the respondent's group", "A reserved name", "Über 60 ½",
                "Brands used - Alpha", "Brands used - Gamma 'g'", "20; to 29", "Thirty to thirty-nine", "Not Delta", "GENDERSCORE",
                "BRANDS_1", "@1"]
    missing = [e for e in expected if e not in listing]
    check(label + ": dictionary", not missing, missing)
    check(label + ": no hidden or placeholder labels",
          "Hidden" not in listing and "placeholder" not in listing and
          "Brands used - <?" not in syntax and "AGE BANDS" not in syntax)
    check(label + ": scores", "RECODE GENDER (1=1.5) (2=2.0) (ELSE = SYSMIS) INTO GENDERSCORE."
          in syntax and "IF (BRANDS_1 = 1) BRANDSSCORE = 10.0 ." in syntax and
          "IF (BRANDS_3 = 1) BRANDSSCORE = -0.5 ." in syntax, syntax[-600:])


for version in (4, 3, 2, 1):
    for separator in (",", ";"):
        arguments = ["-x", "4,%d" % version]
        if separator == ";":
            arguments = ["-s", ";"] + arguments
        status, out = run(work, *arguments)
        label = "SPSS version %d, '%s'" % (version, separator)
        syntax = read(os.path.join(work, "Job SPSS.sps"))
        check(label + ": run", status == 0, out[-300:])
        check(label + ": separator named", ("FREE (\"%s\") /" % separator in syntax)
              if separator == ";" else "FREE /" in syntax, syntax[:400])
        check(label + ": MXMEMORY only for 8-9",
              ("SET MXMEMORY=64000.\r\n" in syntax) == (version == 2), syntax[:80])
        # Batch syntax too: there a line in column 1 starts a command, so
        # the field WEIGHT must not stand there.
        for mode in ("-i", "-b"):
            check_read_by_pspp(label + (" (batch)" if mode == "-b" else ""), version, separator,
                               syntax, mode)
        if version == 4 and separator == ",":
            # Text checks of the layout.
            lines = syntax.split("\r\n")
            check("SPSS data list lines", lines[0] == "TITLE 'Job'." and
                  lines[1].startswith("DATA LIST FILE='Z:") and "it''s here" in lines[1] and
                  lines[2:13] == [" SERIAL (f10.0)", " GENDER (f10.0)", " AGEGRP (f10.0)",
                                  " BRANDS_1 (n1)", " BRANDS_2 (n1)", " BRANDS_3 (n1)",
                                  " BRANDS_4 (n1)", " @1 (f10.0)", " SPEND (f10.0)",
                                  " WEIGHT (f10.0)", " NAME (a8)"] and
                  " .\r\nEXECUTE.\r\nVARIABLE LABELS\r\n" in syntax, lines[:20])
            check("SPSS label cut at 256 inside a doubled quote",
                  ' LONG "' + "a" * 255 + '"\r\n' in syntax, syntax[-300:])
            check("SPSS label of a 0/1 field with a placeholder code left out",
                  ' BRANDS_2 "' not in syntax and ' BRANDS_4 "Brands used - Delta"' in syntax)
            check("SPSS value labels of a variable without a title", ' /MANY_2\r\n   0 "Not Second"'
                  "\r\n   1 \"Second\"\r\n" in syntax and ' MANY_1 "' not in syntax.split(
                      "VALUE LABELS")[0])

# SAS syntax, as text.
status, out = run(work, "-x", "5,2")
sas = read(os.path.join(work, "Job SAS.sas"))
lines = sas.split("\r\n")
check("SAS run", status == 0, out[-300:])
check("SAS formats first, then the data step",
      lines[0] == "PROC FORMAT;" and lines[1] == "  VALUE ff0002f" and
      lines[2] == '   1= "Male"' and lines[3] == '   2= "Female"' and lines[4] == "   ;", lines[:6])
data = sas.split("run;\r\n", 1)[1] if "run;\r\n" in sas else ""
check("SAS data step", data.startswith("DATA Job;\r\nINFILE 'Z:") and
      "it''s here\\Job SAS.txt' lrecl=512 dlm=',';\r\n  FORMAT\r\n   GENDER ff0002f.\r\n" in data and
      "   NAME $010.\r\n" in data and "   SERIAL \r\n" in data and "   BY \r\n" in data, data[:700])
check("SAS format statement names labelled fields only",
      "   SPEND ff" not in data and "   BRANDS_2 ff0005f." not in data and
      "   BRANDS_1 ff0004f." in data, data[:700])
check("SAS all-placeholder field keeps its VALUE heading",
      "  VALUE ff0005f\r\n   ;\r\n" in sas, sas[:900])
check("SAS labels with quotes as apostrophes",
      "   GENDER=\"Gender of 'respondent' & <co> {x}\"\r\n" in sas and sas.endswith(";\r\n"),
      sas[-900:])
status, out = run(work, "-s", ";", "-x", "5,2")
check("SAS label cut at 256", '   LONG="' + "a" * 255 + "'\"\r\n" in sas)
check("SAS names the ';' separator", "dlm=';';" in read(os.path.join(work, "Job SAS.sas")))

# Quantum specification and include files.
status, out = run(work, "-x", "6")
spec = read(os.path.join(work, "Job Quantum.run"))
check("Quantum run", status == 0, out[-300:])
fields = {}
with open(os.path.join(work, "Job Quantum Map.txt"), encoding="utf-8-sig", newline="") as f:
    text = f.read().split("\r\n")
for line in text[text.index("field name                            type location width repeats")
                 + 1:]:
    if line:
        parts = line.split()
        fields[parts[1]] = (parts[2], int(parts[3]), int(parts[4]))


def cols(name):
    _, location, width = fields[name]
    return location, location + width - 1


lines = spec.split("\r\n")
reclen = max(l + w - 1 for _, l, w in fields.values())
check("Quantum heading", spec.startswith("C TAVIR export\r\n\r\nstruct;read=0;reclen=%d\r\n"
                                         "data c 2000s\r\n\r\n" % reclen), spec[:120])
ed = "ED\r\n" + "".join(
    "%s=%s\r\n" % (n, ("c%s(%d)" % ("x" if n == "WEIGHT" else "", cols(n)[0]))
                   if cols(n)[0] == cols(n)[1] else
                   ("c%s(%d,%d)" % ("x" if n == "WEIGHT" else "", *cols(n))))
    for n in ("SERIAL", "SPEND", "WEIGHT", "LONG")) + "END\r\n"
check("Quantum declarations agree with the map file",
      "int SERIAL 1\r\nint SPEND 1\r\nreal WEIGHT 1\r\n" in spec and ed in spec, (ed, spec[:500]))
check("Quantum weight and tables",
      "*include acard.run\r\n;wm=1\r\nWM1 axdum; PRE=cx(%d,%d);factor;1\r\n" % cols("WEIGHT") in spec
      and "TAB GENDER axdum\r\nTAB AGEGRP axdum\r\nTAB BRANDS axdum\r\nTAB BY axdum\r\n"
      "TAB MANY axdum\r\n\nL axdum\nN01\r\nL GENDER\r\n" in spec, spec[:900])
g, a, b, m = cols("GENDER")[0], cols("AGEGRP")[0], cols("BRANDS")[0], cols("MANY")[0]
axis = ("L AGEGRP\r\nTTCAge of the\r\nTTCrespondent's group\r\n*include base.run\r\n"
        "N23AGE BANDS;UNL1\r\nN01Under 20;C=c%d'1'\r\nN0120/ to 29;C=c%d'2'\r\n"
        "N03Thirty to\r\nN01thirty-nine;C=c%d'3'\r\nN01<? placeholder;C=c%d'4'\r\n"
        "N01Über 60 ½;C=c%d'5'\r\n\r\n" % (a, a, a, a, a))
check("Quantum axis of a single-coded variable", axis in spec, spec[spec.find("L AGEGRP"):][:400])
brands = ("L BRANDS\r\nTTCBrands used\r\n*include base.run\r\n"
          "N01Alpha;C=c%d'1';FAC=10.000000\r\nN01<?;C=c%d'1'\r\n"
          "N01Gamma 'g';C=c%d'1';FAC=-0.500000;nz\r\nN01Delta;C=c%d'1'\r\n"
          "*include mean.run\r\n\r\n" % (b, b + 1, b + 2, b + 3))
check("Quantum axis of a multi-coded variable with factors", brands in spec,
      spec[spec.find("L BRANDS"):][:400])
check("Quantum axis without a title", "L MANY\r\nTTC\r\n*include base.run\r\nN01First;C=c%d'1'"
      % m in spec, spec[spec.find("L MANY"):][:200])
includes = {"base.run": "N10Base\r\n", "mean.run": "N12Mean;dec=1\r\n",
            "acard.run": "A;decp=0;flush;op=12;nopc;spechar=-*;side=29;pagwid=80;\r\n"
                         "+nopage;topc;nsw;clevel=95\r\n"}
check("Quantum include files", all(read(os.path.join(work, n)) == t for n, t in includes.items()))

# A UTF-8 run: labels are converted to the ANSI syntax and specification.
# (Its texts would be stored in UTF-16: the text variable stays out.)
write_job(work, [v for v in VARIABLES if v[1] != 7], records, RECORD_WORDS, unicode=True)
status, out = run(work, "-x", "4,4")
syntax = read(os.path.join(work, "Job SPSS.sps"))
check("UTF-8 run: SPSS labels in ANSI", status == 0 and '"Über 60 ½"' in syntax and AMP.replace(
    '"', '""') in syntax, syntax[-900:])
status, out = run(work, "-x", "6")
check("UTF-8 run: Quantum labels in ANSI", "N01Über 60 ½;C=" in read(
    os.path.join(work, "Job Quantum.run")))

# A job without any label: no empty label command, which PSPP refuses.
bare = [v[:6] + (None, None) for v in VARIABLES if v[1] != 7]
write_job(work, bare, records, RECORD_WORDS)
status, out = run(work, "-x", "4,4")
syntax = read(os.path.join(work, "Job SPSS.sps"))
check("SPSS without labels: no label commands", status == 0 and
      "VARIABLE LABELS" not in syntax and "VALUE LABELS" not in syntax and
      syntax.endswith(" .\r\nEXECUTE.\r\n"), syntax[-300:])
for mode in ("-i", "-b"):
    result, listing = pspp(work, syntax, "\nDISPLAY DICTIONARY.\n", mode)
    errors = [line for line in listing.split("\n") if "error:" in line]
    check("SPSS without labels: PSPP %s runs it" % mode, not errors and "WEIGHT" in listing,
          errors or listing[-300:])

# SPSS 8-9: a large syntax goes on in part files, each restarting its
# command; PSPP reads the whole.
big_vars = []
position = 1
for i in range(120):
    big_vars.append(("Q%03d" % i, 1, 9, position, 0, 4, [(2, "Question %d title" % i)],
                     [(2, "Answer %d of question %d" % (k, i), {"score": k}) for k in range(1, 10)]))
    position += 1
big_records = [{"Q%03d" % i: (r + i) % 10 for i in range(120)} for r in range(12)]
split_dir = os.path.join(base, "split")
os.makedirs(split_dir)
write_job(split_dir, big_vars, big_records, position - 1)
status, out = run(split_dir, "-x", "4,2")
parts = sorted(n for n in os.listdir(split_dir) if re.match(r"Job SPSS part \d+\.sps$", n))
main_text = read(os.path.join(split_dir, "Job SPSS.sps"))
check("SPSS 8-9 split into parts", status == 0 and len(parts) >= 2 and
      "M00636" in out and all(os.path.getsize(os.path.join(split_dir, p)) < 32000 for p in parts),
      (parts, out[-300:]))
texts = [read(os.path.join(split_dir, "Job SPSS part %d.sps" % k)) for k in range(2, len(parts) + 2)]
check("each part ends with '.' and restarts its command",
      main_text.endswith(".\r\n") and all(t.endswith(".\r\n") for t in texts[:-1]) and
      all(t.startswith(("VARIABLE LABELS\r\n", "VALUE LABELS\r\n", "IF ", "RECODE", "\r\n"))
          for t in texts), [t[:30] for t in texts])
whole = main_text + "".join(texts)
result, listing = pspp(split_dir, whole, "\nDISPLAY DICTIONARY.\nFREQUENCIES Q119.\n")
errors = [line for line in listing.split("\n")
          if "error:" in line and "check.sps:1." not in line]
check("PSPP reads the parts", not errors and "Question 119 title" in listing and
      "Answer 9 of question 119" in listing and "Q119SCORE" in listing, errors[:3])

shutil.rmtree(base, ignore_errors=True)
print("syntax checks: %d failed" % len(failures))
sys.exit(1 if failures else 0)
