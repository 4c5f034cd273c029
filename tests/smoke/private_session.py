"""A desktop session of the tests' own: its home, its runtime folder and its
session bus, which carries the accessibility bus. Nothing of it is shared
with another session on the machine: the accessibility bus's socket lies in
the runtime folder, and a screen reader's settings in the home."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from smoke_test import Failure, base_environment, stop

BUS_START_TIMEOUT = 30.0


def private_environment(workdir):
    """The environment of a session in `workdir`: a home and a runtime folder
    (0700) of its own, no session bus yet."""
    home = os.path.join(workdir, "home")
    runtime = os.path.join(workdir, "runtime")
    for folder in (home, runtime):
        os.makedirs(folder, mode=0o700)
    env = base_environment(runtime)
    for name in list(env):
        if name.startswith(("XDG_", "DBUS_", "AT_SPI_")) or name == "DISPLAY":
            del env[name]
    env.update(HOME=home, XDG_RUNTIME_DIR=runtime,
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"))
    return env


class SessionBus:
    """A session bus started in `env`, which the services it starts (the
    accessibility bus among them) inherit; `env` gains its address."""

    def __init__(self, env, log):
        read_end, write_end = os.pipe()
        try:
            self.process = subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", f"--print-address={write_end}"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env, pass_fds=(write_end,))
        finally:
            os.close(write_end)
        address = b""
        deadline = time.monotonic() + BUS_START_TIMEOUT
        try:
            while not address.endswith(b"\n"):
                if time.monotonic() > deadline:
                    raise Failure("the session bus did not report its address in time")
                chunk = os.read(read_end, 256)
                if not chunk:
                    raise Failure("the session bus exited before reporting its address")
                address += chunk
        except BaseException:
            stop(self.process)
            raise
        finally:
            os.close(read_end)
        env["DBUS_SESSION_BUS_ADDRESS"] = address.decode().strip()

    def stop(self):
        stop(self.process)


def enable_accessibility(env):
    """As a desktop does when a screen reader starts: the accessibility bus is
    asked for (D-Bus starts it) and told that assistive technology listens."""
    enabled = subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
         "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
         "variant:boolean:true"], env=env, capture_output=True, text=True, timeout=30)
    if enabled.returncode != 0:
        raise Failure(f"the accessibility bus did not start: {enabled.stderr.strip()}")


IN_SESSION = "--in-private-session"


def rerun_in_private_session(script, argv, workdir):
    """Runs `script` again with `argv` and IN_SESSION `workdir`, in a private
    session made in `workdir`, with accessibility on; its exit status. A
    script that reads the accessibility bus itself must be started with the
    session's environment to find it."""
    env = private_environment(workdir)
    with open(os.path.join(workdir, "session-bus.log"), "wb") as log:
        bus = SessionBus(env, log)
        try:
            enable_accessibility(env)
            return subprocess.run(["/usr/bin/python3", script, *argv, IN_SESSION, workdir],
                                  env=env).returncode
        finally:
            bus.stop()


def main_in_private_session(script, workdir, argv, prefix, run):
    """A test's whole main. Inside the session (`workdir` is what IN_SESSION
    gave), `run(workdir)`; outside it, `script` again with `argv` in a
    session of its own in a fresh folder named from `prefix`, removed after.
    Exits with the status: 0 passed, 1 failed, 77 skipped."""
    if workdir:
        try:
            sys.exit(run(workdir))
        except Failure as error:
            print(f"FAIL: {error}")
            sys.exit(1)
    workdir = tempfile.mkdtemp(prefix=prefix)
    try:
        status = rerun_in_private_session(os.path.abspath(script), argv, workdir)
    except Failure as error:
        print(f"FAIL: {error}")
        status = 1
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    if status == 0:
        print("passed")
    sys.exit(status)
