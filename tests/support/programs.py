"""Starting the build's Windows programs from the Python checks.

Every program of the build prints something as it runs: the run program its
run log, a test program gtest's lines.  A run that ends with a status the
check did not expect, prints nothing or does not end in time is shown at
once on the check's output: the status, the last lines the program printed,
the boxes it answered, the run's log file and the error output.  The error
output is where the run program shows its phases and compile errors, and
where Wine says why a program could not start or was ended; a program that
never reached its own code leaves nothing else to go on."""

import os
import subprocess
import sys

# Lines of each output shown; the end of a run is where it went wrong.
SHOWN_LINES = 80

# What the Linux dynamic linker prints when one of its assertions fails.
LOADER_AT_EXIT = b"Inconsistency detected by ld.so"


def run(command, expect=(0,), timeout=None, env=None, input=None, log=None, wanted=None):
    """Runs command (tools/wine-run, the program and its arguments) and
    returns the finished process, its output and error output as bytes.
    expect lists the statuses the check expects (None: any); wanted is a
    text the output must hold, as gtest's line of passed tests.  log is the
    run's log file; without it, a script argument's "<name> Log.txt" beside
    the script.  A run that does not end within timeout is shown, then
    subprocess.TimeoutExpired is raised as subprocess.run raises it."""
    for attempt in range(2):
        try:
            done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=timeout, env=env, input=input)
        except subprocess.TimeoutExpired as error:
            show(command, "did not end within %s s" % timeout, error.stdout, error.stderr, log)
            raise
        # Now and then Wine's own loader fails an assertion of the Linux
        # dynamic linker as the process ends, after the program's work is
        # done, or Wine ends a process before it reaches the program's code,
        # which then prints nothing at all; the program is not at fault, so
        # such a run is made once more.
        if attempt > 0 or (expect is not None and done.returncode in expect) or \
                (LOADER_AT_EXIT not in done.stderr and (done.stdout or done.stderr)):
            break
        print("--- %s: Wine failed the process (status %d); run again" %
              (os.path.basename(str(command[1] if len(command) > 1 else command[0])),
               done.returncode))
    if expect is not None and done.returncode not in expect:
        show(command, "ended with status %d, not %s" % (
            done.returncode, " or ".join(str(status) for status in expect)),
            done.stdout, done.stderr, log)
    elif not done.stdout:
        show(command, "printed nothing (status %d)" % done.returncode, done.stdout,
             done.stderr, log)
    elif wanted is not None and wanted.encode("cp1252") not in done.stdout:
        show(command, "did not print %r (status %d)" % (wanted, done.returncode), done.stdout,
             done.stderr, log)
    return done


def log_file(command):
    """The log file of the run of a script named on the command line: the
    run program writes "<name> Log.txt" beside "<name>.stp"."""
    for argument in reversed(command[1:]):
        argument = str(argument)
        if argument.lower().endswith(".stp"):
            path = argument[2:].replace("\\", "/") if argument[1:2] == ":" else argument
            return path[:-4] + " Log.txt"
    return None


def text_lines(data, encoding):
    if isinstance(data, bytes):
        data = data.decode(encoding, "replace")
    return (data or "").replace("\r", "").splitlines()


def show_lines(title, lines):
    if not lines:
        print("  %s: nothing" % title)
        return
    shown = lines[-SHOWN_LINES:]
    more = " (the last %d of %d lines)" % (len(shown), len(lines)) if len(lines) > len(shown) else ""
    print("  %s%s:" % (title, more))
    for line in shown:
        print("    | " + line)


def show(command, what, output, errors, log=None):
    """Prints what a run printed, for a run that ended otherwise than the
    check expected."""
    names = [os.path.basename(str(part)) for part in command[1:2]] + [str(part)
                                                                      for part in command[2:]]
    print("--- %s %s" % (" ".join(names), what))
    lines = text_lines(output, "cp1252")
    show_lines("its output", lines)
    boxes = [line for line in lines if line.startswith("box: ")]
    if boxes:
        show_lines("the boxes it answered", boxes)
    path = log if log is not None else log_file(command)
    if path is not None and os.path.exists(path):
        with open(path, "rb") as f:
            show_lines("its log file " + os.path.basename(path),
                       text_lines(f.read().lstrip(b"\xef\xbb\xbf"), "utf-8"))
    show_lines("the error output (the program's and Wine's)", text_lines(errors, "utf-8"))
    print("---")
    sys.stdout.flush()
