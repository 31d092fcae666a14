#!/usr/bin/env python3
"""Starts the program many times and counts the starts that hang.

Each start is the wizard's first start for an account of the test directory
source (zudadu/base/plat/tests/helpers/DirectoryNss.c, ZZ_DIR_NSS_LIST
accounts listed): the program kept in a folder 0775 of the account's own
group (umask 002, a private group per user) with settings files below it,
a fresh HOME, its log file on (the wizard's default), on an Xvfb of the
script's own. A start counts as shown when a window of the program's is
visible within the limit, as hung when the program still runs without one
then (its threads' stacks are kept, then it is killed), and as ended when it
ended before any window (its output is kept).

Needs root: each start runs in a mount namespace of its own, with the
directory source named in its /etc/nsswitch.conf and a /tmp of its own
(the single-instance socket lives there), as the account (setpriv). Needs
Xvfb, xdotool, unshare and setpriv; gdb for the stacks of a hang.

  scripts/start_hang_check.py --program build/release/ravazidedoraror \\
      --nss build/test/zudadu/base/plat/nss/libnss_zzdir.so.2 --starts 200

The starts run in --parallel lanes (one account each); the exit status is 1
when any start hung or ended without a window.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

FILES = ["config.d/common", "config.d/common.custom", "config.d/ravazidedoraror",
         "policy.d/common", "policy.d/ravazidedoraror"]


def start_xvfb():
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-nolisten", "tcp",
                             "-screen", "0", "1280x1024x24"],
                            pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(r)
    return proc, ":" + number.decode().strip()


def own(path, uid, mode):
    os.chown(path, uid, uid)
    os.chmod(path, mode)


class Lane:
    """One account's starts, one after the other."""

    def __init__(self, args, root, display, index):
        self.args = args
        self.display = display
        self.uid = 200000 + args.first_account + index
        self.dir = os.path.join(root, "lane%d" % index)
        os.mkdir(self.dir)
        os.chmod(self.dir, 0o755)
        prog = os.path.join(self.dir, "prog")
        os.mkdir(prog)
        own(prog, self.uid, 0o775)
        for sub in ["ziz", "ziz/config.d", "ziz/policy.d"]:
            os.mkdir(os.path.join(prog, sub))
            own(os.path.join(prog, sub), self.uid, 0o775)
        for i in range(args.files):
            f = os.path.join(prog, "ziz", FILES[i])
            with open(f, "w") as out:
                out.write("# settings\n")
            own(f, self.uid, 0o664)
        self.program = os.path.join(prog, "ravazidedoraror")
        shutil.copyfile(args.program, self.program)
        own(self.program, self.uid, 0o775)
        self.results = []

    def visible(self, pid):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                             env=dict(os.environ, DISPLAY=self.display),
                             capture_output=True, text=True).stdout
        return bool(out.strip())

    def start(self, n):
        home = os.path.join(self.dir, "home")
        tmp = os.path.join(self.dir, "tmp")
        for d in (home, tmp):
            shutil.rmtree(d, ignore_errors=True)
        os.mkdir(home)
        own(home, self.uid, 0o700)
        os.mkdir(tmp)
        os.chmod(tmp, 0o1777)
        env = ["HOME=" + home, "DISPLAY=" + self.display, "LANG=C", "PATH=/usr/bin:/bin",
               "LD_LIBRARY_PATH=" + os.path.join(self.args.root, "nss"),
               "ZZ_DIR_NSS_LIST=%d" % self.args.accounts]
        env += self.args.env
        inner = ("mount --bind {conf} /etc/nsswitch.conf && mount --bind {tmp} /tmp && "
                 "umask 002 && exec setpriv --reuid={uid} --regid={uid} --clear-groups "
                 "env -i {env} {prog}").format(
                     conf=os.path.join(self.args.root, "nsswitch.conf"), tmp=tmp, uid=self.uid,
                     env=" ".join("'%s'" % e for e in env), prog=self.program)
        out = open(os.path.join(self.dir, "out"), "w+")
        t0 = time.monotonic()
        # unshare, sh, setpriv and env each exec the next: the pid is the
        # program's.
        proc = subprocess.Popen(["unshare", "-m", "--propagation", "private", "sh", "-c", inner],
                                stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        result = None
        while result is None:
            if proc.poll() is not None:
                out.seek(0)
                result = ("ended", time.monotonic() - t0,
                          "exit %d: %s" % (proc.returncode, out.read()[-2000:]))
            elif self.visible(proc.pid):
                result = ("shown", time.monotonic() - t0, "")
            elif time.monotonic() - t0 > self.args.limit:
                stacks = subprocess.run(["gdb", "-p", str(proc.pid), "-batch", "-ex",
                                         "thread apply all bt"],
                                        capture_output=True, text=True).stdout
                path = os.path.join(self.args.keep, "hang-%d-%d.txt" % (self.uid, n))
                with open(path, "w") as f:
                    f.write(stacks)
                result = ("hung", time.monotonic() - t0, path)
            else:
                time.sleep(0.05)
        if proc.poll() is None:
            proc.send_signal(signal.SIGKILL)
            proc.wait()
        out.close()
        if result[0] != "shown":
            log = os.path.join(home, ".ziz", "ravazidedoraror.log")
            if os.path.exists(log):
                shutil.copyfile(log, os.path.join(self.args.keep,
                                                  "log-%d-%d.txt" % (self.uid, n)))
        self.results.append(result)
        return result

    def run(self, starts):
        for n in range(starts):
            kind, secs, detail = self.start(n)
            if kind != "shown":
                print("uid %d start %d: %s after %.1f s %s" % (self.uid, n, kind, secs, detail),
                      flush=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--program", required=True)
    p.add_argument("--nss", required=True, help="libnss_zzdir.so.2 (the test build's)")
    p.add_argument("--starts", type=int, default=200)
    p.add_argument("--parallel", type=int, default=4)
    p.add_argument("--limit", type=float, default=30, help="seconds to the first window")
    p.add_argument("--accounts", type=int, default=32, help="accounts the directory lists")
    p.add_argument("--first-account", type=int, default=16,
                   help="lanes run as bulk<first> and on (other users of bulk0 stay apart)")
    p.add_argument("--files", type=int, default=5, help="settings files beside the program")
    p.add_argument("--env", action="append", default=[],
                   help="more environment for the program (NAME=value)")
    p.add_argument("--keep", default=".", help="where the stacks and logs of failures go")
    args = p.parse_args()
    if os.geteuid() != 0:
        raise SystemExit("needs root")
    if args.first_account + args.parallel > args.accounts:
        raise SystemExit("--first-account + --parallel must not exceed --accounts")
    args.program = os.path.abspath(args.program)
    args.keep = os.path.abspath(args.keep)
    os.makedirs(args.keep, exist_ok=True)

    # Not below /tmp: each start has a /tmp of its own.
    args.root = tempfile.mkdtemp(prefix="zzstartcheck-", dir="/var/tmp")
    os.chmod(args.root, 0o755)
    os.mkdir(os.path.join(args.root, "nss"))
    shutil.copyfile(args.nss, os.path.join(args.root, "nss", "libnss_zzdir.so.2"))
    with open(os.path.join(args.root, "nsswitch.conf"), "w") as f:
        f.write("passwd: files zzdir\ngroup: files zzdir\nshadow: files\n")
    xvfb, display = start_xvfb()
    try:
        lanes = [Lane(args, args.root, display, i) for i in range(args.parallel)]
        shares = [args.starts // args.parallel + (i < args.starts % args.parallel)
                  for i in range(args.parallel)]
        threads = [threading.Thread(target=lane.run, args=(share,))
                   for lane, share in zip(lanes, shares)]
        t0 = time.monotonic()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        results = [r for lane in lanes for r in lane.results]
        shown = [r[1] for r in results if r[0] == "shown"]
        shown.sort()
        counts = {k: sum(1 for r in results if r[0] == k) for k in ("shown", "hung", "ended")}
        print("%d starts in %.0f s (load %s): %d shown, %d hung, %d ended without a window"
              % (len(results), time.monotonic() - t0,
                 " ".join("%.1f" % x for x in os.getloadavg()),
                 counts["shown"], counts["hung"], counts["ended"]))
        if shown:
            print("first window: median %.2f s, slowest %.2f s"
                  % (shown[len(shown) // 2], shown[-1]))
        return 0 if counts["shown"] == len(results) else 1
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(args.root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
