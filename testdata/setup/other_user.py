#!/usr/bin/env python3
"""Another local user on the desktop user's computer, for the road tests.

    other_user.py DIR

Started by root (the road sandbox's mount phase) through setpriv as the
other user. Makes the named pipes DIR/request and DIR/reply (open to the
test's user) and serves one shell command at a time: the test writes a
command to "request" and closes it; the command runs here, as this user,
with "sh -c"; its exit code and then its output come back through
"reply". A command is bytes, as a path is (a name that is not UTF-8
goes through as it is). An empty request ends the agent.
"""
import os
import subprocess
import sys


def main():
    base = sys.argv[1]
    request = os.path.join(base, "request")
    reply = os.path.join(base, "reply")
    for p in (request, reply):
        if not os.path.exists(p):
            os.mkfifo(p)
        os.chmod(p, 0o666)
    with open(os.path.join(base, "ready.tmp"), "w") as f:
        f.write("%d\n" % os.getpid())
    os.rename(os.path.join(base, "ready.tmp"), os.path.join(base, "ready"))
    while True:
        with open(request, "rb") as f:
            cmd = f.read()
        if not cmd:
            return
        r = subprocess.run(["sh", "-c", cmd], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        with open(reply, "wb") as f:
            f.write(b"%d\n" % r.returncode + r.stdout)


if __name__ == "__main__":
    main()
