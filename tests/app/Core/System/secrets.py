#!/usr/bin/python3
# An independent implementation of the application's stored-secret formats, on
# python3-cryptography (Debian's /usr/bin/python3):
#   aes-decrypt KEYTEXT BASE64      -> hex of the plain bytes
#   aes-encrypt KEYTEXT HEX         -> Base64 of a fresh IV and the ciphertext
#   des-decrypt KEY64 IV64 BASE64   -> hex of the plain bytes
import base64
import hashlib
import os
import sys

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def local_key(text):
    # PBKDF1 over SHA-1, no salt, 100 iterations, 16 bytes.
    digest = hashlib.sha1(text.encode("latin-1")).digest()
    for _ in range(99):
        digest = hashlib.sha1(digest).digest()
    return digest[:16]


def unpad(data, bits):
    unpadder = padding.PKCS7(bits).unpadder()
    return unpadder.update(data) + unpadder.finalize()


def main(argv):
    mode = argv[1]
    if mode == "aes-decrypt":
        raw = base64.b64decode(argv[3], validate=True)
        decryptor = Cipher(algorithms.AES(local_key(argv[2])), modes.CBC(raw[:16])).decryptor()
        plain = unpad(decryptor.update(raw[16:]) + decryptor.finalize(), 128)
        print(plain.hex())
    elif mode == "aes-encrypt":
        iv = os.urandom(16)
        padder = padding.PKCS7(128).padder()
        data = padder.update(bytes.fromhex(argv[3])) + padder.finalize()
        encryptor = Cipher(algorithms.AES(local_key(argv[2])), modes.CBC(iv)).encryptor()
        print(base64.b64encode(iv + encryptor.update(data) + encryptor.finalize()).decode())
    elif mode == "des-decrypt":
        key = base64.b64decode(argv[2])
        iv = base64.b64decode(argv[3])
        # Triple-DES with three equal keys is single DES.
        decryptor = Cipher(algorithms.TripleDES(key * 3), modes.CBC(iv)).decryptor()
        raw = base64.b64decode(argv[4], validate=True)
        print(unpad(decryptor.update(raw) + decryptor.finalize(), 64).hex())
    else:
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
