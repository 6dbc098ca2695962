#!/usr/bin/python3
"""Random expressions and conditions over the reals A and B and the integer
K, compiled by the compiler and run by the interpreter (the RandomArithmetic
test of the program given), judged against this script's own evaluation of
the run's rules: operators applied from left to right as their right operand
comes (parentheses aside), a missing operand making the result missing, 0
divided by anything 0, division by 0 missing, results that are not finite
missing; in conditions N negates the term after it, a missing value is the
lowest of all, and a condition's branch is taken when it does not hold.
Block IF chains (IF, ELSEIF, ELSE, ENDIF, nested, over conditions of every
kind) set the real R in the part whose condition first holds.

    arithmetic-check.py <vq_exec_tests.exe> [seed]
"""
import math
import os
import random
import sys
import tempfile
sys.dont_write_bytecode = True  # nothing left behind in the checkout
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../support"))
import programs  # noqa: E402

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


LOWEST = -1.7976931348623157e308  # the missing real, below every value


def real_of(v):
    return LOWEST if v is None else float(v)


def condition(rng, env, depth=0):
    """A condition's text and its truth.  N stands only at the start of a
    term, before its parentheses: a group's first term is not negated."""
    text, truth = condition_term(rng, env, depth, depth == 0)
    for _ in range(rng.randint(0, 3 if depth == 0 else 2)):
        op = rng.choice(["+", ".", "*", "="])
        t, b = condition_term(rng, env, depth, True)
        text += op + t
        truth = {"+": truth or b, ".": truth and b, "*": truth != b, "=": truth == b}[op]
    return text, truth


def condition_term(rng, env, depth, may_negate):
    negated = may_negate and rng.random() < 0.2
    if depth < 2 and rng.random() < 0.2:
        text, truth = condition(rng, env, depth + 1)
        text, truth = "(" + text + ")", truth
    else:
        text, truth = test(rng, env)
    if negated:
        return "N" + text, not truth
    return text, truth


def test(rng, env):
    a, b = real_of(env["A"]), real_of(env["B"])
    k = env["K"]
    kind = rng.randint(0, 9)
    small = lambda: rng.choice([0, 1, 2, 3, 7, 10])
    if kind == 0:
        x = rng.choice([0, 1, 2, 2.5, 7, 10])
        return "($A/%s)" % x, a == x
    if kind == 1:
        x, y = sorted([rng.choice([0, 1, 2.5, 7, 10, 50]) for _ in range(2)])
        return "($A/%s..%s)" % (x, y), x <= a <= y
    if kind == 2:
        x = rng.choice([0, 1, 2.5, 7])
        if rng.random() < 0.5:
            return "($B/>%s)" % x, b > x
        return "($B/<%s)" % x, b < x
    if kind == 3:
        return "$A/B", a == 0
    ki = -2**63 if k is None else k
    if kind == 4:
        n = rng.choice([-3, 0, 1, 2, 5, 40])
        return "$K/%d" % n, ki == n
    if kind == 5:
        n, m = sorted([rng.choice([-5, 0, 1, 3, 10, 200, 40000]) for _ in range(2)])
        return "$K/%d..%d" % (n, m), n <= ki <= m
    if kind == 6:
        n = small()
        if rng.random() < 0.5:
            return "$K/<%d" % n, ki < n
        return "$K/>%d" % n, ki > n
    # Comparisons: .EQ. .GT. .LT. and their negations.
    word = rng.choice(["EQ", "GT", "LT", "NE", "LE", "GE"])
    compare = {"EQ": lambda p, q: p == q, "GT": lambda p, q: p > q, "LT": lambda p, q: p < q,
               "NE": lambda p, q: p != q, "LE": lambda p, q: p <= q, "GE": lambda p, q: p >= q}
    if kind == 7:
        return "($A.%s.$B)" % word, compare[word](a, b)
    if kind == 8:
        kr = LOWEST if k is None else float(k)
        return "($A.%s.$K)" % word, compare[word](a, kr)
    n = small()
    return "($K.%s.%d)" % (word, n), compare[word](ki, n)


def chain(rng, env, depth=0):
    """A block IF chain (IF, ELSEIF..., optional ELSE, ENDIF) whose parts set
    R to an expression or hold a nested chain: its text and the value R has
    afterwards (None for missing; "keep" when no part sets it)."""
    text, result, decided = "", "keep", False
    for part in range(rng.randint(1, 4)):
        cond, truth = condition(rng, env)
        body, value = chain_body(rng, env, depth)
        text += ("IF " if part == 0 else "ELSEIF ") + cond + ", THEN, " + body
        if truth and not decided:
            result, decided = value, True
    if rng.random() < 0.6:
        body, value = chain_body(rng, env, depth)
        text += "ELSE, " + body
        if not decided:
            result = value
    return text + "ENDIF, ", result


def chain_body(rng, env, depth):
    if depth < 2 and rng.random() < 0.3:
        return chain(rng, env, depth + 1)
    if rng.random() < 0.1:
        return "", "keep"
    e = expression(rng)
    numbers = dict(env, K=None if env["K"] is None else float(env["K"]))
    return "DEFINE $R = " + e + ", ", Evaluator(e, numbers).expr()


def show(v):
    return "U" if v is None else repr(float(v))


def main():
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 2026
    rng = random.Random(seed)
    cases = []
    truths = {}
    chains = {}
    for i in range(CASES):
        env = {"A": value(rng, False), "B": value(rng, False), "K": value(rng, True)}
        if i % 4 == 3:
            text, after = chain(rng, env)
            chains[i] = 0.5 if after == "keep" else after
            cases.append(("!" + text + "FINISH,", env))
        elif i % 4 == 2:
            text, truth = condition(rng, env)
            truths[i] = truth
            cases.append(("?" + text, env))
        else:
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
        run = programs.run([WINE_RUN, sys.argv[1], "--gtest_filter=RandomArithmetic.*"],
                           env=env, timeout=300, wanted="[  PASSED  ] 1 test")
        if b"[  PASSED  ] 1 test" not in run.stdout:
            print("FAILED: the test program did not run the cases")
            return 1
        with open(results_path) as f:
            results = [line.rstrip("\n") for line in f]
    if len(results) != len(cases):
        print("FAILED: %d results for %d cases" % (len(results), len(cases)))
        return 1
    failures = 0
    missing = divisions = 0
    conditions = 0
    for i, ((text, env), got) in enumerate(zip(cases, results)):
        if i in chains:
            want = chains[i]
            if (got == "U" and want is None) or (
                    want is not None and got not in ("U", "faulty code")
                    and not got.startswith("fault")
                    and abs(float(got) - want) <= 1e-12 * max(1.0, abs(want))):
                continue
            failures += 1
            if failures <= 20:
                print("FAILED: %s with A=%s B=%s K=%s: run %s, expected %s"
                      % (text[1:], show(env["A"]), show(env["B"]), env["K"], got, show(want)))
            continue
        if i in truths:
            conditions += 1
            want = "T" if truths[i] else "F"
            if got == want:
                continue
            failures += 1
            if failures <= 20:
                print("FAILED: %s with A=%s B=%s K=%s: run %s, expected %s"
                      % (text[1:], show(env["A"]), show(env["B"]), env["K"], got, want))
            continue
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
    print("%d cases (seed %d, %d conditions, %d IF chains, %d missing results, %d with a "
          "division): %d differ" % (len(cases), seed, conditions, len(chains), missing, divisions,
                                    failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
