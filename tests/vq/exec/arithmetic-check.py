#!/usr/bin/python3
"""Random expressions over the reals A and B and the integer K, compiled by
the compiler and run by the interpreter (the RandomArithmetic test of the
program given), judged against this script's own evaluation of the run's
rules: operators applied from left to right as their right operand comes
(parentheses aside), a missing operand making the result missing, 0 divided
by anything 0, division by 0 missing, results that are not finite missing.

    arithmetic-check.py <vq_exec_tests.exe> [seed]
"""
import math
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, "..", "..", "..", "tools", "wine-run")
CASES = int(os.environ.get("TAVIR_ARITH_COUNT", "600"))
MISSING = None


def number(rng):
    return rng.choice(["0", "1", "2", "3", "7", "10", "0.5", "2.5", "1.25", "100", "0.1"])


def expression(rng, depth=0):
    terms = [term(rng, depth) for _ in range(rng.randint(1, 4 if depth == 0 else 3))]
    text = terms[0]
    for t in terms[1:]:
        text += rng.choice(["+", "-", "*", "/"]) + t
    return text


def term(rng, depth):
    kind = rng.random()
    if depth < 3 and kind < 0.15:
        return "(" + expression(rng, depth + 1) + ")"
    if depth < 3 and kind < 0.25:
        name = rng.choice(["SQRT", "TRUN", "ROUND", "MAX", "MIN"])
        if name in ("MAX", "MIN"):
            return "%%%s(%s,%s)" % (name, expression(rng, depth + 1), expression(rng, depth + 1))
        return "%%%s(%s)" % (name, expression(rng, depth + 1))
    if kind < 0.6:
        return rng.choice(["$A", "$B", "$K"])
    if kind < 0.63:
        return "U"
    return number(rng)


def value(rng, integer):
    r = rng.random()
    if r < 0.12:
        return MISSING
    if r < 0.25:
        return 0
    if integer:
        return rng.randint(-50, 50)
    return rng.choice([rng.uniform(-100, 100), float(rng.randint(-9, 9)), rng.uniform(-1, 1)])


class Evaluator:
    """The run's arithmetic, read from its rules, on Python floats."""

    def __init__(self, text, env):
        self.text, self.at, self.env = text, 0, env

    def peek(self):
        return self.text[self.at] if self.at < len(self.text) else ""

    def take(self, s):
        assert self.text.startswith(s, self.at), (self.text, self.at, s)
        self.at += len(s)

    def expr(self):
        a = self.operand()
        while self.peek() in ("+", "-", "*", "/"):
            op = self.peek()
            self.take(op)
            a = binary(op, a, self.operand())
        return a

    def operand(self):
        c = self.peek()
        if c == "(":
            self.take("(")
            v = self.expr()
            self.take(")")
            return v
        if c == "$":
            name = self.text[self.at + 1]
            self.at += 2
            return self.env[name]
        if c == "%":
            end = self.text.index("(", self.at)
            name = self.text[self.at + 1:end]
            self.at = end + 1
            a = self.expr()
            if name in ("MAX", "MIN"):
                self.take(",")
                b = self.expr()
                self.take(")")
                if b is None:
                    return a
                if a is None:
                    return b
                return max(a, b) if name == "MAX" else min(a, b)
            self.take(")")
            return function(name, a)
        if c == "U":
            self.take("U")
            return MISSING
        end = self.at
        while end < len(self.text) and (self.text[end].isdigit() or self.text[end] == "."):
            end += 1
        v = float(self.text[self.at:end])
        self.at = end
        return v


def finite(v):
    return v if v is None or math.isfinite(v) else None


def binary(op, a, b):
    if a is None or b is None:
        return None
    if op == "+":
        return finite(a + b)
    if op == "-":
        return finite(a - b)
    if op == "*":
        return finite(a * b)
    if a == 0:
        return 0.0
    if b == 0:
        return None
    return finite(a / b)


def function(name, x):
    if x is None:
        return None
    if name == "SQRT":
        return math.sqrt(x) if x > 0 else 0.0 if x == 0 else None
    if name == "TRUN":
        return float(math.trunc(x))
    # ROUND: halves away from 0
    return -math.floor(-x + 0.5) if x < 0 else math.floor(x + 0.5)


def show(v):
    return "U" if v is None else repr(float(v))


def main():
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 2026
    rng = random.Random(seed)
    cases = []
    for _ in range(CASES):
        env = {"A": value(rng, False), "B": value(rng, False), "K": value(rng, True)}
        cases.append((expression(rng), env))
    with tempfile.TemporaryDirectory() as folder:
        cases_path = os.path.join(folder, "cases.txt")
        results_path = os.path.join(folder, "results.txt")
        with open(cases_path, "w", newline="\n") as f:
            for text, env in cases:
                k = "U" if env["K"] is None else str(env["K"])
                f.write("%s\t%s\t%s\t%s\n" % (text, show(env["A"]), show(env["B"]), k))
        windows = lambda p: "Z:" + p.replace("/", "\\")
        env = dict(os.environ, TAVIR_ARITH_CASES=windows(cases_path),
                   TAVIR_ARITH_RESULTS=windows(results_path))
        run = subprocess.run([WINE_RUN, sys.argv[1], "--gtest_filter=RandomArithmetic.*"],
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             timeout=300)
        output = run.stdout.decode("utf-8", "replace")
        if "[  PASSED  ] 1 test" not in output:
            print(output)
            print("FAILED: the test program did not run the cases")
            return 1
        with open(results_path) as f:
            results = [line.rstrip("\n") for line in f]
    if len(results) != len(cases):
        print("FAILED: %d results for %d cases" % (len(results), len(cases)))
        return 1
    failures = 0
    missing = divisions = 0
    for (text, env), got in zip(cases, results):
        if env["K"] is not None:
            env = dict(env, K=float(env["K"]))
        want = Evaluator(text, env).expr()
        missing += want is None
        divisions += "/" in text
        if got == "U" and want is None:
            continue
        if got not in ("U", "faulty code") and not got.startswith("fault") and want is not None:
            g = float(got)
            if g == want or abs(g - want) <= 1e-12 * max(1.0, abs(want)):
                continue
        failures += 1
        if failures <= 20:
            print("FAILED: %s with A=%s B=%s K=%s: run %s, expected %s"
                  % (text, show(env["A"]), show(env["B"]), env["K"], got, show(want)))
    print("%d cases (seed %d, %d missing results, %d with a division): %d differ"
          % (len(cases), seed, missing, divisions, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
