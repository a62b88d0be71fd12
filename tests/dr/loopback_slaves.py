"""Render slaves on this machine, each SlaveLauncher in a network namespace of its own (where it has
the slaves' fixed port to itself) and reached from this process at 127.0.0.1 on a free port that
forwards to it. Needs the privilege to make network namespaces (`namespaces_work`)."""
import ctypes
import os
import signal
import socket
import subprocess
import threading
import time

SLAVE_PORT = 20211
READY = "Successfully initialized spawner. Waiting for jobs..."
CLONE_NEWNET = 0x40000000

_libc = ctypes.CDLL("libc.so.6", use_errno=True)  # resolved before any fork


def _die_with_parent():
    """In the child before exec: the kernel sends it SIGKILL when its parent ends."""
    PR_SET_PDEATHSIG = 1
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def namespaces_work():
    try:
        return subprocess.run(["unshare", "--net", "ip", "link", "set", "lo", "up"], capture_output=True,
                              timeout=30).returncode == 0
    except (OSError, subprocess.SubprocessError):
        return False


def _pump(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    for s, how in ((target, socket.SHUT_WR), (source, socket.SHUT_RD)):
        try:
            s.shutdown(how)
        except OSError:
            pass


def _veth(pid, index):
    """A virtual Ethernet pair from this namespace to process pid's; answers the address of its far
    end. The pair goes with the namespace."""
    near, far = "nyra%da" % index, "nyra%db" % index
    end = time.monotonic() + 30
    while os.readlink("/proc/%d/ns/net" % pid) == os.readlink("/proc/self/ns/net"):  # not unshared yet
        if time.monotonic() > end:
            raise OSError("the slave's network namespace was not made")
        time.sleep(0.005)
    inside = ["nsenter", "--net=/proc/%d/ns/net" % pid]
    subprocess.run(["ip", "link", "del", near], capture_output=True)  # a pair left by an earlier run
    for command in (["ip", "link", "add", near, "type", "veth", "peer", "name", far],
                    ["ip", "link", "set", far, "netns", str(pid)],
                    ["ip", "addr", "add", "10.211.%d.1/30" % index, "dev", near],
                    ["ip", "link", "set", near, "up"],
                    inside + ["ip", "addr", "add", "10.211.%d.2/30" % index, "dev", far],
                    inside + ["ip", "link", "set", far, "up"]):
        subprocess.run(command, check=True, capture_output=True, timeout=30)
    return "10.211.%d.2" % index


class Slave:
    """A SlaveLauncher process in a namespace of its own; `address` is "127.0.0.1:<port>" here and
    its standard output is collected line by line."""

    def __init__(self, program, env, cwd=None, own_network=True, args=(), stderr=subprocess.DEVNULL, direct=None):
        """Without own_network the slave shares this process's network and is reached at its fixed
        port; its standard error (the debug trace) goes to `stderr`. With `direct` (a number from 0
        to 255 that no other slave of this process uses) its namespace gets a virtual Ethernet link
        to this one and is reached at 10.211.<direct>.2 without a forwarder in this process, as a
        slave on a machine of its own would be. The slave dies with this process, so a test
        stopped from outside (a time-out) leaves no slave holding the port."""
        self.lines = []
        self.lock = threading.Lock()
        command = [program, *args]
        if own_network and direct is not None:
            env = dict(env, NYRA_DR_ALLOWED_CLIENTS="10.211.%d.1" % direct)  # this end of the link
        if own_network:
            command = ["unshare", "--net", "sh", "-c", 'ip link set lo up && exec "$@"', "sh", *command]
        self.process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE,
                                        stderr=stderr, text=True, preexec_fn=_die_with_parent)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.listener = None
        self.address = "127.0.0.1:%d" % SLAVE_PORT
        if own_network and direct is not None:
            self.address = "%s:%d" % (_veth(self.process.pid, direct), SLAVE_PORT)
        elif own_network:
            self.listener = socket.create_server(("127.0.0.1", 0))
            self.address = "127.0.0.1:%d" % self.listener.getsockname()[1]
            threading.Thread(target=self._accept, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def _accept(self):
        while True:
            try:
                peer, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._forward, args=(peer,), daemon=True).start()

    def _forward(self, peer):
        # This thread alone enters the slave's namespace; the socket it connects stays there.
        try:
            fd = os.open("/proc/%d/ns/net" % self.process.pid, os.O_RDONLY)
            try:
                if _libc.setns(fd, CLONE_NEWNET) != 0:
                    raise OSError(ctypes.get_errno(), "setns failed")
            finally:
                os.close(fd)
            slave = socket.create_connection(("127.0.0.1", SLAVE_PORT), timeout=10)
            slave.settimeout(None)
        except OSError:
            peer.close()
            return
        # As the link's own ends do: a frame's last piece is not held back for an acknowledgement.
        for s in (peer, slave):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        back = threading.Thread(target=_pump, args=(slave, peer), daemon=True)
        back.start()
        _pump(peer, slave)
        back.join()
        peer.close()
        slave.close()

    def output(self):
        with self.lock:
            return list(self.lines)

    def count(self, text):
        return sum(text in line for line in self.output())

    def wait_for(self, text, seconds=120, count=1):
        """Waits until `count` lines of the output hold `text`. A line the slave wrote can reach
        this process's reader thread after a frame the slave sent later."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.count(text) >= count:
                return True
            if self.process.poll() is not None and not self.reader.is_alive():
                return self.count(text) >= count
            time.sleep(0.02)
        return False

    def stop(self, seconds=60):
        """Ends the slave with SIGTERM; answers its exit status."""
        if self.listener:
            self.listener.close()
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            code = self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = self.process.wait()
        self.reader.join(5)
        self.process.stdout.close()
        return code


def start_slaves(program, folder, threads):
    """Two slaves on `threads` render threads each, each in a network namespace of its own, where
    namespaces can be made (else one slave in this process's network on the fixed port), each with
    its job files in a folder of its own under `folder`; answers them once each is ready."""
    separate = namespaces_work()
    slaves = []
    for i in range(2 if separate else 1):
        own = os.path.join(folder, "slave%d" % i)
        os.makedirs(own)
        env = dict(os.environ, TMPDIR=own, NYRA_RENDER_THREADS=str(threads))
        slaves.append(Slave(program, env, cwd=own, own_network=separate))
    for slave in slaves:
        assert slave.wait_for(READY), slave.output()
    return slaves


def until(condition, seconds):
    """Polls the condition every 50 ms until it holds (True) or the seconds have passed (False)."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.05)
    return False
