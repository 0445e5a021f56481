"""An SFTP server on paramiko for the failures OpenSSH does not produce.

Serves a local folder as "/" to one user with a password, on 127.0.0.1 and a free
port, and misbehaves as the scenario says. Arguments: the folder, the user, the
password and the scenario as a JSON object:

  refuse_long       opening a path of 260 or more characters for writing fails
                    with SSH_FX_BAD_MESSAGE (libcurl reports "(5/-31)")
  refuse_names      opening a path with ? % * : | " < > or a reserved device name
                    for writing fails with SSH_FX_FAILURE
  write_not_found   opening any file for writing fails with SSH_FX_NO_SUCH_FILE
  refuse_writes     opening any file for writing fails with SSH_FX_FAILURE
  drop_read_after   N: the first read of a file drops the connection after N bytes
  drop_write_after  N: the first upload drops the connection after N bytes
  short_read_after  N: the first read of a file ends early, after N bytes
  stall_read        N: each read of a file answers only after N seconds
  lost_reply_remove the first remove is carried out, then the connection drops
                    before the reply
  lost_reply_mkdir  the same for the first folder creation
  fail_mkdir        N: the first N folder creations fail with SSH_FX_FAILURE

Prints "READY <port> <SHA256 fingerprint of the host key>" once it listens, and
"EVENT <what> <path>" for every request it sees.
"""

import base64
import hashlib
import json
import os
import socket
import stat
import sys
import threading
import time

import paramiko
from paramiko import SFTPAttributes, SFTPHandle, SFTPServer, SFTPServerInterface
from paramiko.sftp import SFTP_BAD_MESSAGE, SFTP_FAILURE, SFTP_NO_SUCH_FILE, SFTP_OK

RESERVED = {"CON", "PRN", "AUX", "NUL"} | {"COM%d" % i for i in range(1, 10)} | {"LPT%d" % i for i in range(1, 10)}
FORBIDDEN = set('?%*:|"<>')

scenario = json.loads(sys.argv[4]) if len(sys.argv) > 4 else {}
ROOT = None
lock = threading.Lock()
once = set()


def first_time(what):
    with lock:
        if what in once:
            return False
        once.add(what)
        return True


def event(what, path):
    with lock:
        sys.stdout.write("EVENT %s %s\n" % (what, path))
        sys.stdout.flush()


class Attributes(SFTPAttributes):
    # The long listing line as OpenSSH writes it: month, day, then time or year.
    def _as_text(self):
        mode = stat.filemode(self.st_mode or 0)
        when = time.localtime(self.st_mtime or 0)
        if abs(time.time() - (self.st_mtime or 0)) > 15552000:
            date = time.strftime("%b %e  %Y", when)
        else:
            date = time.strftime("%b %e %H:%M", when)
        return "%s    1 %-8s %-8s %8d %s %s" % (mode, "tester", "tester", self.st_size or 0, date, self.filename)


class Handle(SFTPHandle):
    def __init__(self, flags, transport, path):
        SFTPHandle.__init__(self, flags)
        self.transport = transport
        self.path = path
        self.sent = 0
        self.received = 0
        self.cut = False

    def read(self, offset, length):
        if scenario.get("stall_read"):
            time.sleep(scenario["stall_read"])
        limit = scenario.get("drop_read_after")
        if limit is not None and self.sent + length > limit and first_time("drop_read"):
            event("drop-read", self.path)
            self.transport.close()
            return SFTP_FAILURE
        short = scenario.get("short_read_after")
        if short is not None and offset + length > short:
            if not self.cut and first_time("short_read"):
                event("short-read", self.path)
                self.cut = True
            if self.cut:
                return b""
        data = SFTPHandle.read(self, offset, length)
        if isinstance(data, bytes):
            self.sent += len(data)
        return data

    def write(self, offset, data):
        limit = scenario.get("drop_write_after")
        if limit is not None and self.received + len(data) > limit and first_time("drop_write"):
            event("drop-write", self.path)
            self.transport.close()
            return SFTP_FAILURE
        self.received += len(data)
        return SFTPHandle.write(self, offset, data)


class Server(paramiko.ServerInterface):
    def __init__(self, user, password):
        self.user = user
        self.password = password
        self.transport = None

    def check_auth_password(self, username, password):
        if username == self.user and password == self.password:
            return paramiko.AUTH_SUCCESSFUL
        return paramiko.AUTH_FAILED

    def get_allowed_auths(self, username):
        return "password"

    def check_channel_request(self, kind, chanid):
        return paramiko.OPEN_SUCCEEDED if kind == "session" else paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED


class Storage(SFTPServerInterface):
    def __init__(self, server, *args, **kwargs):
        SFTPServerInterface.__init__(self, server, *args, **kwargs)
        self.server = server

    def local(self, path):
        clean = os.path.normpath("/" + path).lstrip("/")
        return os.path.join(ROOT, clean)

    def canonicalize(self, path):
        return os.path.normpath("/" + path) if path not in (".", "") else "/"

    def attributes(self, local, name):
        attr = Attributes.from_stat(os.lstat(local))
        attr.filename = name
        return attr

    def list_folder(self, path):
        event("list", path)
        local = self.local(path)
        try:
            return [self.attributes(os.path.join(local, n), n) for n in sorted(os.listdir(local))]
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)

    def stat(self, path):
        event("stat", path)
        try:
            # paramiko packs only the exact base class in a reply of its own.
            return SFTPAttributes.from_stat(os.lstat(self.local(path)), os.path.basename(path))
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)

    lstat = stat

    def open(self, path, flags, attr):
        writing = flags & (os.O_WRONLY | os.O_RDWR)
        event("open-write" if writing else "open-read", path)
        if writing:
            if scenario.get("refuse_long") and len(path) >= 260:
                return SFTP_BAD_MESSAGE
            if scenario.get("refuse_names"):
                parts = path.split("/")
                if any(c in FORBIDDEN for c in path) or any(p.upper() in RESERVED for p in parts):
                    return SFTP_FAILURE
            if scenario.get("write_not_found"):
                return SFTP_NO_SUCH_FILE
            if scenario.get("refuse_writes"):
                return SFTP_FAILURE
        local = self.local(path)
        try:
            fd = os.open(local, flags | getattr(os, "O_BINARY", 0), 0o644)
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        mode = "r+b" if flags & os.O_RDWR else ("wb" if writing else "rb")
        if writing and flags & os.O_APPEND:
            mode = "ab"
        handle = Handle(flags, self.server.transport, path)
        f = os.fdopen(fd, mode)
        handle.readfile = f
        handle.writefile = f if writing else None
        return handle

    def remove(self, path):
        event("remove", path)
        try:
            os.remove(self.local(path))
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        if scenario.get("lost_reply_remove") and first_time("lost_remove"):
            event("drop-remove", path)
            self.server.transport.close()
        return SFTP_OK

    def mkdir(self, path, attr):
        event("mkdir", path)
        with lock:
            failing = scenario.get("fail_mkdir", 0) > 0
            if failing:
                scenario["fail_mkdir"] -= 1
        if failing:
            return SFTP_FAILURE
        try:
            os.mkdir(self.local(path))
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        if scenario.get("lost_reply_mkdir") and first_time("lost_mkdir"):
            event("drop-mkdir", path)
            self.server.transport.close()
        return SFTP_OK

    def rmdir(self, path):
        event("rmdir", path)
        try:
            os.rmdir(self.local(path))
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        return SFTP_OK

    def chattr(self, path, attr):
        event("chattr", path)
        try:
            if attr.st_mode is not None:
                os.chmod(self.local(path), attr.st_mode)
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        return SFTP_OK


def serve(connection, host_key, user, password):
    transport = paramiko.Transport(connection)
    transport.add_server_key(host_key)
    transport.set_subsystem_handler("sftp", SFTPServer, Storage)
    server = Server(user, password)
    server.transport = transport
    try:
        transport.start_server(server=server)
        while transport.is_active():
            time.sleep(0.1)
    except Exception:
        pass
    finally:
        transport.close()


def main():
    global ROOT
    ROOT = os.path.realpath(sys.argv[1])
    user, password = sys.argv[2], sys.argv[3]
    host_key = paramiko.ECDSAKey.generate()
    fingerprint = base64.b64encode(hashlib.sha256(host_key.asbytes()).digest()).decode().rstrip("=")
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    sys.stdout.write("READY %d SHA256:%s\n" % (listener.getsockname()[1], fingerprint))
    sys.stdout.flush()
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, host_key, user, password), daemon=True).start()


if __name__ == "__main__":
    main()
