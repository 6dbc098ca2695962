#!/usr/bin/env bash
# Outside readers of the table files a print run writes: Python's csv module
# and pandas read Tables.csv (UTF-8 with "," and UTF-16 with tab), xmllint
# finds Tables.xml well-formed and valid against the XtabML 1.1 DTD, and a
# Python XML reader pairs the data rows and values with the edges and finds
# the Tables.csv figures.
# Usage: table-files-check.sh <vq_print_tests.exe>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# The DTD is kept in the shared folder beside the checkout.
dtd=""
dir="$here"
for _ in 1 2 3 4 5 6; do
    dir="$(dirname "$dir")"
    if [ -f "$dir/shared/schemas/xtabml/xtabml_v11-check.dtd" ]; then
        dtd="$dir/shared/schemas/xtabml/xtabml_v11-check.dtd"
        break
    fi
done
[ -n "$dtd" ] || { echo "no XtabML DTD beside the checkout"; exit 77; }
source "$here/../../support/programs.sh"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
folder="Z:$(echo "$out" | tr '/' '\\')"
program_expect "[  PASSED  ] 1 test" env TAVIR_TABLE_FILES_FOLDER="$folder" \
    "$here/../../../tools/wine-run" "$1" --gtest_filter=TableFilesTest.MixedLabelsWriteEveryTableFile
program_expect "[  PASSED  ] 2 tests" env TAVIR_TABLE_FILES_FOLDER="$folder" \
    "$here/../../../tools/wine-run" "$1" --gtest_filter="Markers/StatisticsTableFilesTest.*"
for form in utf8 utf16 headings statistics statistics-default-shg; do
    xml="$out/$form Tables.xml"
    xmllint --noout --nonet "$xml"
    sed '1s/standalone="yes"/standalone="no"/' "$xml" \
        | xmllint --noout --nonet --dtdvalid "$dtd" -
done
/usr/bin/python3 "$here/table-files-check.py" "$out"
