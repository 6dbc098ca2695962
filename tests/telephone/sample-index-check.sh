#!/usr/bin/env bash
# Sample index files of versions 2 and 3 built with Python's struct module
# from the byte layout; the program makes two calls on each, and afterwards
# only the called samples' four status bytes, and the eight position bytes
# of the sample whose record moved, may differ.
# Usage: sample-index-check.sh <telephone_tests.exe>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
python3 - "$out" <<'PY'
import struct, sys
folder = sys.argv[1]
samples = [  # serial, first, last, status, codes, keys
    (101, 0, 99, (0, 0, 0, 0), (1, 2, 0, 0), (15550101, 0, 0)),
    (102, 100, 199, (0, 2, 3, 4), (2, 1, 0, 0), (15550102, 15559999, 0)),
    (103, 200, 299, (0, 5, 9, 8), (1, 1, 0, 0), (15550103, 0, 0)),
    (104, 300, 399, (1, 1, 1, 0), (2, 2, 0, 0), (0, 0, 15550104)),
]
def build(version):
    n = len(samples)
    if version == 3:
        head = struct.pack("<9i", 160, 3, n, 8, 4, 40, 1, 1, 0) + b"AGE".ljust(31, b"\0") + bytes(3 * 31)
        assert len(head) == 160
    else:
        head = struct.pack("<7i", 152, 2, n, 8, 4, 24, 1) + b"AGE".ljust(31, b"\0") + bytes(3 * 31)
        assert len(head) == 152
    data = head
    data += b"".join(struct.pack("<2i", s[1], s[2]) for s in samples)
    data += b"".join(struct.pack("<4B", *s[3]) for s in samples)
    for s in samples:
        if version == 3:
            data += struct.pack("<q4h3q", s[0], *s[4], *s[5])
        else:
            data += struct.pack("<qq4h", s[0], s[5][0], *s[4])
    return data
for version in (2, 3):
    with open(f"{folder}/v{version}.ksp", "wb") as f:
        f.write(build(version))
    with open(f"{folder}/v{version}.orig", "wb") as f:
        f.write(build(version))
PY
source "$here/../support/programs.sh"
program_expect "[  PASSED  ] 1 test" env TAVIR_SAMPLE_FOLDER="Z:$(echo "$out" | tr '/' '\\')" \
    "$here/../../tools/wine-run" "$1" --gtest_filter=SampleTest.CallsOnOutsideFiles
python3 - "$out" <<'PY'
import struct, sys
folder = sys.argv[1]
for version, head in ((2, 152), (3, 160)):
    before = open(f"{folder}/v{version}.orig", "rb").read()
    after = open(f"{folder}/v{version}.ksp", "rb").read()
    if len(before) != len(after):
        sys.exit(f"v{version}: the file's size changed")
    n = 4
    changed = {i for i in range(len(after)) if before[i] != after[i]}
    status = lambda i: head + 8 * n + 4 * i
    allowed = set(range(status(2), status(2) + 4)) | set(range(status(0), status(0) + 4)) \
        | set(range(head + 8 * 2, head + 8 * 2 + 8))
    if not changed <= allowed:
        sys.exit(f"v{version}: bytes {sorted(changed - allowed)} changed outside the called samples")
    # Sample 103: failure with result 7: state 2, tries 6, last 7, previous 9.
    if struct.unpack_from("<4B", after, status(2)) != (2, 6, 7, 9):
        sys.exit(f"v{version}: status of 103 is {struct.unpack_from('<4B', after, status(2))}")
    if struct.unpack_from("<2i", after, head + 16) != (5000, 5099):
        sys.exit(f"v{version}: position of 103 is {struct.unpack_from('<2i', after, head + 16)}")
    # Sample 101: interview: state 1, tries 1, last 1, previous 0.
    if struct.unpack_from("<4B", after, status(0)) != (1, 1, 1, 0):
        sys.exit(f"v{version}: status of 101 is {struct.unpack_from('<4B', after, status(0))}")
    print(f"v{version}: only the called samples' bytes changed:", sorted(changed))
PY
