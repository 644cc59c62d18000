"""Runs never collide: while something else holds the service host's port (as a demo or another
checkout's run would), two runs of this build's sign-in test start at once, each in a network of its own
made by tools/private-network, and both pass without reaching the other holder. A second service on a
taken address says in one line why it cannot start."""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from obs_session import Checks, Standin, artifacts_root, test_arguments  # noqa: E402


def network_of(pid):
    try:
        return os.readlink(f"/proc/{pid}/ns/net")
    except OSError:
        return None


def main():
    args = test_arguments()

    checks = Checks()
    artifacts = os.path.join(artifacts_root(args.build_dir), "e2e_isolated_runs")
    shutil.rmtree(artifacts, ignore_errors=True)
    os.makedirs(os.path.join(artifacts, "taken"))
    checks.check("this run has a network of its own, not the machine's", network_of("self") != network_of(1),
                 "run the tests through tools/dev test")

    holder = Standin(args.build_dir, artifacts)
    try:
        try:
            Standin(args.build_dir, os.path.join(artifacts, "taken"))
            checks.check("a second service on a taken address fails", False)
        except RuntimeError as error:
            message = str(error)
            print(f"the refusal reads: {message}")
            checks.check("the refusal is one line naming the address, the error and what to do",
                         "\n" not in message and "127.0.0.1:443" in message and "in use" in message
                         and "tools/dev" in message, message)

        script = os.path.join(args.source_dir, "tests", "e2e", "test_sign_in.py")
        runs = []
        for n in (1, 2):
            env = dict(os.environ, LUMIVEXA_ARTIFACTS=os.path.join(artifacts, f"run-{n}"))
            out = open(os.path.join(artifacts, f"run-{n}.txt"), "w")
            runs.append((subprocess.Popen([os.path.join(args.source_dir, "tools", "private-network"), sys.executable,
                                           script, "--build-dir", args.build_dir, "--source-dir", args.source_dir],
                                          env=env, stdout=out, stderr=subprocess.STDOUT), out))
        for n, (process, out) in enumerate(runs, 1):
            code = process.wait(timeout=540)
            out.close()
            with open(out.name, errors="replace") as f:
                tail = "".join(f.readlines()[-8:])
            checks.check(f"run {n} of two at once passes", code == 0, f"exit {code}:\n{tail}")
        counts = holder.control("/counters")["counts"]
        checks.check("neither run reached the service that holds this network's port", not any(counts.values()),
                     counts)
    finally:
        holder.stop()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
