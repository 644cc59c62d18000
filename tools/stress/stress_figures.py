"""The figures of a stress run: counts per module set, and the chance that two sets' crash counts differ as
much as they do by luck alone."""

import math
import statistics

# The relative slack below which two tables count as equally likely (floating-point noise).
_EQUAL = 1e-7


def _log_choose(n, k):
    return math.lgamma(n + 1) - math.lgamma(k + 1) - math.lgamma(n - k + 1)


def hypergeometric(k, successes, draws, population):
    """The chance of k successes in draws taken from a population holding successes."""
    if k < max(0, draws - (population - successes)) or k > min(draws, successes):
        return 0.0
    return math.exp(_log_choose(successes, k) + _log_choose(population - successes, draws - k) -
                    _log_choose(population, draws))


def fisher_exact(crashes_a, runs_a, crashes_b, runs_b):
    """Two-sided Fisher exact test on the 2x2 table of crashed and clean runs of two sets: the chance, with
    the runs' margins fixed and the sets making no difference, of a split at most as likely as the one seen."""
    crashes = crashes_a + crashes_b
    population = runs_a + runs_b
    if population == 0 or crashes == 0:
        return 1.0
    seen = hypergeometric(crashes_a, crashes, runs_a, population)
    low, high = max(0, runs_a - (population - crashes)), min(runs_a, crashes)
    total = sum(p for p in (hypergeometric(k, crashes, runs_a, population) for k in range(low, high + 1))
                if p <= seen * (1 + _EQUAL))
    return min(1.0, total)


def fisher_exact_greater(crashes_a, runs_a, crashes_b, runs_b):
    """One-sided Fisher exact test: the chance, with the margins fixed and the sets making no difference, that
    the first set gets at least as many of the crashes as it did (small when its rate is higher)."""
    crashes = crashes_a + crashes_b
    population = runs_a + runs_b
    if population == 0 or crashes == 0:
        return 1.0
    high = min(runs_a, crashes)
    return min(1.0, sum(hypergeometric(k, crashes, runs_a, population) for k in range(crashes_a, high + 1)))


def binomial_split(crashes_a, crashes_b, share_a):
    """Two-sided binomial test of how the crashes fell between two sets, when a crash lands in the first with
    the chance share_a (its share of the runs)."""
    n = crashes_a + crashes_b
    if n == 0:
        return 1.0
    if share_a <= 0 or share_a >= 1:
        return 1.0 if (share_a <= 0 and crashes_a == 0) or (share_a >= 1 and crashes_b == 0) else 0.0

    def chance(k):
        return math.exp(_log_choose(n, k) + k * math.log(share_a) + (n - k) * math.log(1 - share_a))

    seen = chance(crashes_a)
    return min(1.0, sum(p for p in map(chance, range(n + 1)) if p <= seen * (1 + _EQUAL)))


def binomial_cdf(k, n, p):
    """The chance of at most k successes in n tries of chance p."""
    if p <= 0:
        return 1.0
    if p >= 1:
        return 1.0 if k >= n else 0.0
    return min(1.0, sum(math.exp(_log_choose(n, i) + i * math.log(p) + (n - i) * math.log(1 - p))
                        for i in range(0, k + 1)))


def rate_upper_bound(crashes, runs, confidence=0.95):
    """The exact (Clopper-Pearson) one-sided upper bound of a crash rate: the highest rate under which as few
    crashes as seen still come with the chance 1 - confidence. With no crash, 1 - (1 - confidence) ** (1 / runs)."""
    if runs == 0:
        return 1.0
    if crashes >= runs:
        return 1.0
    low, high = crashes / runs, 1.0
    for _ in range(80):
        middle = (low + high) / 2
        if binomial_cdf(crashes, runs, middle) > 1 - confidence:
            low = middle
        else:
            high = middle
    return high


# What a run ended as, beside "clean".
OUTCOMES = ("crash", "hang", "leak")


def counts(records):
    """Runs, crashes, hangs and leaks of some runs' records; plus the runs whose SIGTERM had to be sent again."""
    return {
        "runs": len(records),
        "crashes": sum(1 for r in records if r.get("crash")),
        "hangs": sum(1 for r in records if r.get("hang")),
        "leaks": sum(1 for r in records if r.get("leak")),
        "resent": sum(1 for r in records if r.get("term_resent")),
    }


def load_band(record):
    """The load a run ran under, as a share of the machine's cores (the higher of its start and end)."""
    share = max(record.get("load_start", 0), record.get("load_end", 0)) / max(1, record.get("cores", 1))
    if share < 0.5:
        return "calm"
    if share < 1.0:
        return "busy"
    return "overloaded"


def _median(values):
    values = [v for v in values if v is not None]
    return f"{statistics.median(values):.0f}ms" if values else "-"


def set_lines(records, sets, anchor_of):
    """One line per module set: its counts, and the chance (two-sided Fisher exact test) that its crash count
    differs from its anchor set's (bare OBS of the same build) by luck."""
    by_set = {name: [r for r in records if r.get("set") == name] for name in sets}
    lines = []
    for name in sets:
        mine = counts(by_set[name])
        anchor = anchor_of.get(name)
        if anchor and anchor != name and by_set.get(anchor) is not None:
            theirs = counts(by_set[anchor])
            chance = fisher_exact(mine["crashes"], mine["runs"], theirs["crashes"], theirs["runs"])
            higher = fisher_exact_greater(mine["crashes"], mine["runs"], theirs["crashes"], theirs["runs"])
            against = (f" chance={chance:.3g} (Fisher exact, two-sided, against {anchor})"
                       f" chance_higher={higher:.3g} (one-sided)")
        else:
            against = " chance=- (the anchor)"
        upper = rate_upper_bound(mine["crashes"], mine["runs"])
        lines.append(f"STRESS set={name} runs={mine['runs']} crashes={mine['crashes']} rate_upper95={upper:.2g} "
                     f"hangs={mine['hangs']} "
                     f"leaks={mine['leaks']} sigterm_resent={mine['resent']}"
                     f" cleared_median={_median(r.get('scene_data_cleared_ms') for r in by_set[name])}"
                     f" websocket_unload_median={_median(r.get('websocket_unload_ms') for r in by_set[name])}"
                     f"{against}")
    return lines


def pooled_line(records, with_plugin, without_plugin):
    """All sets with the plug-in against all sets without it, as one 2x2 table."""
    a = counts([r for r in records if r.get("set") in with_plugin])
    b = counts([r for r in records if r.get("set") in without_plugin])
    chance = fisher_exact(a["crashes"], a["runs"], b["crashes"], b["runs"])
    higher = fisher_exact_greater(a["crashes"], a["runs"], b["crashes"], b["runs"])
    split = binomial_split(a["crashes"], b["crashes"], a["runs"] / max(1, a["runs"] + b["runs"]))
    return (f"STRESS with-plugin runs={a['runs']} crashes={a['crashes']} without-plugin runs={b['runs']} "
            f"crashes={b['crashes']} chance={chance:.3g} (Fisher exact, two-sided) chance_higher={higher:.3g} (one-sided) "
            f"split_chance={split:.3g} (binomial test of the crashes' split by runs)")


def pace_line(records, target=10000):
    """How long a run takes, start to exit, and what that makes of a target number of runs in one loop."""
    durations = [r["duration_s"] for r in records if r.get("duration_s") is not None]
    if not durations:
        return "STRESS pace=-"
    mean = statistics.fmean(durations)
    return (f"STRESS pace mean_run={mean:.1f}s: {target} runs take about {target * mean / 3600:.1f} h in one loop, "
            f"{target * mean / 3600 / 4:.1f} h in four")


def crash_signature(record):
    """What a crash looked like, in a few words: the signal or sanitizer finding, the thread and the top frames
    with a name."""
    finding = record.get("sanitizer") or record.get("backtrace") or {}
    kind = finding.get("kind") or finding.get("signal") or record.get("signal") or "?"
    names = [f["function"] for f in finding.get("frames", []) if f["function"] not in ("??", "???")][:3]
    thread = f" in {finding['thread']}" if finding.get("thread") else ""
    ours = " (ours on the stack)" if finding.get("ours_on_crashing_stack") else ""
    return f"{kind}{thread}: {' < '.join(names) or '-'}{ours}"


def crash_lines(records, sets):
    """One line per set and kind of crash: how often, and how often after OBS said it could not clear every
    source (a leak at exit, which can itself end in a crash)."""
    lines = []
    for name in sets:
        kinds = {}
        for record in (r for r in records if r.get("set") == name and r.get("crash")):
            seen = kinds.setdefault(crash_signature(record), [0, 0])
            seen[0] += 1
            seen[1] += 1 if record.get("leak") else 0
        for signature, (count, after_leak) in sorted(kinds.items(), key=lambda item: -item[1][0]):
            lines.append(f"STRESS crash set={name} count={count} after_leak={after_leak} signature={signature}")
    return lines


def report(records, sets, anchor_of, with_plugin, without_plugin):
    """Every line of a run's report: per set, pooled, the pace, the kinds of crash, and per set again within
    each band of load."""
    lines = set_lines(records, sets, anchor_of) + [pooled_line(records, with_plugin, without_plugin),
                                                   pace_line(records)] + crash_lines(records, sets)
    for band in ("calm", "busy", "overloaded"):
        banded = [r for r in records if load_band(r) == band]
        if banded:
            lines += [line.replace("STRESS ", f"STRESS load={band} ", 1)
                      for line in set_lines(banded, sets, anchor_of)]
    return lines
