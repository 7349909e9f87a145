#!/usr/bin/env python3
"""How scripts/accuracy-doc.py collects what the programs print: which runs of rows form one
table, how repeated runs become ranges, and which tables it refuses."""
import importlib.util
import os
import unittest

spec = importlib.util.spec_from_file_location(
    "accuracy_doc", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "accuracy-doc.py"))
doc = importlib.util.module_from_spec(spec)
spec.loader.exec_module(doc)

HEADER = ["| a | b |", "|---|---|"]


def run(tests):
    """gtest's output of tests given as (name, lines)."""
    out = []
    for name, lines in tests:
        out += [f"[ RUN      ] {name}"] + lines + [f"[       OK ] {name} (1 ms)"]
    return doc.Output("\n".join(["Running main() from gtest"] + out + ["[  PASSED  ] 2 tests."]))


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

    def test_a_row_beyond_its_header_is_refused(self):
        with self.assertRaises(ValueError):
            doc.check_table(HEADER + ["| 1 | 2 | warned |"], "S.A")

    def test_tests_are_chosen_by_globs(self):
        output = run([("S.A", ["x"]), ("S.B", ["y"]), ("T.C", ["z"])])
        self.assertEqual(output.lines("S.A,T.*"), ["x", "z"])
        with self.assertRaises(LookupError):
            output.lines("U.*")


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
