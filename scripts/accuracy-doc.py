#!/usr/bin/env python3
"""Writes ACCURACY.md from the check programs' own output.

    scripts/accuracy-doc.py [--build DIR] [--jobs N] [--out FILE] [--no-build]

Builds the programs below (ninja, N jobs), runs them (N at a time), and fills the template
docs/ACCURACY.md.in. The template's prose is kept as it is; a line that holds only

    {{table SOURCE:TEST:N}}     the N-th table (1 when left out) that TEST prints
    {{list SOURCE:TEST:TEXT}}   the "- " lines that follow TEST's line beginning with TEXT

is replaced by what the program printed, and anywhere in a line

    {{value SOURCE:TEST:REGEX}} the first group of the first line of TEST's output that REGEX finds
    {{count SOURCE:TEST:TEXT}}  the number of TEST's lines that begin with TEXT

TEST is a glob over "Suite.Name" (several, separated by commas); the tables of several tests that share a header (or rows
printed without one after a table) form one table. A source run more than once (its "runs")
gives every figure that changed between its runs as the range over them, and the document says
so below the table.

Every marker must find what it names: a test no output matches, a table the test does not
print, a list heading without items, a value its expression does not find, a count of no line,
a marker of another kind, a table row indented or with another number of cells than its header:
the script names each such marker and its line and exits with 1, writing nothing. A figure
printed by a test that failed is marked so in the document.
"""
import argparse
import concurrent.futures
import fnmatch
import os
import re
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

GTEST_ALL = "--gtest_also_run_disabled_tests"

# name: (target, program below the build tree, arguments, extra environment, runs)
SOURCES = {
    "brdf": ("processing-fitting-recovery-tests", "bin", [
        "--gtest_filter=FitRecoveryTest.FittersRecoverWhatTheReadingsDetermine:FitRecoveryTest.AChromeComesBack:"
        "FitRecoveryTest.TheReportedBrightMetalsComeBack:FitRecoveryTest.BlinnPhong*:FitRecoveryTest.CarPaint*:"
        "FitRecoveryTest.DrawnMaterialsComeBack"],
        {}, 1),
    "brdf-draw": ("processing-fitting-recovery-tests", "bin",
                  [GTEST_ALL, "--gtest_filter=FitRecoveryTest.DISABLED_TheWholeDrawComesBack"], {}, 1),
    "brdf-metals": ("processing-fitting-recovery-tests", "bin",
                    [GTEST_ALL, "--gtest_filter=FitRecoveryTest.DISABLED_BrightMetalsComeBack"], {}, 1),
    "svbrdf": ("processing-svbrdffitting-recovery-tests", "bin", [], {}, 1),
    "svbrdf-draw": ("processing-svbrdffitting-recovery-tests", "bin",
                    [GTEST_ALL, "--gtest_filter=SvbrdfRecovery.DISABLED_EveryRun"], {}, 1),
    "svbrdf-issue": ("processing-svbrdffitting-recovery-tests", "bin",
                     [GTEST_ALL, "--gtest_filter=SvbrdfRecovery.DISABLED_NoisyFlatSurfacesOfTheIssue"], {}, 1),
    # The sweep on 31 bands without the timed estimations.
    "translucency": ("processing-translucency-recovery-bench", "bench", ["--benchmark_filter=^$"], {}, 1),
    # Path-traced readings over black and white with a fixed seed and thread count.
    "blackwhite": ("processing-translucency-estimation-tests", "bin",
                   ["--gtest_filter=SphereMeasurementProcessorTest.PathTracedReadingsOverBlackAndWhite*"], {}, 1),
    # Path-traced with a fixed seed and thread count; the time per path changes from run to run.
    "slab": ("processing-translucency-slab-tests", "bin",
             ["--gtest_filter=SlabCheckTest.WhiteChipsThatHardlyAbsorb*:SlabCheckTest.AThickWhiteChip*"], {}, 3),
    "coating": ("processing-translucency-slab-tests", "bin",
                [GTEST_ALL, "--gtest_filter=SlabCheckTest.DISABLED_LosslessWhiteCoating*"], {}, 2),
}

# The drawn checks' seeds: the document shows the default draws, whatever the caller's environment
# holds.
SEED_VARIABLES = ("OV_BRDF_SEED_SALT", "OV_SVBRDF_NOISE_SEED", "OV_SVBRDF_DRAW_SEED")

# The sources that take longest, started first.
LONGEST = ("translucency", "svbrdf-draw", "brdf-draw")
DIRECTIVE = re.compile(r"\{\{(table|list|value|count) ([^:}]+):([^:}]+)(?::(.*?))?\}\}")
# Anything that looks like a marker; one DIRECTIVE does not take is refused.
MARKER = re.compile(r"\{\{.*?\}\}")
# A row longer than this is reported: the document is read in a browser.
LONG_ROW = 250
NUMBER = re.compile(r"[-+−]?\d+(?:\.\d+)?(?:e[-+]?\d+)?")


class Output:
    """One run's standard output, split by test."""

    def __init__(self, text):
        self.tests = {}
        self.failed = set()
        current = None
        for line in text.splitlines():
            m = re.match(r"\[ RUN      \] (\S+)", line)
            if m:
                current = m.group(1)
                self.tests[current] = []
            elif re.match(r"\[ +(OK|FAILED) +\] ", line):
                if current is not None and line.startswith("[  FAILED  ]"):
                    self.failed.add(current)
                current = None
            elif current is not None:
                self.tests[current].append(line)
            else:
                self.tests.setdefault("", []).append(line)

    def names(self, pattern):
        names = [n for n in self.tests if any(fnmatch.fnmatchcase(n, p) for p in pattern.split(","))]
        if not names:
            raise LookupError(f"no test output matches {pattern!r}")
        return names

    def groups(self, pattern):
        return [self.tests[n] for n in self.names(pattern)]

    def lines(self, pattern):
        return [line for group in self.groups(pattern) for line in group]


def run_source(name, build):
    """One run of a source's program: its output, the tests that failed, wall and CPU seconds."""
    target, folder, args, env, _ = SOURCES[name]
    started = time.monotonic()
    environment = {k: v for k, v in os.environ.items() if k not in SEED_VARIABLES}
    child = subprocess.Popen([os.path.join(build, folder, target)] + args, cwd=ROOT, env=dict(environment, **env),
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, errors="replace")
    text = child.stdout.read()
    child.stdout.close()
    _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) < 0:
        raise RuntimeError(f"{name}: {target} ended by signal {-os.waitstatus_to_exitcode(status)}")
    output = Output(text)
    return output, sorted(output.failed), time.monotonic() - started, usage.ru_utime + usage.ru_stime


def tables_of(groups):
    """Runs of "|" lines, per test: rows without a header continue the table before them, and a
    test's first table continues the last test's where it has its header."""
    tables = []
    for lines in groups:
        first = True
        block = []
        for line in lines + [""]:
            if line.startswith("|"):
                block.append(line.rstrip())
                continue
            if line.lstrip().startswith("|"):
                raise ValueError("an indented table row: " + line.strip())
            if block:
                headed = len(block) >= 2 and re.fullmatch(r"\|(-+\|)+", block[1]) is not None
                if tables and (not headed or (first and block[:2] == tables[-1][:2])):
                    tables[-1].extend(block[2:] if headed else block)
                elif headed:
                    tables.append(block)
                else:
                    raise ValueError("table rows without a header: " + block[0])
                first = False
                block = []
    return tables


def cells(row):
    return [c.strip() for c in row.strip().strip("|").split("|")]


def merge_text(texts):
    """One text for the same text of several runs: each number that differs as its range."""
    if all(t == texts[0] for t in texts):
        return texts[0], False
    shapes = [NUMBER.sub("#", t) for t in texts]
    if any(s != shapes[0] for s in shapes):
        return " / ".join(dict.fromkeys(texts)), True
    columns = list(zip(*[NUMBER.findall(t) for t in texts]))
    pieces = shapes[0].split("#")
    out = pieces[0]
    for numbers, piece in zip(columns, pieces[1:]):
        values = sorted(set(numbers), key=lambda v: float(v.replace("−", "-")))
        out += values[0] if len(values) == 1 else f"{values[0]} to {values[-1]}"
        out += piece
    return out, True


def merge_tables(tables):
    if len(tables) == 1:
        return tables[0], False
    if any(len(t) != len(tables[0]) for t in tables):
        raise ValueError("a table's rows differ in number between runs")
    out, ranged = [], False
    for rows in zip(*tables):
        if all(r == rows[0] for r in rows):
            out.append(rows[0])
            continue
        merged = [merge_text(list(c)) for c in zip(*[cells(r) for r in rows])]
        ranged = ranged or any(r for _, r in merged)
        out.append("| " + " | ".join(text for text, _ in merged) + " |")
    return out, ranged


def check_table(table, where):
    width = len(cells(table[0]))
    for row in table[1:]:
        if len(cells(row)) != width:
            more = "more" if len(cells(row)) > width else "fewer"
            raise ValueError(f"{where}: a row with {more} cells than its header ({width}): {row}")
        if len(row) > LONG_ROW:
            print(f"{where}: a row of {len(row)} characters: {row[:60]}...", file=sys.stderr)


def expand(kind, source, test, arg, results):
    outputs = results[source]
    note = f"(the range over {len(outputs)} runs where a figure changed between them)"
    if kind == "table":
        index = int(arg or 1)
        found = [tables_of(o.groups(test)) for o in outputs]
        if any(len(f) < index for f in found):
            raise LookupError(f"{source}:{test} prints fewer than {index} tables")
        table, ranged = merge_tables([f[index - 1] for f in found])
        check_table(table, f"{source}:{test}")
        return "\n".join(table) + ("\n\n" + "Figures given as a range: " + note[1:-1] + "." if ranged else "")
    if kind == "list":
        lists = []
        for o in outputs:
            lines = o.lines(test)
            start = next((i for i, line in enumerate(lines) if line.startswith(arg)), None)
            if start is None:
                raise LookupError(f"{source}:{test} prints no line beginning with {arg!r}")
            items = []
            for line in lines[start + 1:]:
                if not line.startswith("- "):
                    break
                items.append(line)
            if not items:
                raise LookupError(f"{source}:{test} prints no \"- \" line after its line beginning with {arg!r}")
            lists.append(items)
        if any(len(items) != len(lists[0]) for items in lists):
            raise ValueError(f"{source}:{test}: the list differs in length between runs")
        merged = [merge_text(list(items)) for items in zip(*lists)]
        return "\n".join(text for text, _ in merged) + (f"\n\n{note}" if any(r for _, r in merged) else "")
    if kind == "count":
        counts = [str(sum(1 for line in o.lines(test) if line.startswith(arg))) for o in outputs]
        # A count of nothing cannot tell a text the program no longer prints from none counted.
        if "0" in counts:
            raise LookupError(f"{source}:{test} prints no line beginning with {arg!r}")
        text, ranged = merge_text(counts)
        return text + (f" {note}" if ranged else "")
    values = []
    for o in outputs:
        found = next((m for line in o.lines(test) for m in [re.search(arg, line)] if m), None)
        if found is None:
            raise LookupError(f"{source}:{test} prints nothing that {arg!r} finds")
        values.append(found.group(1))
    text, ranged = merge_text(values)
    return text + (f" {note}" if ranged else "")


def shown(path):
    """A path as the messages give it: below the top folder relative to it."""
    relative = os.path.relpath(path, ROOT)
    return path if relative.startswith("..") else relative


def failed_tests(source, test, results):
    """The tests of a marker that failed in one of the source's runs."""
    return sorted({n for o in results[source] for n in o.names(test) if n in o.failed})


def fill(template, results, where="template"):
    """The document from the template and the sources' outputs (lists of Output per source).
    Every marker that finds nothing, or a table it refuses, is collected: ValueError names them
    all with their lines."""
    errors = []

    def replace(m, indent, number, block):
        try:
            text = expand(m.group(1), m.group(2), m.group(3), m.group(4), results)
            failed = failed_tests(m.group(2), m.group(3), results)
        except (LookupError, ValueError) as e:
            errors.append(f"{where}:{number}: {m.group(0)}: {e}")
            return m.group(0)
        if failed:
            mark = f"{', '.join(failed)} failed in the run that printed this"
            text += f"\n\n**{mark}.**" if block else f" (**{mark}**)"
        return text.replace("\n", "\n" + indent)

    lines = []
    for number, line in enumerate(template.split("\n"), 1):
        for marker in MARKER.findall(line):
            if not DIRECTIVE.fullmatch(marker):
                errors.append(f"{where}:{number}: {marker}: not a marker of the forms this script fills")
        # A table or list directive alone on its line takes the line's indent on each of its lines.
        indent = re.match(r" *", line).group(0)
        block = DIRECTIVE.fullmatch(line.strip()) is not None
        lines.append(DIRECTIVE.sub(lambda m: replace(m, indent, number, block), line).rstrip())
    if errors:
        raise ValueError("\n".join(errors))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="release build tree")
    parser.add_argument("--jobs", type=int, default=4, help="compile jobs and programs run at once")
    parser.add_argument("--template", default=os.path.join(ROOT, "docs", "ACCURACY.md.in"))
    parser.add_argument("--out", default=os.path.join(ROOT, "ACCURACY.md"))
    parser.add_argument("--no-build", action="store_true", help="run the programs as they are built")
    options = parser.parse_args()

    template = open(options.template, encoding="utf-8").read()
    used = sorted({m.group(2) for m in DIRECTIVE.finditer(template)})
    unknown = [s for s in used if s not in SOURCES]
    if unknown:
        sys.exit(f"unknown sources in the template: {', '.join(unknown)}")

    started = time.monotonic()
    if not options.no_build:
        if not os.path.exists(os.path.join(options.build, "build.ninja")):
            subprocess.run(["cmake", "-S", ROOT, "-B", options.build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"],
                           check=True, stdout=subprocess.DEVNULL)
        targets = sorted({SOURCES[s][0] for s in used})
        subprocess.run(["ninja", "-C", options.build, f"-j{options.jobs}"] + targets, check=True,
                       stdout=subprocess.DEVNULL)
    built = time.monotonic()

    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        # Every run of every source is a job of its own, the longest first, so that the others
        # fill the time beside them.
        jobs = [s for s in sorted(used, key=lambda s: s not in LONGEST) for _ in range(SOURCES[s][4])]
        for name, (output, failed, seconds, cpu) in zip(jobs, pool.map(lambda s: run_source(s, options.build), jobs)):
            results.setdefault(name, []).append(output)
            print(f"{name}: {seconds:.0f} s, CPU {cpu:.0f} s" + (f"; failed: {', '.join(failed)}" if failed else ""),
                  file=sys.stderr)

    try:
        text = fill(template, results, shown(options.template))
    except ValueError as e:
        sys.exit(f"{e}\n{shown(options.out)} is not written")
    commit = subprocess.run(["git", "-C", ROOT, "describe", "--always", "--dirty"], stdout=subprocess.PIPE,
                            text=True).stdout.strip()
    text = text.replace("@COMMIT@", commit)
    with open(options.out, "w", encoding="utf-8") as f:
        f.write(text)
    print(f"{shown(options.out)}: {text.count(chr(10))} lines; build {built - started:.0f} s, "
          f"programs {time.monotonic() - built:.0f} s", file=sys.stderr)


if __name__ == "__main__":
    main()
