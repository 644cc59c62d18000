"""Real OBS started and ended again and again, round by round across module sets (the plug-in with the test
driver, the driver alone, bare OBS, and each again with the sanitizer runtime and the sanitizer builds of our
modules), to count crashes, hangs and sources held at exit per set, and to tell whether the sets' crash counts
differ by more than luck. Run by tools/dev stress; not part of the tests.

Every run is one cycle: start and exit once ready; exit at a random moment of start-up or of the saved
session's restore; ten scene-collection switches, then exit; an add and its undo, then exit. Some rounds pin
OBS to one or two cores with a second OBS beside it on the same cores. Every run's record (exit code, signal,
backtrace of a core, sanitizer finding, OBS's exit timings, the machine's load) goes to runs.jsonl as it ends;
the report is printed at the end and by --report over any number of such files."""

import argparse
import glob
import json
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKOUT = os.path.normpath(os.path.join(HERE, "..", ".."))
# Where our code's frames point when it has debug information.
OUR_SOURCES = (os.path.join(CHECKOUT, "src") + os.sep, os.path.join(CHECKOUT, "tests", "e2e", "driver") + os.sep)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.path.insert(0, HERE)
from crash_reports import GDB_COMMANDS, exit_timings, parse_backtrace, parse_sanitizer_report, summary_of_crash  # noqa: E402,E501
from obs_session import (Checks, NotReady, ObsSession, PortTaken, Standin, ends_with_test, free_port,  # noqa: E402
                         leak_lines, start_xvfb)
from stress_figures import report  # noqa: E402
from test_components import Catalogue, Run  # noqa: E402
from test_dock_shell import locale  # noqa: E402

# name: (build, our plug-in, the test driver)
SETS = {
    "plugin": ("plain", True, True),
    "driver": ("plain", False, True),
    "bare": ("plain", False, False),
    "plugin-asan": ("sanitize", True, True),
    "driver-asan": ("sanitize", False, True),
    "bare-asan": ("sanitize", False, False),
}
# Each set is held against bare OBS of the same build.
ANCHOR = {name: ("bare" if build == "plain" else "bare-asan") for name, (build, _, _) in SETS.items()}
WITH_PLUGIN = tuple(name for name, (_, plugin, _) in SETS.items() if plugin)
WITHOUT_PLUGIN = tuple(name for name in SETS if name not in WITH_PLUGIN)
KINDS = ("ready-exit", "random-exit", "switches", "add-undo")
# Pinning by round: none, one core (with a second OBS beside), two cores (with a second OBS beside).
PINNING = (0, 1, 2)
CRASH_SIGNALS = {signal.SIGSEGV, signal.SIGABRT, signal.SIGBUS, signal.SIGILL, signal.SIGFPE, signal.SIGTRAP}
OTHER_COLLECTION = "Stress other"
SWITCHES = 10
ADDED = "neon-corner-overlay"


def loadavg():
    return os.getloadavg()[0]


def child_with_cores():
    """In the child before OBS: cores are written (into its working folder), and it ends with the tool."""
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    ends_with_test()


def sanitizer_runtime():
    """The sanitizer runtimes that our sanitizer builds link, preloaded so that they come first in OBS, which
    is not built with them."""
    names = []
    for library in ("libasan.so", "libubsan.so"):
        path = subprocess.run(["g++", f"-print-file-name={library}"], capture_output=True, text=True).stdout.strip()
        if not os.path.isabs(path):
            raise RuntimeError(f"no {library} for the sanitizer sets")
        names.append(os.path.realpath(path))
    return ":".join(names)


class StressSession(ObsSession):
    """One profile of one module set, started again and again on its own X screen."""

    def __init__(self, build_dir, artifacts, name, plugin, driver, sanitizer_env, display):
        self.with_plugin, self.with_driver = plugin, driver
        super().__init__(build_dir, artifacts, name, display=display, environment=sanitizer_env)
        # Cores of OBS land in its working folder: kept on disk beside the run's artifacts, not in memory.
        self.working_dir = self.artifacts
        self.sanitizer_prefix = os.path.join(self.artifacts, "sanitizer")
        if sanitizer_env:
            self.environment["ASAN_OPTIONS"] += f":log_path={self.sanitizer_prefix}"
            self.environment["UBSAN_OPTIONS"] += f":log_path={self.sanitizer_prefix}"

    def _install_plugins(self):
        plugins = os.path.join(self.config, "plugins")
        if self.with_plugin:
            subprocess.run(["cmake", "--install", self.build_dir, "--prefix",
                            os.path.join(plugins, "lumivexa-obs-plugin")], check=True, stdout=subprocess.DEVNULL)
        if self.with_driver:
            driver = os.path.join(plugins, "lumivexa-e2e-driver", "bin", "64bit")
            os.makedirs(driver)
            shutil.copy(os.path.join(self.build_dir, "tests", "e2e", "lumivexa-e2e-driver.so"), driver)

    def wait_ready(self, deadline):
        """Until OBS has finished loading: the protocol then answers instead of saying it is not ready."""
        while True:
            try:
                return self.request("GetSceneCollectionList")
            except NotReady:
                if time.time() > deadline:
                    raise
                time.sleep(0.1)


class Loop:
    """The runs of one loop: its sessions, one per module set, and the records it writes."""

    def __init__(self, args, name, catalogue, texts, sanitizer_env, records, lock):
        self.args = args
        self.name = name
        self.records = records
        self.lock = lock
        self.rng = random.Random(f"{args.seed}-{name}")
        self.xvfb, display = start_xvfb(first=100 if name == "main" else 150)
        self.catalogue, self.texts = catalogue, texts
        self.sessions = {}
        self.set_up = set()
        self.ready_times = {}
        for set_name in args.sets:
            build, plugin, driver = SETS[set_name]
            build_dir = args.sanitize_build_dir if build == "sanitize" else args.build_dir
            environment = dict(sanitizer_env) if build == "sanitize" else {}
            self.sessions[set_name] = StressSession(build_dir, args.out, f"{name}-{set_name}", plugin, driver,
                                                    environment, display)

    def close(self):
        for session in self.sessions.values():
            if session.obs and session.obs.poll() is None:
                session.obs.kill()
                session.obs.wait()
            shutil.rmtree(session.home, ignore_errors=True)
        self.xvfb.terminate()
        self.xvfb.wait()

    # The cycles. Each returns once it has done its steps; the exit and its reading come after.
    def _ready(self, session, set_name, started):
        deadline = time.time() + self.args.start_timeout
        session.connect(started, deadline)
        session.wait_ready(deadline)
        self.ready_times[set_name] = time.time() - started

    def setup(self, session, set_name, started, tone, picture):
        """The first run of a profile: its scenes and sources in two collections, and, with the plug-in, the
        account signed in, so that every later start restores the saved session."""
        self._ready(session, set_name, started)
        first = session.request("GetSceneCollectionList")["currentSceneCollectionName"]
        fill_collection(session, "A", tone, picture)
        session.request("CreateSceneCollection", {"sceneCollectionName": OTHER_COLLECTION})
        fill_collection(session, "B", tone, picture)
        session.request("SetCurrentSceneCollection", {"sceneCollectionName": first})
        if session.with_plugin:
            session.driver("ShowDock")
            session.wait_for(lambda s: s["dockVisible"] and s["widgets"]["loginButton"]["visible"],
                             "the sign-in view", timeout=60)
            session.sign_in("unlimited", "unlimited-password")
            session.wait_for(lambda s: any(c["inView"] for c in s["cards"]), "the product cards", timeout=90)

    def random_exit(self, session, set_name, started):
        """Waits a random time within start-up and the saved session's restore (a few seconds past the
        last start of this set that became ready)."""
        window = self.ready_times.get(set_name, 6.0) + 3.0
        moment = self.rng.uniform(0.0, window)
        while time.time() - started < moment and session.obs.poll() is None:
            time.sleep(0.02)
        return round(moment, 3)

    def switches(self, session, set_name, started):
        self._ready(session, set_name, started)
        collections = session.request("GetSceneCollectionList")
        current = collections["currentSceneCollectionName"]
        other = next(c for c in collections["sceneCollections"] if c != current)
        for number in range(SWITCHES):
            session.request("SetCurrentSceneCollection", {"sceneCollectionName": other if number % 2 == 0 else current})
        if session.with_driver:
            # OBS's source labels still alive at each clean-up (when the scene-clearing hold lets go of its
            # scenes), and once OBS has processed its deferred deletions after it.
            moments = session.driver("SceneClearings")["clearings"]
            return {"labels_at_cleanup": [m["sourceLabels"] for m in moments if m["moment"] == "cleanup"],
                    "labels_after_cleanup": [m["sourceLabels"] for m in moments if m["moment"] == "after cleanup"],
                    "scenes_kept_at_label_deletion": [(m["scenesKept"], m["scenes"]) for m in moments
                                                      if m["moment"] == "deferred deletes"]}
        return {}

    def add_undo(self, session, set_name, started, picture):
        self._ready(session, set_name, started)
        if session.with_plugin:
            # The dock's own add, into the current scene, and OBS's own Edit -> Undo of it.
            session.driver("ShowDock")
            session.wait_for(lambda s: any(c["inView"] for c in s["cards"]), "the restored session's cards",
                             timeout=90)
            steps = Run(session, Checks(), self.catalogue, self.texts)
            steps.click(ADDED)
            outcome, _ = steps.wait_finished(ADDED, timeout=90)
            if outcome != "Component.Added":
                raise RuntimeError(f"the add ended with {outcome}")
            steps.edit("undo")
        else:
            # Without the plug-in, the same kind of source made and taken away through the protocol.
            scene = session.request("GetCurrentProgramScene")["currentProgramSceneName"]
            session.request("CreateInput", {"sceneName": scene, "inputName": "Stress added",
                                            "inputKind": "image_source", "inputSettings": {"file": picture}})
            session.request("RemoveInput", {"inputName": "Stress added"})

    def one_run(self, set_name, kind, round_number, cores, beside, tone, picture):
        """One run of a set: a profile's first run sets it up, and is a run of its own."""
        if set_name not in self.set_up and kind != "setup":
            print_run(self.one_run(set_name, "setup", round_number, (), beside, tone, picture))
        self.set_up.add(set_name)
        session = self.sessions[set_name]
        record = {"set": set_name, "kind": kind, "round": round_number, "loop": self.name, "pinned": len(cores),
                  "beside": beside, "cores": os.cpu_count(), "load_start": loadavg(), "time": time.time()}
        for stale in glob.glob(os.path.join(session.working_dir, "core*")) + glob.glob(session.sanitizer_prefix + "*"):
            os.remove(stale)
        session.launcher = ("taskset", "-c", ",".join(map(str, cores))) if cores else ()
        started = time.time()
        session.launch(child_setup=child_with_cores)
        record["run"] = session.runs
        try:
            if kind == "setup":
                self.setup(session, set_name, started, tone, picture)
            elif kind == "ready-exit":
                self._ready(session, set_name, started)
            elif kind == "random-exit":
                record["term_at_s"] = self.random_exit(session, set_name, started)
            elif kind == "switches":
                record.update(self.switches(session, set_name, started))
            elif kind == "add-undo":
                self.add_undo(session, set_name, started, picture)
        except PortTaken as error:
            # Another process took the port between its pick and OBS's bind: the next run gets another.
            record["error"] = f"PortTaken: {error}"
            session.port = free_port()
            session._seed_remote_control()
        except Exception as error:  # noqa: BLE001 - a run that went wrong is a record, not the loop's end
            record["error"] = f"{type(error).__name__}: {error}"[:500]
        record["steps_s"] = round(time.time() - started, 3)
        self.finish(session, record, started)
        record["duration_s"] = round(time.time() - started, 3)
        record["load_end"] = loadavg()
        with self.lock:
            self.records.append(record)
            with open(os.path.join(self.args.out, "runs.jsonl"), "a") as f:
                f.write(json.dumps(record) + "\n")
        return record

    def finish(self, session, record, started):
        """Ends OBS as a desktop session does and reads what the run left: exit code, core, sanitizer report,
        OBS's log. SIGTERM is sent once more when OBS is still there after a while (OBS loses one that comes
        before its handler is set up); a run still there long after is a hang, backtraced alive and killed."""
        if session.ws:
            session.ws.close()
            session.ws = None
        process = session.obs
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
        try:
            process.wait(self.args.resend_after)
        except subprocess.TimeoutExpired:
            record["term_resent"] = True
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(self.args.hang_after)
            except subprocess.TimeoutExpired:
                record["hang"] = True
                record["backtrace"] = self.backtrace(["-p", str(process.pid)], session, record)
                process.kill()
                process.wait()
        session.obs = None
        code = process.returncode
        record["exit_code"] = code
        if code is not None and code < 0:
            record["signal"] = signal.Signals(-code).name
            if -code in CRASH_SIGNALS:
                record["crash"] = True
        cores = glob.glob(os.path.join(session.working_dir, "core*"))
        if cores:
            record["crash"] = True
            record["backtrace"] = self.backtrace(["/usr/bin/obs", cores[0]], session, record)
            if not self.args.keep_cores:
                for core in cores:
                    os.remove(core)
        for path in sorted(glob.glob(session.sanitizer_prefix + "*")):
            with open(path, errors="replace") as f:
                finding = parse_sanitizer_report(f.read(), OUR_SOURCES)
            kept = os.path.join(session.artifacts, f"sanitizer-run{session.runs}-{os.path.basename(path)}")
            shutil.move(path, kept)
            if finding:
                record["crash"] = True
                record["sanitizer"] = finding
                record["sanitizer_file"] = os.path.relpath(kept, self.args.out)
                break
        log = [p for p in glob.glob(os.path.join(session.config, "logs", "*.txt")) if os.path.getmtime(p) >= started - 1]
        if log:
            with open(max(log, key=os.path.getmtime), encoding="utf-8", errors="replace") as f:
                text = f.read()
            record.update(exit_timings(text))
            leaked = leak_lines(text)
            if leaked:
                record["leak"] = leaked[:10]
        if record.get("crash") or record.get("hang") or record.get("leak"):
            # Only a run that went wrong keeps its log and OBS's output.
            for path in log:
                shutil.copy(path, os.path.join(session.artifacts, f"obs-log-{session.runs}.txt"))
        elif os.path.exists(session.output_path()):
            os.remove(session.output_path())

    def backtrace(self, target, session, record):
        """gdb's backtrace of a core or a live process, kept beside the run, and read back."""
        commands = [part for command in GDB_COMMANDS for part in ("-ex", command)]
        result = subprocess.run(["gdb", "-batch", "-nx", *commands, *target], capture_output=True, text=True,
                                errors="replace", timeout=300)
        path = os.path.join(session.artifacts, f"backtrace-{session.runs}.txt")
        with open(path, "w") as f:
            f.write(result.stdout + result.stderr)
        record["backtrace_file"] = os.path.relpath(path, self.args.out)
        return parse_backtrace(result.stdout, OUR_SOURCES)


def fill_collection(session, mark, tone, picture):
    """A colour, a picture and a looping sound in the collection's one scene: sources that the mixer and the
    source list show with labels of their own. One scene only: bare OBS's clearing walk can lose the scenes
    after the first one (what the plug-in's scene-clearing hold is there for), and then it leaks them and
    crashes at exit in nearly every run, which would hide every other crash of the sets without the plug-in."""
    scene = session.request("GetCurrentProgramScene")["currentProgramSceneName"]
    for kind, name, settings in (("color_source_v3", "colour", {"width": 320, "height": 180}),
                                 ("image_source", "picture", {"file": picture}),
                                 ("ffmpeg_source", "tone", {"local_file": tone, "looping": True})):
        session.request("CreateInput", {"sceneName": scene, "inputName": f"Stress {mark} {name}", "inputKind": kind,
                                        "inputSettings": settings})


def make_tone(folder):
    path = os.path.join(folder, "tone.ogg")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                    "-c:a", "libvorbis", path], check=True)
    return path


def pick_cores(rng, count):
    available = sorted(os.sched_getaffinity(0))
    return sorted(rng.sample(available, min(count, len(available))))


def run(args):
    os.makedirs(args.out, exist_ok=True)
    fixtures = os.path.join(args.build_dir, "fixtures")
    catalogue = Catalogue(os.path.join(fixtures, "catalogue.json"))
    texts = locale(CHECKOUT, "fa-IR")
    picture = sorted(glob.glob(os.path.join(fixtures, "previews", "*.png")))[0]
    tone = make_tone(args.out)
    sanitizer_env = {"LD_PRELOAD": sanitizer_runtime() if any(SETS[s][0] == "sanitize" for s in args.sets) else "",
                     "ASAN_OPTIONS": "detect_leaks=0:alloc_dealloc_mismatch=0:detect_odr_violation=0",
                     "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1"}
    standin = Standin(args.build_dir, args.out, extra=["--catalogue", os.path.join(fixtures, "catalogue.json")])
    records, lock = [], threading.Lock()
    loops = [Loop(args, name, catalogue, texts, sanitizer_env, records, lock) for name in ("main", "beside")]
    rng = random.Random(args.seed)
    try:
        round_number = 0
        while len(records) < args.cycles:
            round_number += 1
            kind = KINDS[(round_number - 1) % len(KINDS)]
            pinned = PINNING[((round_number - 1) // len(KINDS)) % len(PINNING)]
            order = list(args.sets)
            rng.shuffle(order)
            for set_name in order:
                if len(records) >= args.cycles:
                    break
                cores = pick_cores(rng, pinned) if pinned else ()
                if pinned:
                    # A second OBS of the same set on the same cores, at the same time.
                    beside = threading.Thread(target=lambda: print_run(
                        loops[1].one_run(set_name, kind, round_number, cores, True, tone, picture)))
                    beside.start()
                print_run(loops[0].one_run(set_name, kind, round_number, cores, False, tone, picture))
                if pinned:
                    beside.join()
    finally:
        for loop in loops:
            loop.close()
        standin.stop()
    for line in report(records, args.sets, ANCHOR, WITH_PLUGIN, WITHOUT_PLUGIN):
        print(line)
    return 0


def print_run(record):
    what = "CRASH " + (summary_of_crash(record.get("sanitizer") or record.get("backtrace")) or record.get("signal", "")) \
        if record.get("crash") else "HANG" if record.get("hang") else "LEAK" if record.get("leak") else "ok"
    error = f" ({record['error']})" if record.get("error") else ""
    print(f"run {record['loop']} {record['set']} {record['kind']} round={record['round']} pinned={record['pinned']} "
          f"exit={record.get('exit_code')} load={record['load_start']:.1f}: {what}{error}", flush=True)


def read_records(paths):
    records = []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            records += [json.loads(line) for line in f if line.strip()]
    return records


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir")
    parser.add_argument("--sanitize-build-dir")
    parser.add_argument("--out")
    parser.add_argument("--cycles", type=int, default=120)
    parser.add_argument("--seed", default=str(int(time.time())))
    parser.add_argument("--start-timeout", type=float, default=120)
    parser.add_argument("--resend-after", type=float, default=20)
    parser.add_argument("--hang-after", type=float, default=90)
    parser.add_argument("--keep-cores", action="store_true")
    parser.add_argument("--sets", type=lambda text: text.split(","), default=list(SETS),
                        help="the module sets to run, by name, comma-separated (all by default)")
    parser.add_argument("--report", nargs="+", metavar="RUNS_JSONL", help="only print the report of these records")
    args = parser.parse_args()
    if args.report:
        for line in report(read_records(args.report), list(SETS), ANCHOR, WITH_PLUGIN, WITHOUT_PLUGIN):
            print(line)
        return 0
    unknown = [name for name in args.sets if name not in SETS]
    if unknown:
        parser.error(f"no module set named {', '.join(unknown)} (there are {', '.join(SETS)})")
    if not (args.build_dir and args.out) or (not args.sanitize_build_dir and any(
            SETS[name][0] == "sanitize" for name in args.sets)):
        parser.error("--build-dir and --out (and --sanitize-build-dir for the sanitizer sets) are needed for a run")
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
