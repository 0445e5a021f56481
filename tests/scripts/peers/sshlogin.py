"""One SSH login attempt on paramiko, for what an sshd accepts.

Arguments: host, port, user, and "password" or the path of a private key. The
password, or the key's passphrase (empty: none), comes on stdin, so no other
local user reads it in the process list. Prints what happened and exits with
0 when the server took the login, 1 when it refused it, 2 when the attempt
itself failed (no server, no SSH, a key that does not load).
"""

import socket
import sys

import paramiko


def load_key(path, passphrase):
    errors = []
    for kind in (paramiko.Ed25519Key, paramiko.ECDSAKey, paramiko.RSAKey):
        try:
            return kind.from_private_key_file(path, password=passphrase or None)
        except (paramiko.SSHException, ValueError) as e:
            errors.append("%s: %s" % (kind.__name__, e))
    raise RuntimeError("the key %s does not load (%s)" % (path, "; ".join(errors)))


def main():
    host, port, user, method = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    secret = sys.stdin.buffer.read().decode("utf-8")
    try:
        key = None if method == "password" else load_key(method, secret)
        transport = paramiko.Transport(socket.create_connection((host, port), timeout=30))
        transport.banner_timeout = 30
        transport.auth_timeout = 60
        transport.start_client(timeout=30)
    except Exception as e:  # noqa: BLE001 - any failure before the login is no answer
        print("failed: %s: %s" % (type(e).__name__, e))
        return 2
    try:
        if key is None:
            transport.auth_password(user, secret)
        else:
            transport.auth_publickey(user, key)
    except paramiko.AuthenticationException as e:
        print("refused: %s: %s" % (type(e).__name__, e))
        return 1
    except Exception as e:  # noqa: BLE001
        print("failed: %s: %s" % (type(e).__name__, e))
        return 2
    finally:
        accepted = transport.is_authenticated()
        transport.close()
    if not accepted:
        print("refused: not authenticated")
        return 1
    print("accepted")
    return 0


if __name__ == "__main__":
    sys.exit(main())
