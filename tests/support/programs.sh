# Sourced by the shell checks that start the build's Windows programs.
# A program that ends otherwise than the check expects is shown whole: what
# it printed, the boxes it answered and the error output, where Wine says
# why a program could not start or was ended.  A program that never reached
# its own code leaves nothing else to go on.

# The last lines of a file, each line marked, or "nothing".
program_show_file() { # title, file
    if [ ! -s "$2" ]; then
        echo "  $1: nothing"
        return
    fi
    local lines
    lines="$(wc -l <"$2")"
    if [ "$lines" -gt 80 ]; then
        echo "  $1 (the last 80 of $lines lines):"
    else
        echo "  $1:"
    fi
    tail -n 80 "$2" | tr -d '\r' | sed 's/^/    | /'
}

# What a run printed, after a line that says what went wrong.
program_show() { # what happened, file of the output, file of the error output
    echo "--- $1"
    program_show_file "its output" "$2"
    if grep -q '^box: ' "$2" 2>/dev/null; then
        echo "  the boxes it answered:"
        grep '^box: ' "$2" | tr -d '\r' | sed 's/^/    | /'
    fi
    program_show_file "the error output (the program's and Wine's)" "$3"
    echo "---"
}

# Runs the command (tools/wine-run, a program and its arguments) with its
# output in OUT and its error output in OUT.err, and shows them when the
# status is not 0 or nothing was printed; the status is the command's (1
# when it printed nothing).
program_run() { # OUT, command...
    local out="$1" status=0
    shift
    "$@" >"$out" 2>"$out.err" || status=$?
    if [ "$status" -ne 0 ]; then
        program_show "${*:2} ended with status $status" "$out" "$out.err"
    elif [ ! -s "$out" ]; then
        program_show "${*:2} printed nothing" "$out" "$out.err"
        status=1
    fi
    return "$status"
}

# Runs a test program (tools/wine-run, the program and its gtest options)
# and fails unless it ends with status 0 having printed TEXT, as gtest's
# line of passed tests; on a failure it shows what the program printed.
program_expect() { # TEXT, command...
    local wanted="$1" kept status=0
    shift
    kept="$(mktemp -d)"
    "$@" >"$kept/out" 2>"$kept/err" || status=$?
    if [ "$status" -eq 0 ] && grep -qF -- "$wanted" "$kept/out"; then
        rm -rf "$kept"
        return 0
    fi
    program_show "${*:2} ended with status $status without \"$wanted\"" "$kept/out" "$kept/err"
    rm -rf "$kept"
    return 1
}
