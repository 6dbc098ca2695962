#!/usr/bin/env bash
# Whole runs through the headless run program: its exit code (the run
# status), its standard output (time stamps masked) and its answers to
# boxes; the rows of a C(A) list file as Python's csv reads them.
set -euo pipefail
program="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../../.." && pwd)"
source "$top/tests/support/programs.sh"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
windir="Z:$(echo "$dir" | tr / '\\')"
failures=0

# Every run leaves its output in out.raw and its error output in err.raw,
# which a failed comparison shows.
run() { # script [arguments...]: prints the masked output, then "exit N"
    local script="$1"; shift
    local status=0
    "$top/tools/wine-run" "$program" "$@" "$windir\\$script" >"$dir/out.raw" 2>"$dir/err.raw" || status=$?
    tr -d '\r' <"$dir/out.raw" | sed -e "s|$(printf '%s' "$windir" | sed 's/\\/\\\\/g')|<dir>|g" \
        -e 's/^=\t----- .*/=\t<stamp>/' -e 's/^=\t[0-9.]* seconds processing$/=\t<seconds>/'
    echo "exit $status"
}

expect() { # name, expected text on standard input, actual in $actual
    local expected
    expected="$(cat)"
    if [ "$expected" != "$actual" ]; then
        echo "FAILED: $1"
        diff <(echo "$expected") <(echo "$actual") || true
        program_show "the last run" "$dir/out.raw" "$dir/err.raw"
        failures=$((failures + 1))
    else
        echo "passed: $1"
    fi
}

# A pre-process-only run completes.
printf 'STARTCONTROL,\r\n* Title\r\nPPONLY,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n' >"$dir/pp.stp"
actual="$(run pp.stp)"
expect "pre-process-only run" <<'TEXT'
 	RCP PPONLY is deprecated. Please use Brisel [VQ] [Preprocessor run] instead
	(background run)
 	
=	<stamp>
=	Running in background mode
=	TAVIR VQ 64 version 25.1h startup
=	<dir>\pp.stp
 	RCP PPONLY is deprecated. Please use Brisel [VQ] [Preprocessor run] instead
 	C
 	PPONLY
=	TAVIR VQ 64 version 25.1h startup completed
 	
=	<stamp>
=	TAVIR VQ 64 version 25.1h compilation phase startup
=	Pre-process only startup
=	Pre-process finished
=	TAVIR VQ 64 version 25.1h compilation phase completed
=	<seconds>
=	VQ run completed
 	
=	<stamp>
exit 0
TEXT

# A box is printed and answered: the default answer, then one given.
printf 'STARTCONTROL,\r\nC,CSVDATA,BINARYDATA,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n' >"$dir/both.stp"
actual="$(run both.stp | grep -E '^(box|exit)')"
expect "a box answered by default" <<'TEXT'
box: You cannot use both CSVDATA and BINARYDATA RCPs [type 0x30] reply: 1
exit 1
TEXT
actual="$(run both.stp -r 2 | grep -E '^(box|exit)')"
expect "a box answered from the command line" <<'TEXT'
box: You cannot use both CSVDATA and BINARYDATA RCPs [type 0x30] reply: 2
exit 1
TEXT

# The execution phase stops before its first stage (its report is not in
# this build): exit code 3.
mkdir -p "$dir/kfile"
echo code >"$dir/kfile/list.icf"
printf '0001 1\r\n' >"$dir/one.asc"
printf '0002 1\r\n' >"$dir/two, three.asc"
printf '0003 1\r\n' >"$dir/four.asc"
printf 'DATAFILE,weight\r\none.asc,1\r\n"two, three.asc",2\r\n  four.asc ,3\r\n,4\r\n' >"$dir/LIST.CSV"
printf 'STARTCONTROL,\r\nE,C(A)=<LIST.CSV>,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n' >"$dir/list.stp"
output="$(run list.stp)"
actual="$(echo "$output" | tail -1)"
expect "execution stops" <<<"exit 3"

# The list rows echoed are the first fields of the data rows as Python's
# csv reads them (blanks around a field dropped), empty ones left out.
actual="$(echo "$output" | grep -E '^ 	C\(A\)' )"
expect "list data rows" < <(python3 - "$dir/LIST.CSV" <<'PYTHON'
import csv, sys
with open(sys.argv[1], newline="") as f:
    rows = list(csv.reader(f, skipinitialspace=True))
print(" \tC(A)<listdata>=LIST.CSV")
start = 1 if rows and rows[0][0].upper() == "DATAFILE" else 0
for row in rows[start:]:
    if row and row[0].strip():
        print(" \tC(A)=" + row[0].strip())
PYTHON
)

# A pre-process-only run reading a table with the SQLite driver chosen: the
# rows as Python's sqlite3 reads them, and the file's bytes unchanged.
python3 - "$dir/Panel.mdb" <<'PYTHON'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute('CREATE TABLE "People" ("Id" INTEGER, "City" TEXT)')
db.executemany('INSERT INTO "People" VALUES (?, ?)', [(1, "Leeds"), (2, None), (3, "York")])
db.commit()
PYTHON
before="$(md5sum <"$dir/Panel.mdb")"
printf 'STARTCONTROL,\r\nPPONLY,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n[*DBOPEN P=Panel.mdb][*DBLOOP T=P;People][T.Id]:[T.City]\r\n[*DBEND T]' >"$dir/db.stp"
run db.stp -d SQLite3 >/dev/null
actual="$(tr -d '\r' <"$dir/db Output.txt" | sed '1,/^STARTDATA,$/d')"
expect "table rows through the SQLite driver" < <(python3 - "$dir/Panel.mdb" <<'PYTHON'
import sqlite3, sys
db = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)
for id_, city in db.execute('SELECT "Id", "City" FROM "People"'):
    print(f"{id_}:{city or ''}")
PYTHON
)
actual="$(md5sum <"$dir/Panel.mdb")"
expect "database file unchanged" <<<"$before"
actual="$(run db.stp -d Other | tail -1)"
expect "an unknown driver is refused" <<<"exit 100"

# Commands opened inside one another without end are refused with the
# limit's error, not read until the stack overflows: 700 "[" in the text,
# and 700 as the operand of an arithmetic value.
deep="$(printf '%*s' 700 '' | tr ' ' '[')"
printf 'STARTCONTROL,\r\nPPONLY,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n%s\r\n' "$deep" >"$dir/deep.stp"
printf 'STARTCONTROL,\r\nPPONLY,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n[*SET A=%s\r\n' "$deep" >"$dir/deepset.stp"
for script in deep.stp deepset.stp; do
    actual="$(run "$script" | grep -E '^(>>.(TAVIR|VQPP|VQ run)|exit)')"
    expect "nested commands bounded: $script" <<'TEXT'
>>	TAVIR VQ 64 25.1 Error number 0121
>>	VQPPMAXCMDLEVEL
>>	VQ run failed and aborted
exit 2
TEXT
done

# A script that is not there: the startup step fails.
actual="$(run missing.stp | tail -5)"
expect "missing script" <<'TEXT'
>>	TAVIR VQ 64 25.1 File error number 0112
>>	VQ run failed and aborted
 	
=	<stamp>
exit 1
TEXT

# A faulty command line: the usage text on the error output, exit 100.
status=0
"$top/tools/wine-run" "$program" -q >"$dir/out.raw" 2>"$dir/err.raw" || status=$?
actual="$(echo "exit $status"; head -2 "$dir/err.raw" | tr -d '\r'; grep -c . "$dir/out.raw" || true)"
expect "usage text on a faulty command line" <<'TEXT'
exit 100
usage: Tavir64Run [-r reply]... [-c control text] [-d SQLite3] [-s separator]
                  [-x export]... script
0
TEXT

# A run shows its phases on the error output as they start (this one has
# no data to read).
printf 'STARTCONTROL,\r\n* Phases\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n' >"$dir/phases.stp"
"$top/tools/wine-run" "$program" "$windir\\phases.stp" >"$dir/out.raw" 2>"$dir/err.raw" || true
actual="$(tr -d '\r' <"$dir/err.raw" | sed -e 's/^\[ *[0-9.]* s\] //')"
expect "phases on the error output" <<'TEXT'
Startup
Control
Failed
TEXT

# A script that does not compile: each error with its line on the error
# output (the run log names only the message), then the listing's name;
# exit code 2.
printf '00001\r\n' >"$dir/bad.asc"
printf 'STARTCONTROL,\r\nC(A)=bad.asc,\r\nFINISHCONTROL,\r\nSTART DATA,\r\nSERIALNUMBER IN COLUMNS 1-5,\r\nDEFINE I $A = $NOSUCH + 1,\r\nDEFINE I $B = $A + 1,\r\nDEFINE I $C = $ALSO + 1,\r\n' >"$dir/bad.stp"
status=0
"$top/tools/wine-run" "$program" "$windir\\bad.stp" >"$dir/out.raw" 2>"$dir/err.raw" || status=$?
actual="$(echo "exit $status"; tr -d '\r' <"$dir/err.raw" | grep -v '^\[' |
    sed -e "s|$(printf '%s' "$windir" | sed 's/\\/\\\\/g')|<dir>|g")"
expect "compile errors with their lines on the error output" <<'TEXT'
exit 2
Error at line 6 in <dir>\bad.stp: F 302 Variable referenced before definition
Error at line 8 in <dir>\bad.stp: F 302 Variable referenced before definition
Error at line 8 in <dir>\bad.stp: A 395 FINISH not found
The compile listing is <dir>\bad Listing.txt
TEXT

# The program loads the window system only when a run first calls into it;
# a dialog a run shows is still cancelled, and the run goes on.
printf 'STARTCONTROL,\r\nPPONLY,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n[*SET N=12][*ASK N][@N]\r\n' >"$dir/ask.stp"
actual="$(run ask.stp | grep -e '^box' -e '^exit')"
expect "a question dialog in a run is cancelled" <<'TEXT'
box: VQASKPPBOX cancelled
exit 0
TEXT

[ "$failures" -eq 0 ] || exit 1
echo "headless runs passed"
