#!/usr/bin/python3
"""Small scripts compiled by the headless run program: the compiled code
and labels files must be byte for byte what this builder makes from the
file layouts, and faulty scripts must give their exact listing lines and
run status.

    compiled-files.py <Tavir64Run.exe>
"""
import os
import re
import shutil
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.dont_write_bytecode = True  # nothing left behind in the checkout
sys.path.insert(0, os.path.join(TOP, "tests", "support"))
import programs  # noqa: E402
PROGRAM = sys.argv[1]
VERSION = "25.1"
CONTROL = "STARTCONTROL,\r\nC,\r\nFINISHCONTROL,\r\n"

OP_NOP, OP_OPTIONS, OP_READ_CARD, OP_READ_RECORD, OP_WRITE_IDF = 0, 40, 63, 65, 66
OP_BLOCK_START, OP_BLOCK_END, OP_END_STAGE = 105, 106, 110
STAGE_NAMES = {1: b"DATA", 2: b"TABLES", 3: b"MANIP", 4: b"PRINT", 5: b"SHEETS", 6: b"DECK"}


def words(*values):
    return struct.pack("<%dh" % len(values), *values)


def i32(value):
    return struct.pack("<i", value)


def special_texts():
    """The 50 special texts of the string tables, as their list gives them."""
    texts = {}
    with open(os.path.join(TOP, "src", "resources", "SpecialTexts.def"), encoding="ascii") as f:
        for line in f:
            m = re.match(r'SPECIAL_TEXT\((\d+), "(.*)"\)', line)
            if m:
                texts[int(m.group(1))] = m.group(2).replace('\\"', '"')
    return [texts[k] for k in range(1, 51)]


class Labels:
    """The labels file as its layout gives it."""

    def __init__(self):
        self.body = bytearray()
        self.order = 0
        self.specials = 0

    def position(self):
        return 2049 + len(self.body)

    def text(self, kind, data):
        self.body += ("%d*" % kind).encode() + words(len(data)) + data
        if len(data) % 2:
            self.body += b" "

    def record(self, kind, payload=b""):
        at = self.position()
        self.body += kind + payload
        return at

    def standard_specials(self):
        positions = []
        for text in special_texts():
            positions.append(self.record(b"%H"))
            content = text[6:text.index("'", 6)].encode("cp1252")
            pieces = content.split(b"*")
            for piece in pieces[:-1]:
                self.text(1, piece)
            self.text(2, pieces[-1])
            self.record(b"%E")
        self.specials_words = b"".join(i32(p) for p in positions)
        self.specials = self.record(b"%D", words(100) + self.specials_words)

    def file(self, status):
        head = bytearray(2048)
        head[0:32] = b"TAV.....LABELS..20" + VERSION.encode() + b".." + b"0256...."
        head[32:128] = b" " * 96
        head[144:224] = b" " * 80
        end = self.position()
        body = self.body + words(-5) + bytes(head[2:10])
        struct.pack_into("<h", head, 256, status)
        struct.pack_into("<i", head, 260, end + 8)
        struct.pack_into("<i", head, 272, self.order)
        struct.pack_into("<i", head, 276, self.specials)
        return bytes(head) + bytes(body)


class Stage:
    def __init__(self, kind, **fields):
        self.kind = kind
        self.code = b""
        self.letters = b""
        self.variables = []  # (name, word position, type, count, first bit, width, record flag)
        self.f = dict(fields)


def variable_record(name, word, vtype, count, first_bit, width, record_flag):
    return (name.encode().ljust(32, b"\0") + bytes(28) + i32(word) +
            words(vtype, count, first_bit, width, 0, record_flag) + i32(0))


def code_file(stages, status, labels):
    head = bytearray(2048)
    head[0:32] = b"TAV.....CODE....20" + VERSION.encode() + b".." + b"0256...."
    head[144:224] = b" " * 80
    out = bytearray(head)
    for k, s in enumerate(stages):
        at = len(out) + 1
        struct.pack_into("<i", out, 280 + 4 * k, at)
        h = bytearray(192)
        h[0:len(STAGE_NAMES[s.kind])] = STAGE_NAMES[s.kind]
        h[8:16] = b"20" + VERSION.encode() + b"\0\0"
        code_start = at + 192
        body = bytearray(s.code)
        f = s.f
        struct.pack_into("<i", h, 16, code_start)
        if s.letters:
            struct.pack_into("<i", h, 40, code_start + len(body))
            struct.pack_into("<h", h, 110, f["cards"])
            body += s.letters
        if s.variables:
            struct.pack_into("<i", h, 20, code_start + len(body))
            for v in s.variables:
                body += variable_record(*v)
            if s.kind == 1:
                struct.pack_into("<i", h, 44, code_start + len(body))
                for v in s.variables:
                    name, word, *rest = v
                    body += variable_record(name, word - f["temporaries"], *rest)
                struct.pack_into("<h", h, 112, len(s.variables))
        struct.pack_into("<i", h, 28, code_start + len(body) - 2)
        struct.pack_into("<i", h, 48, len(s.code) // 2 + 2)
        struct.pack_into("<i", h, 52, f["record_words"])
        struct.pack_into("<i", h, 88, f["longest"])
        struct.pack_into("<h", h, 100, f.get("severity", 0))
        struct.pack_into("<h", h, 102, len(s.variables))
        struct.pack_into("<h", h, 116, 19999)
        if s.kind == 1:
            struct.pack_into("<i", h, 64, f["record_words"] - f["temporaries"])
            struct.pack_into("<i", h, 68, f["length"])
            struct.pack_into("<i", h, 72, f["temporaries"])
            struct.pack_into("<h", h, 120, f.get("form", 1))
            struct.pack_into("<h", h, 122, f.get("serial", 0))
            struct.pack_into("<h", h, 124, len(f.get("card_columns", [])))
            for i, column in enumerate(f.get("serial_columns", [])):
                struct.pack_into("<h", h, 126 + 2 * i, column)
            for i, column in enumerate(f.get("card_columns", [])):
                struct.pack_into("<h", h, 178 + 2 * i, column)
        if s.kind == 2:
            struct.pack_into("<i", h, 80, 30720)
            struct.pack_into("<i", h, 84, f["intermediate"])
        out += h + body
    struct.pack_into("<h", out, 256, status)
    struct.pack_into("<h", out, 276, 4)
    struct.pack_into("<h", out, 278, len(stages))
    return bytes(out)


# The stages' code, instruction by instruction.
OPTIONS = words(OP_OPTIONS, 1, 0)
READ_PLACE = words(OP_NOP, *[0] * 10)


def read_record(length):
    return words(OP_READ_RECORD, 1, 0, 0, 1) + i32(length) + words(0, 0, 0, 0)


def read_cards():
    return words(OP_READ_CARD, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0)


def data_stage(read, temporaries=10000, variables=(), record_words=None, letters=b"", **fields):
    s = Stage(1, temporaries=temporaries, **fields)
    s.letters = letters
    s.code = read + OPTIONS + words(OP_WRITE_IDF, OP_END_STAGE)
    s.variables = list(variables)
    s.f["record_words"] = record_words if record_words is not None else temporaries
    s.f["longest"] = (len(read) + len(OPTIONS)) // 2  # what stands before FINISH
    return s


def tables_stage(intermediate):
    s = Stage(2, intermediate=intermediate, record_words=intermediate + 4)
    block = words(OP_BLOCK_START, 6, 0) + OPTIONS
    s.code = block + words(OP_BLOCK_END, OP_END_STAGE)
    s.f["longest"] = len(block) // 2 + 1  # the code block and its end
    return s


def plain_stage(kind, options):
    s = Stage(kind, record_words=0)
    s.code = (OPTIONS if options else b"") + words(OP_END_STAGE)
    s.f["longest"] = len(s.code) // 2 - 1
    return s


def expected(stages, order=None):
    labels = Labels()
    labels.standard_specials()
    labels.specials = labels.record(b"%D", words(100) + labels.specials_words)
    for s in stages:
        if s.kind == 1:
            labels.order = labels.record(b"%O", words(*(order or range(1, 13))))
    return code_file(stages, 0, labels), labels.file(0)


GOOD = [
    ("one DATA stage reads card records of 80 columns",
     "START DATA,\r\nFINISH DATA,\r\n",
     lambda: expected([data_stage(read_record(80), length=100)])),
    ("a serial number defines IOBS; card numbers give letters and the card reader",
     "START DATA,\r\n  SERIALNUMBER $1-5,\r\n  CARDNUMBERS 1,(2),<3> INCOLUMNS 79-80,\r\n"
     "FINISH DATA,\r\n",
     lambda: expected([data_stage(read_cards(), length=400, cards=3, serial=5,
                                  serial_columns=[1, 2, 3, 4, 5], card_columns=[79, 80],
                                  record_words=10004,
                                  letters=b"FOT ",
                                  variables=[("IOBS", 10001, 8, 0, 0, 64, 1)])])),
    ("a long comment after the last FINISH leaves the script complete",
     "START DATA,\r\nFINISH DATA,\r\n! ------------------ end of the script ------------------\r\n",
     lambda: expected([data_stage(read_record(80), length=100)])),
    ("NOREAD keeps the read place empty; the TABLES stage reads the DATA stage's record",
     "START DATA(NOREAD),\r\nCARDCHARACTERS 500 CHARACTERS,\r\nFINISH DATA,\r\n"
     "START TABLES,\r\nFINISH TABLES,\r\nSTART MANIP,\r\nFINISH MANIP,\r\n",
     lambda: expected([data_stage(READ_PLACE, length=500, form=2), tables_stage(0),
                       plain_stage(3, True)])),
    ("an identifier, a temporary area and the row order",
     "START DATA,\r\nSERIALIDENTIFIERIN 3,4,5,\r\nTEMPORARY /20/,\r\n"
     "ORDER XV0123456789,\r\nFINISH DATA,  ! the end\r\n",
     lambda: expected([data_stage(read_record(80), temporaries=20, length=100, serial=-3,
                                  serial_columns=[3, 4, 5], record_words=22,
                                  variables=[("IOBS", 21, 7, 3, 0, 32, 1)])],
                      order=[2, 1] + list(range(3, 13)))),
]


def run(folder, script, control=CONTROL, output=None, expect=(0,)):
    path = os.path.join(folder, "s.stp")
    with open(path, "w", newline="") as f:
        f.write(control + script)
    for name in ("kfile/s.icf", "kfile/s.ilf", "s Listing.txt", "s Log.txt"):
        try:
            os.remove(os.path.join(folder, name))
        except FileNotFoundError:
            pass
    windows = "Z:" + path.replace("/", "\\")
    done = programs.run([os.path.join(TOP, "tools", "wine-run"), PROGRAM, windows], expect=expect)
    status = done.returncode
    if output is not None:
        output.extend(done.stdout.decode("cp1252").replace(windows[:-6], "<dir>").splitlines())

    def read(name):
        try:
            with open(os.path.join(folder, name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None
    listing = read("s Listing.txt")
    lines = []
    if listing is not None:
        text = listing.decode("utf-8-sig").replace(windows, "<script>")
        lines = text.splitlines()
    return status, read("kfile/s.icf"), read("kfile/s.ilf"), lines


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


# Scripts and the listing lines after the script path, with the run status
# and, where it matters, the control stage.
LISTED = [
    ("an ORDER of eleven rows",
     "START DATA,\r\nORDER VX012345678,\r\nFINISH DATA,\r\n",
     2, ["START DATA,", "ORDER VX012345678,",
         ">>  Last few chars parsed were {STARTDATA,ORDERVX012345678,}",
         ">>F 384 Error in ORDER statement", "FINISH DATA,"]),
    ("a statement this build cannot compile", "START DATA,\r\nTCH,\r\nFINISH DATA,\r\n",
     2, ["START DATA,", "TCH,", ">>  Last few chars parsed were {STARTDATA,TCH,}",
         ">>F 347 Statement type not allowed in this stage", "FINISH DATA,"]),
    ("a table statement without its '='", "START DATA,\r\nTABULATE #T1,\r\nFINISH DATA,\r\n",
     2, ["START DATA,", "TABULATE #T1,", ">>  Last few chars parsed were {STARTDATA,TABULATE#T1,}",
         ">>F 482 Expected '=' not found", "FINISH DATA,"]),
    ("FINISH of another kind of stage", "START DATA,\r\nFINISH TABLES,\r\n", 2,
     ["START DATA,", "FINISH TABLES,", ">>  Last few chars parsed were {STARTDATA,FINISHT}",
      ">>F 439 Stage START/FINISH out of order",
      ">>  Last few chars parsed were {STARTDATA,FINISHT}",
      ">>F 344 Statement not terminated properly"]),
    ("an unknown statement and a second TEMPORARY",
     "START DATA,\r\nTEMPORARY /5/, TEMPORARY /6/,\r\nQUUX 1, FINISH DATA,\r\n", 2,
     ["START DATA,", "TEMPORARY /5/, TEMPORARY /6/,",
      ">>  Last few chars parsed were {STARTDATA,TEMPORARY/5/,TEMPORARY/}",
      ">>F 378 Statement already found", "QUUX 1, FINISH DATA,",
      ">>  Last few chars parsed were {STARTDATA,TEMPORARY/5/,TEMPORARY/6/,Q}",
      ">>F 343 Unrecognised statement"]),
    ("card numbers without a serial number", "START DATA,\r\nCARDNUMBER 1 INCOLUMN 80,\r\nFINISH DATA,\r\n",
     2, ["START DATA,", "CARDNUMBER 1 INCOLUMN 80,", "FINISH DATA,",
         ">>  Last few chars parsed were {STARTDATA,CARDNUMBER1INCOLUMN80,FINISHDATA,}",
         ">>A 389 Card number specified without serial number"]),
    ("text after a DECK stage", "START DECK,\r\nFINISH DECK,\r\nSTART DATA,\r\nFINISH DATA,\r\n", 2,
     ["START DECK,", "FINISH DECK,", ">>  Last few chars parsed were {STARTDECK,FINISHDECK,}",
      ">>F 390 Statement out of order"]),
    ("a cross-referenced listing numbers the script lines",
     "START DATA,\r\nSERIALNUMBER 1-5, ! where the serial stands\r\nFINISH DATA,\r\n", 0,
     ["          5   START DATA,", "          6   SERIALNUMBER 1-5, ! where the serial stands",
      "          7   FINISH DATA,", "Cross reference", "Name     T   Len   Address",
      "----     -   ---   -------"],
     "STARTCONTROL,\r\nC,XREF,\r\nFINISHCONTROL,\r\n"),
    # An array has one directory entry: the variables after it keep their
    # own lines and are all listed.
    ("a cross reference lists every variable after an array",
     "START DATA,\r\nARRAYTEMP I$ARR(3),\r\nDEFINE I$K = 1,\r\nDEFINE I$L = $K,\r\nFINISH DATA,\r\n",
     0,
     ["          5   START DATA,", "          6   ARRAYTEMP I$ARR(3),",
      "          7   DEFINE I$K = 1,", "          8   DEFINE I$L = $K,",
      "          9   FINISH DATA,", "Cross reference", "Name     T   Len   Address",
      "----     -   ---   -------", "     ARR I     0     0/  0      8",
      "       K I     0 10001/  0      8", "       L I     0 10003/  0      8"],
     "STARTCONTROL,\r\nC,XREF,\r\nFINISHCONTROL,\r\n"),
    # A stage keyword without its comma is not counted: the TABLES stage
    # after it is stage 1 and finds no DATA stage before it.
    ("a stage keyword without its comma",
     "START DATA\r\nSERIALNUMBER 1-4,\r\nFINISH DATA,\r\nSTART TABLES,\r\nFINISH TABLES,\r\n", 2,
     ["START DATA", "SERIALNUMBER 1-4,", ">>  Last few chars parsed were {STARTDATAS}",
      ">>F 344 Statement not terminated properly", "FINISH DATA,", "START TABLES,",
      "FINISH TABLES,",
      ">>  Last few chars parsed were {STARTDATASERIALNUMBER1-4,FINISHDATA,STARTTABLES,F}",
      ">>A 354 No Data Stage found on IDF"]),
    ("a script that ends without FINISH", "START DATA,\r\nSERIALNUMBER 1-4,", 2,
     ["START DATA,", "SERIALNUMBER 1-4,",
      ">>  Last few chars parsed were {STARTDATA,SERIALNUMBER1-4,}", ">>A 395 FINISH not found"]),
]


EARLIER_SCRIPT = "START DATA,\r\nSERIALNUMBER 1-5,\r\nFINISH DATA,\r\n"
TABLES_SCRIPT = "START TABLES,\r\nFINISH TABLES,\r\n"
IDF_CONTROL = "STARTCONTROL,\r\nC,IDF=OLD,\r\nFINISHCONTROL,\r\n"


def damage(offset, value, width="<h"):
    def change(data):
        struct.pack_into(width, data, offset, value)
    return change


# Damage done to the earlier run's files: (what, file, change).  Each must
# be refused with engine message 228 and the compile must fail.
DAMAGED = [
    ("a code file cut short", "icf", lambda data: data.__delitem__(slice(2300, None))),
    ("a code file of a failed compile", "icf", damage(256, 2)),
    ("a stage count past the limit", "icf", damage(278, 443)),
    ("a stage header outside the file", "icf", damage(280, 1 << 30, "<i")),
    ("a variable section running past the file's end", "icf", damage(2048 + 112, 3000)),
    ("a labels file whose last word lies past its end", "ilf", damage(260, 1 << 20, "<i")),
    ("a labels file without its tag", "ilf", damage(8, 0x4141)),
]


def earlier_runs(folder):
    """A TABLES stage that takes over the DATA stage of an earlier run
    (IDF=), whole and then with its files damaged."""
    failures = 0
    status, icf, ilf, _ = run(folder, EARLIER_SCRIPT)
    assert status == 0, "the earlier run did not compile"
    kfile = os.path.join(folder, "kfile")

    def put(name, data):
        with open(os.path.join(kfile, name), "wb") as f:
            f.write(data)

    originals = {"icf": icf, "ilf": ilf}
    put("OLD.icf", icf)
    put("OLD.ilf", ilf)
    status, icf, ilf, _ = run(folder, TABLES_SCRIPT, IDF_CONTROL)
    problems = []
    if status != 0:
        problems.append("status %d" % status)
    elif (struct.unpack_from("<hh", icf, 2048 + 100) != (0, 1) or
          struct.unpack_from("<i", icf, 2048 + 84)[0] != 4):
        problems.append("the TABLES stage did not take over the record of IOBS")
    report("a TABLES stage takes over an earlier run's DATA stage", problems)
    failures += bool(problems)
    # The same DATA stage in the oldest format: a 512-byte stage header and
    # variable records of format version 1.
    old = bytearray(originals["icf"][:2048])
    struct.pack_into("<hhhi", old, 272, 0, 0, 1, 0)
    struct.pack_into("<hi", old, 278, 1, 2049)
    struct.pack_into("<i", old, 268, 0)
    stage = bytearray(512)
    stage[8:14] = b"DATA.."
    stage[16:22] = b"2025.1"
    struct.pack_into("<i", stage, 284, 2049 + 512)
    struct.pack_into("<hh", stage, 288, 1, 4)
    record = bytearray(80)
    record[0:5] = b"IOBS\0"
    struct.pack_into("<hhhhhh", record, 62, 8, 0, 1, 0, 64, 0)
    put("OLD.icf", bytes(old + stage + record))
    put("OLD.ilf", originals["ilf"])
    status, icf, _, lines = run(folder, TABLES_SCRIPT, IDF_CONTROL)
    problems = []
    if status != 0:
        problems.append("status %d: %r" % (status, lines))
    else:
        at = struct.unpack_from("<i", icf, 2048 + 20)[0] - 1  # the stage's variable record
        if (struct.unpack_from("<hh", icf, 2048 + 100) != (0, 1) or
                struct.unpack_from("<i", icf, 2048 + 84)[0] != 4 or
                icf[at:at + 5] != b"IOBS\0" or
                struct.unpack_from("<ihhhh", icf, at + 60) != (1, 8, 0, 0, 64)):
            problems.append("the DATA stage of the old file was not taken over")
    report("an earlier run's DATA stage in the oldest format is converted", problems)
    failures += bool(problems)
    put("OLD.icf", originals["icf"])

    # The ITF= file's labels are copied and its tables looked for: the earlier
    # run defined none.
    output = []
    status, _, _, _ = run(folder, "START PRINT,\r\nFINISH PRINT,\r\n",
                          "STARTCONTROL,\r\nC,ITF=OLD,\r\nFINISHCONTROL,\r\n", output,
                          expect=(2,))
    problems = [] if status == 2 and ">>\tA 356 No tables found on ITF" in output else [
        "status %d:\n      %s" % (status, "\n      ".join(output))]
    report("an ITF= file without tables is refused", problems)
    failures += bool(problems)
    for what, which, change in DAMAGED:
        for kind, data in originals.items():
            copy = bytearray(data)
            if kind == which:
                change(copy)
            put("OLD." + kind, bytes(copy))
        output = []
        status, _, _, _ = run(folder, TABLES_SCRIPT, IDF_CONTROL, output, expect=(2,))
        problems = []
        if status != 2:
            problems.append("status %d" % status)
        wanted = [">>\t<dir>\\kfile\\OLD." + which, ">>\tF 228 Disk file error"]
        if not any(output[i:i + 2] == wanted for i in range(len(output))):
            problems.append("no message 228 for the file:\n      " + "\n      ".join(output))
        report("refused: " + what, problems)
        failures += bool(problems)
    return failures


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        for what, script, build in GOOD:
            status, icf, ilf, lines = run(folder, script)
            want_icf, want_ilf = build()
            problems = []
            if status != 0:
                problems.append("status %d, listing %r" % (status, lines))
            for name, got, want in (("code", icf, want_icf), ("labels", ilf, want_ilf)):
                if got != want:
                    at = first_difference(got or b"", want)
                    problems.append("%s file differs at offset %d (sizes %d, %d): %r against %r" % (
                        name, at, len(got or b""), len(want), (got or b"")[at:at + 16],
                        want[at:at + 16]))
            report(what, problems)
            failures += bool(problems)
        for what, script, want_status, want_lines, *control in LISTED:
            status, icf, _, lines = run(folder, script, *control, expect=(want_status,))
            problems = []
            if want_status != 0 and icf is not None and struct.unpack_from("<h", icf, 256)[0] <= 1:
                problems.append("the code file of a failed compile shows success")
            if status != want_status:
                problems.append("status %d, not %d" % (status, want_status))
            if lines[1:] != want_lines:
                problems.append("listing:\n  " + "\n  ".join(lines[1:]))
            report(what, problems)
            failures += bool(problems)
        failures += earlier_runs(folder)
        failures += tables_stage_figures(folder)
        failures += demonstration_script(folder)
    return 1 if failures else 0


def tables_stage_figures(folder):
    """A TABLES stage's header counts the intermediate record's variables
    apart from its own, and keeps the window its largest table needs."""
    script = ("START DATA,\r\nSERIALNUMBER $1-4,\r\nDEFINE S$A(100),\r\nDEFINE S$B(100),\r\n"
              "FINISH DATA,\r\nSTART TABLES,\r\nDEFINE I$L = 2,\r\nTABULATE #T1 = $A * $B,\r\n"
              "TABULATE #T2 = $A * $A,\r\nFINISH TABLES,\r\n")
    status, icf, _, lines = run(folder, script)
    problems = []
    if status != 0 or icf is None:
        problems.append("status %d: %r" % (status, lines))
    else:
        at = struct.unpack_from("<i", icf, 280 + 4)[0] - 1  # the TABLES stage's header
        window, variables = struct.unpack_from("<i", icf, at + 80)[0], struct.unpack_from(
            "<h", icf, at + 182)[0]
        space_end = struct.unpack_from("<i", icf, at + 36)[0]
        if variables != 3:
            problems.append("%d variables of the intermediate record, not 3" % variables)
        # #T1 alone takes more than the usual window of 30,720 bytes and
        # less than both tables together.
        if not 30720 < window < space_end:
            problems.append("a window of %d bytes for tables ending at %d" % (window, space_end))
    report("a TABLES stage's header holds its own figures", problems)
    failed = bool(problems)
    # Under INFO a stage's figures are logged with its header, before its
    # cross reference is listed.
    output = []
    status, _, _, _ = run(folder, script, "STARTCONTROL,\r\nC,XREF,INFO,\r\nFINISHCONTROL,\r\n",
                          output)
    steps = [line.split("\t")[-1] for line in output]
    problems = []
    for stage in range(2):
        try:
            header = steps.index("Part 3g", steps.index("Part 3g") + 1 if stage else 0)
            cross = steps.index("Part 3h", header)
            entries = steps.index("Entries %d" % 3, header) if stage == 0 else None
        except ValueError:
            problems.append("stage %d: no steps 3g and 3h with its entries: %r" % (stage + 1, steps))
            continue
        words = steps.index(next(s for s in steps[header:] if s.startswith("Words per record")),
                            header)
        if not header < words < cross or (entries is not None and not entries < cross):
            problems.append("stage %d: figures after the cross reference: %r" % (
                stage + 1, steps[header:cross + 2]))
    report("a stage's figures are logged before its cross reference", problems)
    return failed or bool(problems)


def demonstration_script(folder):
    """The demonstration job's script compiles without a message."""
    with open(os.path.join(TOP, "demo", "Demo.stp"), newline="") as f:
        script = f.read()
    # The whole run goes on to execute and print: it reads the job's data.
    shutil.copy(os.path.join(TOP, "demo", "Demo.asc"), folder)
    status, icf, _, lines = run(folder, script, control="")
    problems = []
    if status != 0 or icf is None:
        problems.append("status %d" % status)
    messages = [line for line in lines if line.startswith(">>")]
    if messages:
        problems.append("messages:\n  " + "\n  ".join(messages))
    report("the demonstration script", problems)
    return bool(problems)


def report(what, problems):
    print(("FAILED: " if problems else "passed: ") + what)
    for p in problems:
        print("    " + p)


if __name__ == "__main__":
    sys.exit(main())
