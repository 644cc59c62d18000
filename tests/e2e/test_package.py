"""The packages as a user meets them, with no build tree in sight: the Debian package installed with apt
into a clean copy of the dev root, and the tarball unpacked into a fresh profile of another clean copy.
Each time OBS starts there, loads the plug-in and adds its dock; after removal OBS starts without it and
nothing of the package is left."""

import argparse
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from obs_session import Checks, LeakAtExit, artifacts_root, leak_lines, seed_profile, start_xvfb  # noqa: E402

PLUGIN = "lumivexa-obs-plugin"
SYSTEM_MODULE = f"/usr/lib/x86_64-linux-gnu/obs-plugins/{PLUGIN}.so"
SYSTEM_DATA = f"/usr/share/obs/obs-plugins/{PLUGIN}"
PROFILE_HOME = "/tmp/user"


class CleanRoot:
    """A throw-away copy of the root this test runs in: an overlay whose lower layer is the root's own
    folder, which shows none of the mounts (the checkout, the build tree, /tmp) made on top of it."""

    def __init__(self, scratch, name):
        self.base = os.path.join(scratch, name)
        self.upper = os.path.join(self.base, "upper")
        self.root = os.path.join(self.base, "root")
        for d in (self.upper, os.path.join(self.base, "work"), self.root):
            os.makedirs(d)
        self._mount("-t", "overlay", "overlay", "-o",
                    f"lowerdir=/,upperdir={self.upper},workdir={os.path.join(self.base, 'work')}", self.root)
        self._mount("-t", "proc", "proc", os.path.join(self.root, "proc"))
        self._mount("--rbind", "/dev", os.path.join(self.root, "dev"))
        self._mount("-t", "tmpfs", "-o", "mode=1777", "tmpfs", os.path.join(self.root, "tmp"))
        self.xvfb = None

    @staticmethod
    def _mount(*args):
        subprocess.run(["mount", *args], check=True)

    def path(self, inside):
        return os.path.join(self.root, inside.lstrip("/"))

    def run(self, *command, check=True):
        result = subprocess.run(["chroot", self.root, "/usr/bin/env", "-i", "PATH=/usr/bin:/bin:/usr/sbin:/sbin",
                                 "HOME=/root", "LANG=C.UTF-8", "DEBIAN_FRONTEND=noninteractive", *command],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if check and result.returncode != 0:
            raise RuntimeError(f"{' '.join(command)} failed with {result.returncode}:\n{result.stdout[-3000:]}")
        return result

    def fresh_profile(self):
        config = self.path(f"{PROFILE_HOME}/.config/obs-studio")
        shutil.rmtree(self.path(PROFILE_HOME), ignore_errors=True)
        seed_profile(config)
        return config

    def start_obs_until(self, config, artifacts, tag, timeout=90):
        """Starts OBS on a virtual screen inside this root, waits until its log shows the module list,
        ends it cleanly and returns (exit code, log text)."""
        earlier = set(glob.glob(os.path.join(config, "logs", "*.txt")))
        display = self._start_xvfb()
        env = ["PATH=/usr/bin:/bin", f"HOME={PROFILE_HOME}", f"DISPLAY={display}", "LANG=C.UTF-8",
               "LIBGL_ALWAYS_SOFTWARE=1", "QT_QPA_PLATFORM=xcb"]
        out = open(os.path.join(artifacts, f"obs-stdout-{tag}.txt"), "w")
        obs = subprocess.Popen(["chroot", self.root, "/usr/bin/env", "-i", *env, "/bin/sh", "-c",
                                f"cd {PROFILE_HOME} && exec obs --multi --disable-shutdown-check "
                                "--disable-missing-files-check"], stdout=out, stderr=subprocess.STDOUT)
        log = ""
        deadline = time.time() + timeout
        try:
            while time.time() < deadline and obs.poll() is None:
                log = read_new_log(config, earlier)
                # The module list comes after every module's load; the dock, if any, is added by then.
                if "Loaded Modules:" in log and re.search(r"Loaded Modules:(.*\n){3}", log):
                    break
                time.sleep(0.3)
            time.sleep(0.5)
        finally:
            if obs.poll() is None:
                obs.send_signal(signal.SIGTERM)
            try:
                code = obs.wait(60)
            except subprocess.TimeoutExpired:
                obs.kill()
                code = obs.wait()
            out.close()
            self.xvfb.terminate()
            self.xvfb.wait()
        log = read_new_log(config, earlier)
        with open(os.path.join(artifacts, f"obs-log-{tag}.txt"), "w") as f:
            f.write(log)
        leaked = leak_lines(log)
        if leaked:
            raise LeakAtExit(f"OBS ({tag}) ended with sources still referenced:\n" + "\n".join(leaked))
        return code, log

    def _start_xvfb(self):
        self.xvfb, display = start_xvfb("1280x800x24", first=20, root=self.root, launcher=("chroot", self.root))
        return display

    def leftovers(self):
        """Every file or folder of the overlay's changes whose name mentions the plug-in."""
        found = []
        for top, dirs, files in os.walk(self.upper):
            for name in dirs + files:
                if PLUGIN in name:
                    found.append(os.path.relpath(os.path.join(top, name), self.upper))
        return found

    def close(self):
        subprocess.run(["umount", "-R", "-l", self.root], check=False)


def read_new_log(config, earlier):
    """The log of the OBS started last: the newest one that was not there before it started."""
    logs = sorted(set(glob.glob(os.path.join(config, "logs", "*.txt"))) - earlier, key=os.path.getmtime)
    if not logs:
        return ""
    with open(logs[-1], encoding="utf-8", errors="replace") as f:
        return f.read()


def loaded_modules(log):
    found = re.search(r"Loaded Modules:\n((?:[^\n]*:\s+\S+\.so\n)+)", log)
    return re.findall(r"(\S+\.so)\n", found.group(1)) if found else []


def check_loaded(checks, what, code, log, module_dir):
    checks.check(f"{what}: OBS lists the plug-in among its loaded modules", f"{PLUGIN}.so" in loaded_modules(log),
                 loaded_modules(log))
    checks.check(f"{what}: the dock is added", "[lumivexa-obs-plugin] Lumivexa dock added successfully" in log)
    checks.check(f"{what}: the module is the installed one", f"Qt plugin path added: {module_dir}" in log,
                 re.findall(r"Qt plugin path added: .*", log))
    checks.check(f"{what}: its texts are found", not re.search(r"Failed to load '[^']*' text for module: '"
                                                               + PLUGIN, log))
    checks.check(f"{what}: OBS exits cleanly", code == 0, code)


def check_deb(checks, deb, scratch, artifacts):
    root = CleanRoot(scratch, "deb")
    try:
        checks.check("the clean root has no build tree", not glob.glob(root.path("/work/*/build*"))
                     and not os.path.exists(root.path(SYSTEM_MODULE)))
        shutil.copy(deb, root.path("/tmp"))
        installed = root.run("apt-get", "install", "-y", "--no-install-recommends",
                             "/tmp/" + os.path.basename(deb), check=False)
        with open(os.path.join(artifacts, "apt-install.txt"), "w") as f:
            f.write(installed.stdout)
        if not checks.check("apt installs the Debian package from what the root already has", installed.returncode == 0,
                            installed.stdout[-2000:]):
            return
        files = root.run("dpkg-query", "-L", PLUGIN).stdout.split()
        checks.check("the module is in Debian's system plug-in folder", SYSTEM_MODULE in files, files)
        checks.check("its texts are in the plug-in's data folder", f"{SYSTEM_DATA}/locale/fa-IR.ini" in files
                     and f"{SYSTEM_DATA}/locale/en-US.ini" in files, files)
        config = root.fresh_profile()
        code, log = root.start_obs_until(config, artifacts, "deb")
        check_loaded(checks, "Debian package", code, log, os.path.dirname(SYSTEM_MODULE))

        removed = root.run("apt-get", "purge", "-y", PLUGIN, check=False)
        checks.check("apt removes the package", removed.returncode == 0, removed.stdout[-2000:])
        left = [f for f in files if (f == SYSTEM_MODULE or f.startswith(SYSTEM_DATA)) and os.path.lexists(root.path(f))]
        checks.check("no file of the package is left", not left, left)
        status = root.run("dpkg-query", "-W", "-f=${db:Status-Status}", PLUGIN, check=False)
        checks.check("dpkg no longer knows the package", status.returncode != 0 or status.stdout == "not-installed",
                     status.stdout)
        checks.check("nothing named after the plug-in is left in the root", not root.leftovers(), root.leftovers())
        config = root.fresh_profile()
        code, log = root.start_obs_until(config, artifacts, "deb-removed")
        checks.check("after removal OBS starts without the plug-in", code == 0 and loaded_modules(log)
                     and f"{PLUGIN}.so" not in loaded_modules(log), loaded_modules(log))
    finally:
        root.close()


def check_tarball(checks, tarball, scratch, artifacts):
    root = CleanRoot(scratch, "tarball")
    try:
        config = root.fresh_profile()
        plugins = os.path.join(config, "plugins")
        os.makedirs(plugins)
        names = subprocess.run(["tar", "-tzf", tarball], check=True, stdout=subprocess.PIPE, text=True).stdout.split()
        checks.check("the tarball holds the per-user layout, under one folder",
                     f"{PLUGIN}/bin/64bit/{PLUGIN}.so" in names and f"{PLUGIN}/data/locale/fa-IR.ini" in names
                     and all(n.startswith(f"{PLUGIN}/") for n in names), names)
        subprocess.run(["tar", "-xzf", tarball, "-C", plugins], check=True)
        code, log = root.start_obs_until(config, artifacts, "tarball")
        check_loaded(checks, "tarball", code, log, f"{PROFILE_HOME}/.config/obs-studio/plugins/{PLUGIN}/bin/64bit")

        shutil.rmtree(os.path.join(plugins, PLUGIN))
        code, log = root.start_obs_until(config, artifacts, "tarball-removed")
        checks.check("after removing its folder OBS starts without the plug-in", code == 0 and loaded_modules(log)
                     and f"{PLUGIN}.so" not in loaded_modules(log), loaded_modules(log))
        checks.check("the tarball put nothing outside the profile", not root.leftovers(), root.leftovers())
    finally:
        root.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--packages", help="folder of the packages (default: build-package/packages)")
    args = parser.parse_args()
    packages = args.packages or os.path.join(args.source_dir, "build-package", "packages")
    debs = glob.glob(os.path.join(packages, "*.deb"))
    tarballs = glob.glob(os.path.join(packages, "*.tar.gz"))
    if len(debs) != 1 or len(tarballs) != 1:
        print(f"SKIP no packages in {packages}; tools/dev package makes them (tools/dev test does)")
        return 77

    # The mounts of the clean roots live in a mount namespace of this test's own (the one it is started in
    # is private already: tools/dev makes it so), and their OBS in a network of its own, so that its
    # update check reaches no other test's service.
    if os.environ.get("LUMIVEXA_PACKAGE_TEST_NAMESPACE") != "1":
        env = dict(os.environ, LUMIVEXA_PACKAGE_TEST_NAMESPACE="1")
        return subprocess.run([os.path.join(args.source_dir, "tools", "private-network"), "unshare", "--mount",
                               "--propagation", "unchanged", sys.executable, *sys.argv], env=env).returncode

    artifacts = os.path.join(artifacts_root(args.build_dir), "e2e_package")
    shutil.rmtree(artifacts, ignore_errors=True)
    os.makedirs(artifacts)
    checks = Checks()
    scratch = tempfile.mkdtemp(prefix="lumivexa-package-")
    try:
        check_deb(checks, debs[0], scratch, artifacts)
        check_tarball(checks, tarballs[0], scratch, artifacts)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
