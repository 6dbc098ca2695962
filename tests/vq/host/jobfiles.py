"""Builders of a small job's run files for the export checks: the step
file, the compiled code file (ICF) with its variable records, the labels
file (ILF) and the intermediate data file (IDF), from known values.

A variable is a tuple that starts (name, type, count, word position,
first bit, bits); a check may carry more of its own after these."""

import os
import struct
import sys

sys.dont_write_bytecode = True  # nothing left behind in the checkout
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../support"))
import programs  # noqa: E402

HEADER_BYTES = 2048
STAGE_BYTES = 192
# The run's description record in the labels file.
DESCRIPTION = b"%D" + struct.pack("<h", 100) + bytes(200)


def write_step_file(folder, unicode=False):
    os.makedirs(os.path.join(folder, "kfile"), exist_ok=True)
    with open(os.path.join(folder, "Job.stp"), "wb") as f:
        f.write(b"STARTCONTROL,\r\n" + (b"UNITEXT,\r\n" if unicode else b"") +
                b"X,\r\nFINISHCONTROL,\r\n")


def write_run_file(folder, extension, data):
    with open(os.path.join(folder, "kfile", "Job." + extension), "wb") as f:
        f.write(data)


def text_record(kind, text, encoding):
    raw = text.encode(encoding)
    return b"%d*" % kind + struct.pack("<h", len(raw)) + raw + (b" " if len(raw) % 2 else b"")


def labels_header(title=None):
    """The labels file's header; the description record follows it at 2049."""
    ilf = bytearray(b"TAV.....LABELS..".ljust(HEADER_BYTES, b"\0"))
    if title is not None:
        ilf[144:224] = title.ljust(80)
    struct.pack_into("<i", ilf, 276, HEADER_BYTES + 1)
    return ilf


def variable_record(variable, title_at=0, responses_at=0, levels=0):
    name, vtype, count, position, first, bits = variable[:6]
    var = bytearray(80)
    var[0:len(name)] = name.encode()
    if title_at:
        struct.pack_into("<i", var, 40, title_at)
    if responses_at:
        struct.pack_into("<i", var, 32, responses_at)
    struct.pack_into("<ihhhhH", var, 60, position, vtype, count, first, bits, levels)
    return bytes(var)


def code_file(variable_records, threshold=None):
    """The compiled code file: header, the data stage and its variables."""
    icf = bytearray(HEADER_BYTES)
    icf[0:16] = b"TAV.....CODE...."
    if threshold is not None:
        struct.pack_into("<i", icf, 264, threshold)  # the minimum-show threshold
    struct.pack_into("<i", icf, 280, HEADER_BYTES + 1)
    stage = bytearray(STAGE_BYTES)
    stage[0:4] = b"DATA"
    struct.pack_into("<i", stage, 44, HEADER_BYTES + 1 + STAGE_BYTES)
    struct.pack_into("<h", stage, 112, len(variable_records))
    return icf + stage + b"".join(variable_records)


def record_words(variables, values, record_words_count):
    """The words of one data record holding values (by variable name)."""
    words = [0] * (record_words_count + 1)  # 1-based

    def set_bits(position, first, bits, value):
        for k in range(bits):
            bit = first + k
            if value >> (bits - 1 - k) & 1:
                words[position + bit // 16] |= 0x8000 >> (bit % 16)

    for name, vtype, count, position, first, bits, *_ in variables:
        v = values[name]
        if vtype == 1:
            set_bits(position, first, bits, v)
        elif vtype == 2:
            for code in v:
                bit = first + code - 1
                words[position + bit // 16] |= 0x8000 >> (bit % 16)
        elif vtype in (3, 4, 8):
            raw = struct.pack({3: "<d", 4: "<i", 8: "<q"}[vtype], v)
            for i in range(len(raw) // 2):
                words[position + i] = struct.unpack_from("<H", raw, 2 * i)[0]
        elif vtype == 7:
            raw = v.encode("cp1252").ljust(2 * ((count + 2) // 2), b"\0")
            for i in range(len(raw) // 2):
                words[position + i] = struct.unpack_from("<H", raw, 2 * i)[0]
    return words[1:]


def data_file(variable_count, record_words_count, stored_records, version=4):
    """The intermediate data file; each stored record is its list of
    compressed words (control words and literals)."""
    header = bytearray(200)
    header[0:40] = b"TTAAVV........IIDDFF..SSEERRIIEESS..AA.."
    struct.pack_into("<hhhh", header, 100, 1, variable_count, 0, version)
    struct.pack_into("<iiii", header, 108, 0, len(stored_records), 0, record_words_count)
    body = bytearray()
    for stored in stored_records:
        body += struct.pack("<i", len(stored)) + struct.pack("<%dH" % len(stored), *stored)
    return header + body


def run_program(command, expect=(0,)):
    """Runs a Windows program of the build under Wine: its finished process.
    A run that ends otherwise than expected is shown by the programs helper."""
    return programs.run(command, expect=expect)


def run(wine_run, program, folder, *arguments, expect=(0,)):
    """Runs the headless run program on the folder's step file: its exit
    status and its output.  expect lists the statuses the check expects."""
    windows = "Z:" + folder.replace("/", "\\")
    result = run_program([wine_run, program, *arguments, windows + "\\Job.stp"], expect)
    return result.returncode, result.stdout.decode("cp1252", "replace").replace("\r", "")
