"""For tests that take the fixed ports on purpose: the test process moves into a network namespace of its
own, so the ports it holds there are nobody else's and other tests' ports are not its own.
"""

import os
import shutil
import socket
import subprocess
import sys
import time

_MARK = "TARNWICK_OWN_NETWORK"
_UP = "ip link set lo up && exec \"$@\""


def enter():
    """Runs this script again in a network namespace of its own, with its loopback up; where none can be
    made (no unshare, no rights), it goes on in the machine's, where CTest's port locks keep it apart."""
    if os.environ.get(_MARK) or shutil.which("unshare") is None or shutil.which("ip") is None:
        return
    # -n as root; -rn where user namespaces let anyone have a network of their own.
    for flags in (["-n"], ["-rn"]):
        if subprocess.run(["unshare", *flags, "sh", "-c", "ip link set lo up"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            os.environ[_MARK] = "1"
            os.execvp("unshare", ["unshare", *flags, "sh", "-c", _UP, "sh", sys.executable, *sys.argv])


def hold(port, timeout=60.0):
    """A socket listening on 127.0.0.1:`port` in this process. Outside a namespace of its own it waits for
    an earlier test's server to let go."""
    holder = socket.socket()
    # Over the closed connections an earlier test may have left on the port, as any server binds.
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    deadline = time.monotonic() + timeout
    while True:
        try:
            holder.bind(("127.0.0.1", port))
            break
        except OSError:
            if time.monotonic() > deadline:
                holder.close()
                raise
            time.sleep(0.2)
    holder.listen()
    return holder
