"""The stress tool's arithmetic and its reading of what a run leaves behind (tools/stress/), without OBS."""

import math
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "stress"))
from crash_reports import exit_timings, parse_backtrace, parse_sanitizer_report, summary_of_crash  # noqa: E402
from stress_figures import (binomial_split, counts, crash_lines, fisher_exact, fisher_exact_greater,  # noqa: E402
                            load_band, pace_line, rate_upper_bound, report)

DATA = os.path.join(os.path.dirname(__file__), "data")


def data(name):
    with open(os.path.join(DATA, name), encoding="utf-8") as f:
        return f.read()


class FisherExact(unittest.TestCase):
    # (crashes a, runs a, crashes b, runs b, two-sided chance): published values of the two-sided test.
    CASES = (
        (3, 4, 1, 4, 0.4857142857),  # the tea-tasting table
        (1, 10, 11, 14, 0.0027594562),
        (8, 10, 1, 6, 0.0349650350),
        (0, 100, 0, 50, 1.0),  # no crash anywhere: nothing to tell apart
        (2, 50, 2, 50, 1.0),  # the same split: the likeliest table
    )

    def test_two_sided(self):
        for a, runs_a, b, runs_b, expected in self.CASES:
            with self.subTest(table=(a, runs_a, b, runs_b)):
                self.assertAlmostEqual(fisher_exact(a, runs_a, b, runs_b), expected, places=8)

    def test_symmetric_in_the_sets(self):
        for a, runs_a, b, runs_b, _ in self.CASES:
            with self.subTest(table=(a, runs_a, b, runs_b)):
                self.assertAlmostEqual(fisher_exact(a, runs_a, b, runs_b), fisher_exact(b, runs_b, a, runs_a),
                                       places=10)

    def test_every_crash_in_one_set_of_many_runs(self):
        # All five crashes among 6,087 of 9,752 runs: the one-sided chance is the chance that five draws all
        # land there; the two-sided one adds the tables that are less likely still. No overflow at this size.
        one_sided = math.comb(6087, 5) / math.comb(9752, 5)
        self.assertAlmostEqual(fisher_exact_greater(5, 6087, 0, 3665), one_sided, places=10)
        self.assertGreater(fisher_exact(5, 6087, 0, 3665), one_sided)
        self.assertLess(fisher_exact(5, 6087, 0, 3665), 0.2)

    def test_one_sided_is_small_only_when_the_first_set_is_worse(self):
        self.assertLess(fisher_exact_greater(12, 1000, 0, 1000), 0.001)
        self.assertAlmostEqual(fisher_exact_greater(0, 1000, 12, 1000), 1.0)


class BinomialSplit(unittest.TestCase):
    def test_split(self):
        # (crashes a, crashes b, share of a, chance): by hand, 0.5 ** 4 * 2 for 4 of 4 at an even share.
        for a, b, share, expected in ((4, 0, 0.5, 0.125), (2, 2, 0.5, 1.0), (0, 0, 0.3, 1.0), (3, 0, 1.0, 1.0)):
            with self.subTest(split=(a, b, share)):
                self.assertAlmostEqual(binomial_split(a, b, share), expected, places=10)

    def test_agrees_with_fisher_when_runs_are_many(self):
        self.assertAlmostEqual(binomial_split(5, 0, 6087 / 9752), fisher_exact(5, 6087, 0, 3665), places=3)


class RateBound(unittest.TestCase):
    def test_upper_bound(self):
        # (crashes, runs, bound): with none seen, 1 - 0.05 ** (1 / runs) (about three in runs); with some, the
        # published exact bound for 1 in 10 (0.3942) and for 5 in 6,087 runs.
        for crashes, runs, expected in ((0, 100, 1 - 0.05 ** 0.01), (0, 10000, 1 - 0.05 ** 0.0001),
                                        (1, 10, 0.39416), (10, 10, 1.0), (0, 0, 1.0)):
            with self.subTest(crashes=crashes, runs=runs):
                self.assertAlmostEqual(rate_upper_bound(crashes, runs), expected, places=4)
        self.assertGreater(rate_upper_bound(5, 6087), 5 / 6087)
        self.assertLess(rate_upper_bound(5, 6087), 3 * 5 / 6087)


class Counting(unittest.TestCase):
    RECORDS = [
        {"set": "plugin", "crash": True, "load_start": 1.0, "load_end": 2.0, "cores": 16, "websocket_unload_ms": 110},
        {"set": "plugin", "hang": True, "load_start": 9.0, "load_end": 3.0, "cores": 16},
        {"set": "plugin", "leak": ["Not all sources were cleared"], "load_start": 20.0, "load_end": 1.0, "cores": 16},
        {"set": "plugin", "term_resent": True, "load_start": 0.0, "load_end": 0.0, "cores": 16},
        {"set": "bare", "load_start": 1.0, "load_end": 1.0, "cores": 16, "websocket_unload_ms": 100},
    ]

    def test_counts(self):
        self.assertEqual(counts(self.RECORDS[:4]), {"runs": 4, "crashes": 1, "hangs": 1, "leaks": 1, "resent": 1})

    def test_pace(self):
        self.assertEqual(pace_line([{"duration_s": 9.0}, {"duration_s": 27.0}]),
                         "STRESS pace mean_run=18.0s: 10000 runs take about 50.0 h in one loop, 12.5 h in four")

    def test_load_band_takes_the_higher_end(self):
        self.assertEqual([load_band(r) for r in self.RECORDS], ["calm", "busy", "overloaded", "calm", "calm"])

    def test_report_has_a_line_per_set_and_band(self):
        lines = report(self.RECORDS, ["plugin", "bare"], {"plugin": "bare", "bare": "bare"}, ("plugin",), ("bare",))
        self.assertTrue(lines[0].startswith("STRESS set=plugin runs=4 crashes=1 rate_upper95=0.75 hangs=1 leaks=1 "
                                            "sigterm_resent=1"),
                        lines[0])
        self.assertIn("against bare", lines[0])
        self.assertIn("websocket_unload_median=110ms", lines[0])
        self.assertIn("(the anchor)", lines[1])
        self.assertTrue(lines[2].startswith("STRESS with-plugin runs=4 crashes=1 without-plugin runs=1 crashes=0"))
        self.assertEqual(lines[3], "STRESS pace=-")
        self.assertEqual(lines[4], "STRESS crash set=plugin count=1 after_leak=0 signature=?: -")
        self.assertIn("STRESS load=calm set=plugin runs=2 crashes=1 ", "\n".join(lines))
        self.assertIn("STRESS load=overloaded set=plugin runs=1 crashes=0 rate_upper95=0.95 hangs=0 leaks=1",
                      "\n".join(lines))


class CrashKinds(unittest.TestCase):
    def test_grouped_by_signature_and_leak(self):
        core = parse_backtrace(data("gdb-core.txt"))
        asan = parse_sanitizer_report(data("asan-uaf.txt"))
        records = [{"set": "bare", "crash": True, "backtrace": core, "leak": ["Not all sources were cleared"]},
                   {"set": "bare", "crash": True, "backtrace": core},
                   {"set": "bare", "crash": True, "sanitizer": asan},
                   {"set": "bare", "hang": True, "backtrace": core},
                   {"set": "plugin", "crash": True, "signal": "SIGABRT"}]
        self.assertEqual(crash_lines(records, ["plugin", "bare"]), [
            "STRESS crash set=plugin count=1 after_leak=0 signature=SIGABRT: -",
            "STRESS crash set=bare count=2 after_leak=1 signature=SIGSEGV in a thread of obs-websocket.so: "
            "__syscall_cancel_arch < __internal_syscall_cancel < __syscall_cancel",
            "STRESS crash set=bare count=1 after_leak=0 signature=heap-use-after-free in T0: "
            "signal_handler_disconnect(Handler*) < Label::~Label() < main",
        ])


class Backtraces(unittest.TestCase):
    # gdb's batch output of a real core: OBS with the plug-in and the driver, a SIGSEGV sent to obs-websocket's
    # network thread (cut after the first three threads of "thread apply all bt").
    def test_core_of_a_crash_in_another_module(self):
        found = parse_backtrace(data("gdb-core.txt"))
        self.assertEqual(found["signal"], "SIGSEGV")
        self.assertEqual(found["thread"], "a thread of obs-websocket.so")
        self.assertEqual([f["function"] for f in found["frames"][:5]],
                         ["__syscall_cancel_arch", "__internal_syscall_cancel", "__syscall_cancel", "epoll_wait", "???"])
        self.assertEqual(found["frames"][4]["where"], "/usr/lib/x86_64-linux-gnu/obs-plugins/obs-websocket.so")
        self.assertEqual(len(found["frames"]), 11)
        self.assertEqual([t["lwp"] for t in found["threads"]], [18081, 18082, 18079])
        self.assertFalse(found["ours_on_crashing_stack"] or found["ours_on_any_stack"])
        self.assertIn("SIGSEGV in a thread of obs-websocket.so: __syscall_cancel_arch < ", summary_of_crash(found))

    def test_our_frame_on_the_crashing_stack(self):
        # The same core, as it would read with one of the network thread's frames in our module or sources.
        ours = data("gdb-core.txt").replace(
            "#5  0x00007faf1a6bdf88 in ??? () at /usr/lib/x86_64-linux-gnu/obs-plugins/obs-websocket.so",
            "#5  0x00007faf1a6bdf88 in ??? () at /p/plugins/lumivexa-obs-plugin/bin/64bit/lumivexa-obs-plugin.so")
        self.assertTrue(parse_backtrace(ours)["ours_on_crashing_stack"])
        sources = data("gdb-core.txt").replace(
            "#6  0x00007faf1a6ac543 in ??? () at /usr/lib/x86_64-linux-gnu/obs-plugins/obs-websocket.so",
            "#6  0x00007faf1a6ac543 in LumivexaDock::unload (this=0x1) at /checkout/src/dock/LumivexaDock.cpp:416")
        self.assertFalse(parse_backtrace(sources)["ours_on_crashing_stack"])
        self.assertTrue(parse_backtrace(sources, our_sources=("/checkout/src/",))["ours_on_crashing_stack"])

    def test_no_core(self):
        found = parse_backtrace("")
        self.assertEqual((found["signal"], found["frames"], found["ours_on_any_stack"]), ("", [], False))


class SanitizerReports(unittest.TestCase):
    # Real reports of the dev root's compiler: a use-after-free across threads, a SEGV in a secondary thread
    # inside a module named like ours, and undefined behaviour with its stack.
    def test_address_sanitizer(self):
        found = parse_sanitizer_report(data("asan-uaf.txt"))
        self.assertEqual((found["tool"], found["kind"], found["thread"]), ("AddressSanitizer", "heap-use-after-free", "T0"))
        self.assertEqual([(f["function"], f["where"]) for f in found["frames"]][:2],
                         [("signal_handler_disconnect(Handler*)", "/checkout/src/uaf.cpp:3"),
                          ("Label::~Label()", "/checkout/src/uaf.cpp:4")])
        # Only the first stack: the freeing thread's and the allocation's are not the crash.
        self.assertEqual(len(found["frames"]), 6)
        self.assertEqual(found["frames"][5]["function"], "_start")
        self.assertFalse(found["ours_on_crashing_stack"])

    def test_address_sanitizer_segv_in_our_module(self):
        found = parse_sanitizer_report(data("asan-segv.txt"))
        self.assertEqual((found["kind"], found["thread"]), ("SEGV", "T3"))
        self.assertEqual(found["frames"][0], {"function": "teardown_for_exit", "where": "lumivexa-obs-plugin.so+0x116a",
                                              "ours": True})
        self.assertEqual(found["frames"][7]["where"], "/usr/lib/x86_64-linux-gnu/libstdc++.so.6+0xecf45")
        self.assertEqual(len(found["frames"]), 11)
        self.assertTrue(found["ours_on_crashing_stack"])
        self.assertEqual(summary_of_crash(found), "SEGV in T3: teardown_for_exit < operator() < __invoke_impl<void, "
                         "main()::<lambda()> > < __invoke<main()::<lambda()> > (ours on the stack)")

    def test_undefined_behaviour_in_our_sources(self):
        found = parse_sanitizer_report(data("ubsan.txt"), our_sources=("/checkout/src/",))
        self.assertEqual(found["tool"], "UndefinedBehaviorSanitizer")
        self.assertEqual(found["kind"], "member call on null pointer of type 'struct ObsOperations'")
        self.assertEqual(found["frames"][0]["function"], "undoEntry(ObsOperations*)")
        self.assertTrue(found["ours_on_crashing_stack"])
        self.assertFalse(parse_sanitizer_report(data("ubsan.txt"))["ours_on_crashing_stack"])

    def test_no_finding(self):
        self.assertIsNone(parse_sanitizer_report("==12==WARNING: ASan doesn't fully support makecontext\n"))


class ExitTimings(unittest.TestCase):
    def test_from_the_start_of_the_shutdown(self):
        log = ("17:39:16.509: ==== Shutting down ==================================================\n"
               "17:39:16.566: All scene data cleared\n"
               "17:39:16.648: [lumivexa-obs-plugin] plugin unloaded\n"
               "17:39:16.649: [obs-websocket] [obs_module_unload] Shutting down...\n")
        self.assertEqual(exit_timings(log),
                         {"scene_data_cleared_ms": 57, "plugin_unloaded_ms": 139, "websocket_unload_ms": 140})

    def test_over_midnight_and_without_the_plugin(self):
        log = ("23:59:59.990: ==== Shutting down ====\n"
               "00:00:00.094: [obs-websocket] [obs_module_unload] Shutting down...\n")
        self.assertEqual(exit_timings(log),
                         {"scene_data_cleared_ms": None, "plugin_unloaded_ms": None, "websocket_unload_ms": 104})

    def test_a_run_that_never_shut_down(self):
        # The scene data cleared at start-up comes before any shutdown and does not count.
        log = "17:39:12.061: All scene data cleared\n17:39:16.648: [lumivexa-obs-plugin] plugin unloaded\n"
        self.assertEqual(set(exit_timings(log).values()), {None})


if __name__ == "__main__":
    unittest.main()
