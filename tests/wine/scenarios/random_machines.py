"""A few random machines with fixed seeds, in both Windows: the generator's
machines in every test run. `run_wine_tests.py --random N --seed S` runs
more of them."""
import random_machines as R

SCENARIOS = [R.random_scenario(seed, windows)
             for windows in ("win64", "win32") for seed in (1, 2, 3)]
