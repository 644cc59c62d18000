"""What a stress run leaves behind, read back: gdb's backtraces of a core or of a process that hung, the
sanitizers' reports, and the lines of OBS's log that say how its exit went."""

import os
import re
from datetime import datetime

# Our own modules: a frame in one of them is our code on the stack.
OUR_MODULES = ("lumivexa-obs-plugin", "lumivexa-e2e-driver")

FRAME = re.compile(r"^#(?P<number>\d+)\s+(?:0x[0-9a-f]+ in )?(?P<function>.+?) \(.*?\)"
                   r"(?: at (?P<file>\S+))?(?: from (?P<library>\S+))?\s*$")
SANITIZER_FRAME = re.compile(r"^\s+#(?P<number>\d+) 0x[0-9a-f]+(?: in (?P<rest>.*?))?\s*(?:\((?P<module>[^()]*\+0x[0-9a-f]+)\))?"
                             r"(?: \(BuildId: [0-9a-f]+\))?\s*$")
THREAD_HEADER = re.compile(r"^Thread (?P<number>\d+) \(.*?LWP (?P<lwp>\d+)\)(?: \"(?P<name>[^\"]*)\")?\)?:?")
CURRENT_THREAD = re.compile(r"^\*\s+(?P<number>\d+)\s+Thread \S+ \(LWP (?P<lwp>\d+)\)(?: \"(?P<name>[^\"]*)\")?")
TIME_STAMP = re.compile(r"^(\d\d:\d\d:\d\d\.\d{3}): (.*)$")

# The gdb commands whose output parse_backtrace reads: the crashing (current) thread first, then all.
GDB_COMMANDS = ("set pagination off", "info threads", "echo === crashing thread\\n", "bt",
                "echo === all threads\\n", "thread apply all bt")


def _ours(function, where, our_sources):
    """A frame is ours when it is in one of our modules, or (with debug information) in one of our sources."""
    return any(module in (text or "") for text in (function, where) for module in OUR_MODULES) or any(
        (where or "").startswith(root) for root in our_sources)


def _frame(match, our_sources):
    function = match.group("function")
    where = match.group("file") or match.group("library") or ""
    return {"function": function, "where": where, "ours": _ours(function, where, our_sources)}


# Libraries on nearly every thread's stack, which say nothing of whose thread it is.
_COMMON_LIBRARIES = ("libc.so", "libstdc++.so", "libpthread", "ld-linux")


def thread_by_libraries(frames):
    """The crashing thread, named by the first library on its stack that is not the C or C++ runtime."""
    for frame in frames:
        library = os.path.basename(frame["where"]) if ".so" in frame["where"] else ""
        if library and not library.startswith(_COMMON_LIBRARIES):
            return f"a thread of {library}"
    return ""


def parse_backtrace(text, our_sources=()):
    """gdb's batch output for a core (or a live process): the signal, the crashing thread and its frames,
    every thread's frames, and whether any frame is ours (our_sources: the folders of our source files)."""
    signal = re.search(r"Program terminated with signal (SIG\w+)", text)
    current = next((m for m in map(CURRENT_THREAD.match, text.splitlines()) if m), None)
    crashing, threads, section, thread = [], [], None, None
    for line in text.splitlines():
        if line.startswith("=== crashing thread"):
            section = "crashing"
            continue
        if line.startswith("=== all threads"):
            section = "all"
            continue
        header = THREAD_HEADER.match(line)
        if header and section == "all":
            thread = {"number": int(header.group("number")), "lwp": int(header.group("lwp")),
                      "name": header.group("name") or "", "frames": []}
            threads.append(thread)
            continue
        frame = FRAME.match(line)
        if not frame:
            continue
        if section == "crashing":
            crashing.append(_frame(frame, our_sources))
        elif section == "all" and thread is not None:
            thread["frames"].append(_frame(frame, our_sources))
    if current:
        for candidate in threads:
            if candidate["lwp"] == int(current.group("lwp")):
                candidate["name"] = candidate["name"] or (current.group("name") or "")
    return {
        "signal": signal.group(1) if signal else "",
        # gdb names a core's threads only by number; the libraries on the crashing stack say whose it is.
        "thread": current.group("name") if current and current.group("name") else thread_by_libraries(crashing),
        "frames": crashing,
        "threads": threads,
        "ours_on_crashing_stack": any(f["ours"] for f in crashing),
        "ours_on_any_stack": any(f["ours"] for t in threads for f in t["frames"]) or any(f["ours"] for f in crashing),
    }


def sanitizer_frame_place(rest, module):
    """A sanitizer frame's function and place: "function file:line", "function (module+offset)" or only the
    module."""
    if module:
        return rest or "??", module
    function, _, where = rest.rpartition(" ")
    if function and (":" in where or "/" in where):
        return function, where
    return rest or "??", ""


def parse_sanitizer_report(text, our_sources=()):
    """The first finding of an AddressSanitizer or UndefinedBehaviorSanitizer report: its kind, the thread,
    the frames of its first stack, and whether any of them is in one of our modules. None when the text holds
    no finding."""
    lines = text.splitlines()
    kind, tool, thread, start = "", "", "", None
    for index, line in enumerate(lines):
        asan = re.search(r"ERROR: (AddressSanitizer|LeakSanitizer): (\S+)", line)
        ubsan = re.search(r"runtime error: (.*)$", line)
        if asan:
            tool, kind = asan.group(1), asan.group(2)
            found = re.search(r"\bT(\d+)\)?\s*$", line) or re.search(r"thread T(\d+)", lines[index + 1] if
                                                                    index + 1 < len(lines) else "")
            thread = f"T{found.group(1)}" if found else ""
        elif ubsan:
            tool, kind = "UndefinedBehaviorSanitizer", ubsan.group(1).strip()
        else:
            continue
        start = index
        break
    if start is None:
        return None
    if not thread:
        found = next((re.search(r"thread T(\d+)", line) for line in lines[start:start + 3]
                      if re.search(r"thread T(\d+)", line)), None)
        thread = f"T{found.group(1)}" if found else ""
    frames, seen_frame = [], False
    for line in lines[start + 1:]:
        match = SANITIZER_FRAME.match(line)
        if match:
            seen_frame = True
            function, where = sanitizer_frame_place(match.group("rest") or "", match.group("module") or "")
            frames.append({"function": function, "where": where, "ours": _ours(function, where, our_sources)})
        elif seen_frame:
            break
    return {"tool": tool, "kind": kind, "thread": thread, "frames": frames,
            "ours_on_crashing_stack": any(f["ours"] for f in frames)}


def _milliseconds(stamp):
    moment = datetime.strptime(stamp, "%H:%M:%S.%f")
    return ((moment.hour * 60 + moment.minute) * 60 + moment.second) * 1000 + moment.microsecond // 1000


def exit_timings(log_text):
    """When, in milliseconds after OBS began to shut down ("==== Shutting down"), OBS had cleared its scene
    data, our module said it was unloaded and obs-websocket began to unload; None for what the log does not
    show."""
    begun = cleared = plugin = websocket = None
    for line in log_text.splitlines():
        match = TIME_STAMP.match(line)
        if not match:
            continue
        stamp, message = match.groups()
        if message.startswith("==== Shutting down"):
            begun = _milliseconds(stamp)
        elif begun is not None and cleared is None and message.startswith("All scene data cleared"):
            cleared = _milliseconds(stamp) - begun
        elif begun is not None and "[lumivexa-obs-plugin] plugin unloaded" in message:
            plugin = _milliseconds(stamp) - begun
        elif begun is not None and "[obs-websocket] [obs_module_unload] Shutting down" in message:
            websocket = _milliseconds(stamp) - begun
    # A shutdown that runs over midnight wraps the clock.
    day = 24 * 3600 * 1000
    return {name: None if value is None else value % day for name, value in (
        ("scene_data_cleared_ms", cleared), ("plugin_unloaded_ms", plugin), ("websocket_unload_ms", websocket))}


def summary_of_crash(finding):
    """One short line for a crash: the signal or sanitizer kind, the thread and the top frames."""
    if not finding:
        return ""
    kind = finding.get("signal") or finding.get("kind") or "?"
    frames = " < ".join(f["function"] for f in finding.get("frames", [])[:4])
    thread = f" in {finding['thread']}" if finding.get("thread") else ""
    ours = " (ours on the stack)" if finding.get("ours_on_crashing_stack") else ""
    return f"{kind}{thread}: {frames}{ours}"
