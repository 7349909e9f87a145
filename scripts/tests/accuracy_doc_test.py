#!/usr/bin/env python3
"""How scripts/accuracy-doc.py collects what the programs print: which runs of rows form one
table, how repeated runs become ranges, which tables it refuses, and that a template marker
which finds nothing stops the script by name while a failed test is marked in the document."""
import importlib.util
import os
import unittest

spec = importlib.util.spec_from_file_location(
    "accuracy_doc", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "accuracy-doc.py"))
doc = importlib.util.module_from_spec(spec)
spec.loader.exec_module(doc)

HEADER = ["| a | b |", "|---|---|"]


def run(tests, failed=()):
    """gtest's output of tests given as (name, lines); the tests named in failed fail."""
    out = []
    for name, lines in tests:
        end = "[  FAILED  ]" if name in failed else "[       OK ]"
        out += [f"[ RUN      ] {name}"] + lines + [f"{end} {name} (1 ms)"]
    summary = [f"[  FAILED  ] {name}" for name in failed]
    return doc.Output("\n".join(["Running main() from gtest"] + out + ["[  PASSED  ] 2 tests."] + summary))


class Tables(unittest.TestCase):
    def test_which_rows_form_one_table(self):
        cases = [
            # Two tables of one test with the same header stay two (a drawn and a reported set).
            ("same header within a test", [("S.A", HEADER + ["| 1 | 2 |", "reported:"] + HEADER + ["| 3 | 4 |"])],
             [HEADER + ["| 1 | 2 |"], HEADER + ["| 3 | 4 |"]]),
            # Rows after other lines, without a header, continue the table above them.
            ("headerless rows", [("S.A", HEADER + ["| 1 | 2 |", "note", "| 3 | 4 |"])],
             [HEADER + ["| 1 | 2 |", "| 3 | 4 |"]]),
            # A test's first table continues the last test's where the header repeats, or where it
            # has none (a header printed once per process).
            ("across tests", [("S.A", HEADER + ["| 1 | 2 |"]), ("S.B", HEADER + ["| 3 | 4 |"]), ("S.C", ["| 5 | 6 |"])],
             [HEADER + ["| 1 | 2 |", "| 3 | 4 |", "| 5 | 6 |"]]),
            ("other header across tests", [("S.A", HEADER + ["| 1 | 2 |"]), ("S.B", ["| c |", "|---|", "| 3 |"])],
             [HEADER + ["| 1 | 2 |"], ["| c |", "|---|", "| 3 |"]]),
        ]
        for what, tests, want in cases:
            with self.subTest(what):
                self.assertEqual(doc.tables_of(run(tests).groups("S.*")), want)

    def test_rows_without_any_header_are_refused(self):
        with self.assertRaises(ValueError):
            doc.tables_of([["| 1 | 2 |"]])

    def test_a_row_of_another_width_or_indented_is_refused(self):
        for row in ["| 1 | 2 | warned |", "| 1 |"]:
            with self.subTest(row), self.assertRaises(ValueError):
                doc.check_table(HEADER + [row], "S.A")
        with self.assertRaises(ValueError):
            doc.tables_of([HEADER + ["| 1 | 2 |", "  | 3 | 4 |"]])

    def test_tests_are_chosen_by_globs(self):
        output = run([("S.A", ["x"]), ("S.B", ["y"]), ("T.C", ["z"])])
        self.assertEqual(output.lines("S.A,T.*"), ["x", "z"])
        with self.assertRaises(LookupError):
            output.lines("U.*")


class Template(unittest.TestCase):
    RESULTS = {"p": [run([("S.A", HEADER + ["| 1 | 2 |", "Known limits: 3 runs", "Limits:", "- one", "- two"]),
                          ("S.B", ["| x | y |", "|---|", "| 1 | 2 |"]),
                          ("S.C", ["  | a | b |"]),
                          ("S.F", ["largest 0.5"])],
                         failed=["S.F"])]}

    def test_markers_that_find_what_they_name(self):
        template = "\n".join(["Limits: {{value p:S.A:^Known limits: (\\d+) runs}}.", "  {{list p:S.A:Limits}}",
                              "{{table p:S.A:1}}", "{{count p:S.A:- }} items"])
        self.assertEqual(doc.fill(template, self.RESULTS),
                         "\n".join(["Limits: 3.", "  - one", "  - two"] + HEADER + ["| 1 | 2 |", "2 items"]))

    def test_a_program_that_is_no_test_is_all_one_output(self):
        results = {"b": [doc.Output("\n".join(["bench"] + HEADER + ["| 1 | 2 |"]))]}
        self.assertEqual(doc.fill("{{table b:*:1}}", results), "\n".join(HEADER + ["| 1 | 2 |"]))

    def test_a_marker_that_finds_nothing_stops_the_script_by_name(self):
        cases = [
            ("stale value", "{{value p:S.A:^Open misses: (\\d+)}}"),
            ("count of no line", "{{count p:S.A:left out, open: }}"),
            ("list heading without items", "{{list p:S.A:Known limits}}"),
            ("no such list", "{{list p:S.A:Misses}}"),
            ("no such test", "{{table p:S.Z:1}}"),
            ("a second table it does not print", "{{table p:S.A:2}}"),
            ("a row with fewer cells than its header", "{{table p:S.B:1}}"),
            ("an indented row", "{{table p:S.C:1}}"),
            ("not a marker this script fills", "{{sum p:S.A:x}}"),
        ]
        for what, marker in cases:
            with self.subTest(what):
                with self.assertRaises(ValueError) as raised:
                    doc.fill("text\n\n" + marker + "\n", self.RESULTS, "T.in")
                self.assertTrue(str(raised.exception).startswith(f"T.in:3: {marker}: "), str(raised.exception))

    def test_every_marker_that_fails_is_named(self):
        with self.assertRaises(ValueError) as raised:
            doc.fill("{{value p:S.A:^x(y)}}\n{{table p:S.A:1}}\n{{list p:S.A:None}}", self.RESULTS, "T.in")
        self.assertEqual([line.split(": ")[0] for line in str(raised.exception).splitlines()], ["T.in:1", "T.in:3"])

    def test_a_failed_test_is_marked_where_its_figures_stand(self):
        self.assertEqual(doc.fill("Largest {{value p:S.F:largest ([0-9.]+)}}.", self.RESULTS),
                         "Largest 0.5 (**S.F failed in the run that printed this**).")
        marked = doc.fill("{{value p:S.*:largest ([0-9.]+)}}", {"p": self.RESULTS["p"]})
        self.assertIn("S.F failed", marked)


class Runs(unittest.TestCase):
    def test_figures_that_change_become_their_range(self):
        cases = [
            (["0.9918", "0.9903", "0.9927"], "0.9903 to 0.9927", True),
            (["+0.3 se", "-1.0 se"], "-1.0 to +0.3 se", True),
            (["7000 paths, 1.2e-03", "7000 paths, 9.0e-04"], "7000 paths, 9.0e-04 to 1.2e-03", True),
            (["within", "within"], "within", False),
            (["within", "F0 off"], "within / F0 off", True),
        ]
        for texts, want, ranged in cases:
            with self.subTest(texts=texts):
                self.assertEqual(doc.merge_text(texts), (want, ranged))

    def test_a_table_of_several_runs(self):
        first = HEADER + ["| x | 0.91 |", "| y | 3 |"]
        second = HEADER + ["| x | 0.93 |", "| y | 3 |"]
        merged, ranged = doc.merge_tables([first, second])
        self.assertTrue(ranged)
        self.assertEqual(merged, HEADER + ["| x | 0.91 to 0.93 |", "| y | 3 |"])
        with self.assertRaises(ValueError):
            doc.merge_tables([first, second[:-1]])


if __name__ == "__main__":
    unittest.main()
