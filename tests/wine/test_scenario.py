"""Checks of the scenario schema, and of every scenario file against it (no Wine needed).
"""

import unittest

import scenario as H

class ScenarioDataTest(unittest.TestCase):
    def test_every_scenario_file(self):
        """A misspelled field or a broken file fails here in seconds, not inside a Wine run."""
        scenarios, problems = H.load_scenarios([H.SCENARIO_DIR])
        self.assertEqual(problems, [])
        self.assertTrue(scenarios)
        for s in scenarios:
            with self.subTest(s.get("name")):
                self.assertEqual(H.validate_scenario(s), [])

    def test_validate(self):
        cases = [
            ({"name": "ok", "dialogs": [{"answer": "y"}, {"answer": "Escape", "text": "x"}]}, []),
            ({"name": "ok", "machine": ["full.machine"], "answers": {3: ["y", "n"]}}, []),
            ({"name": "a"}, ["machine is missing"]),
            ({"name": "bad name", "machine": []}, ["name must be"]),
            ({"description": "no name", "machine": []}, ["name is missing"]),
            ({"name": "a", "machine": "full.machine"}, ["machine must be"]),
            ({"name": "a", "machine": [], "answers": ["Y"]}, ["answers must be"]),
            ({"name": "a", "machine": [], "shell_fail": [("Perform", 1, 2)]}, ["shell_fail must be"]),
            ({"name": "a", "dialogs": [{"answer": "Y"}]}, ["dialogs must be"]),
            ({"name": "a", "dialogs": {"answer": "y"}}, ["dialogs must be"]),
            ({"name": "a", "machine": [], "log_path": "x"}, ["unknown field 'log_path'"]),
            ({"name": "a", "machine": [], "calls": [("F", 1, 0)]}, ["calls must be"]),
            ({"name": "a", "machine": [], "not_called": "RegDeleteKeyExA"}, ["not_called must be"]),
            ({"name": "a", "machine": [], "fileop": "shell32"}, ["fileop must be"]),
            ({"name": "a", "machine": [], "runs": 0, "windows": "win16"}, ["runs must be", "windows must be"]),
        ]
        for s, want in cases:
            with self.subTest(s=s):
                errs = H.validate_scenario(s)
                self.assertEqual(len(errs), len(want), errs)
                for e, w in zip(errs, want):
                    self.assertIn(w, e)
