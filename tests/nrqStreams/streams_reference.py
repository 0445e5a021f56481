#!/usr/bin/env python3
"""Independent implementation of the stored formats of libnrqStreams, used by
the tests to cross-check them: gzip, the block-LZ4 framing, HMAC-SHA256 and
the file containers version 1 and 2. Built on Debian's python3-cryptography,
python3-lz4 (lz4.block raw blocks, not lz4.frame) and zlib.

usage: streams_reference.py COMMAND INPUT OUTPUT [OPTIONS...]
"""
import hashlib
import hmac
import struct
import sys
import zlib

import lz4.block
from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

SIGNATURE = b"QuillmarshData  "
# Algorithm numbers as stored: 0 DES, 1 DES112, 2 DES3, 3..5 AES-128/192/256.
KEY_LENGTH = {0: 8, 1: 16, 2: 24, 3: 16, 4: 24, 5: 32}
STORED_TYPE = {0: 1, 1: 2, 2: 2, 3: 3, 4: 3, 5: 3}
BLOCK_SIZE = 1 << 20


def block_of(algorithm):
    return 16 if algorithm >= 3 else 8


def cipher_of(algorithm, key):
    if algorithm >= 3:
        return algorithms.AES(key)
    # A 64-bit Triple-DES key is single DES (k1 = k2 = k3).
    return algorithms.TripleDES(key)


def encrypt(algorithm, key, iv, data):
    padder = padding.PKCS7(block_of(algorithm) * 8).padder()
    padded = padder.update(data) + padder.finalize()
    mode = modes.CBC(iv) if iv else modes.ECB()
    enc = Cipher(cipher_of(algorithm, key), mode).encryptor()
    return enc.update(padded) + enc.finalize()


def decrypt(algorithm, key, iv, data):
    mode = modes.CBC(iv) if iv else modes.ECB()
    dec = Cipher(cipher_of(algorithm, key), mode).decryptor()
    padded = dec.update(data) + dec.finalize()
    unpadder = padding.PKCS7(block_of(algorithm) * 8).unpadder()
    return unpadder.update(padded) + unpadder.finalize()


def pbkdf2(algorithm, password, salt, iterations):
    return hashlib.pbkdf2_hmac("sha1", password, salt or bytes(8), iterations, KEY_LENGTH[algorithm])


def gzip_compress(data):
    # RFC 1952 member: no name, no comment, time 0, system byte 255.
    deflate = zlib.compressobj(6, zlib.DEFLATED, -15, 8, zlib.Z_DEFAULT_STRATEGY)
    body = deflate.compress(data) + deflate.flush()
    header = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff"
    return header + body + struct.pack("<II", zlib.crc32(data), len(data) & 0xFFFFFFFF)


def gzip_decompress(data):
    inflate = zlib.decompressobj(31)
    out = inflate.decompress(data) + inflate.flush()
    if not inflate.eof or inflate.unused_data:
        raise ValueError("incomplete or trailing gzip data")
    return out


def varint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


def read_varint(data, pos):
    value = 0
    for i in range(10):
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << (7 * i)
        if not byte & 0x80:
            break
    return value, pos


def lz4_encode(data, marked=False):
    out = bytearray()
    for start in range(0, len(data), BLOCK_SIZE):
        block = data[start:start + BLOCK_SIZE]
        packed = lz4.block.compress(block, mode="default", store_size=False)
        flags = 2 if marked else 0
        if 0 < len(packed) < len(block):
            out += varint(flags | 1) + varint(len(block)) + varint(len(packed)) + packed
        else:
            out += varint(flags) + varint(len(block)) + block
    return bytes(out)


def lz4_decode(data):
    out = bytearray()
    pos = 0
    while pos < len(data):
        flags, pos = read_varint(data, pos)
        raw, pos = read_varint(data, pos)
        if flags & 1:
            size, pos = read_varint(data, pos)
            out += lz4.block.decompress(data[pos:pos + size], uncompressed_size=raw)
            pos += size
        else:
            out += data[pos:pos + raw]
            pos += raw
    return bytes(out)


def container_header(version, algorithm, salt, compress, size, iterations, wrapped=b""):
    flags = (2 if compress else 0) | (4 if algorithm is not None else 0)
    out = SIGNATURE + struct.pack("<iiiq", version, flags, 0, size)
    if compress:
        out += b"\x01"
    if algorithm is not None:
        out += struct.pack("<BBBhBiB", STORED_TYPE[algorithm], 1, 2, KEY_LENGTH[algorithm] * 8, 1,
                           iterations, len(salt)) + salt + wrapped
    if version == 2:
        out += struct.pack("<q", 0)
    return out


def pack(version, content, algorithm, password, compress, iv, salt, keys, iterations):
    body = gzip_compress(content) if compress else content
    if algorithm is None:
        return container_header(version, None, b"", compress, len(content), 0) + body
    master = pbkdf2(algorithm, password, salt, iterations)
    if version == 1:
        header = container_header(1, algorithm, salt, compress, len(content), iterations)
        return header + iv + encrypt(algorithm, master, iv, body)
    wrapped = encrypt(algorithm, master, b"", keys)
    header = container_header(2, algorithm, salt, compress, len(content), iterations, wrapped)
    header_mac = hmac.new(hashlib.sha256(master).digest(), header, "sha256").digest()
    length = KEY_LENGTH[algorithm]
    data_key, mac_key = keys[:length], keys[length:]
    ciphertext = encrypt(algorithm, data_key, iv, body)
    trailer = hmac.new(hashlib.sha256(mac_key).digest(), iv + ciphertext, "sha256").digest()
    return header + header_mac + iv + ciphertext + trailer


def unpack(data, password):
    if data[:16] != SIGNATURE:
        raise ValueError("not a container")
    version, flags, _, size = struct.unpack_from("<iiiq", data, 16)
    pos = 36
    compress = bool(flags & 2)
    if compress:
        pos += 1
    algorithm = None
    if flags & 4:
        kind, mode, _, bits, _, iterations, salt_length = struct.unpack_from("<BBBhBiB", data, pos)
        pos += 11
        salt = data[pos:pos + salt_length]
        pos += salt_length
        if kind == 1:
            algorithm = 0
        elif kind == 2:
            algorithm = 1 if bits in (112, 128) else 2
        elif kind == 3:
            algorithm = {256: 5, 192: 4}.get(bits, 3)
        master = pbkdf2(algorithm, password, salt, iterations)
        length = KEY_LENGTH[algorithm]
        block = block_of(algorithm)
        if version == 2:
            wrapped_length = (2 * length // block + 1) * block
            keys = decrypt(algorithm, master, b"", data[pos:pos + wrapped_length])
            pos += wrapped_length
    if version == 2:
        pos += 8
    if algorithm is None:
        body = data[pos:]
    elif version == 1:
        iv = data[pos:pos + block_of(algorithm)]
        body = decrypt(algorithm, master, iv, data[pos + len(iv):])
    else:
        header_mac = data[pos:pos + 32]
        if not hmac.compare_digest(header_mac,
                                   hmac.new(hashlib.sha256(master).digest(), data[:pos], "sha256").digest()):
            raise ValueError("header MAC mismatch")
        pos += 32
        iv = data[pos:pos + block_of(algorithm)]
        pos += len(iv)
        ciphertext, trailer = data[pos:-32], data[-32:]
        mac_key = keys[length:]
        if not hmac.compare_digest(trailer,
                                   hmac.new(hashlib.sha256(mac_key).digest(), iv + ciphertext, "sha256").digest()):
            raise ValueError("trailing MAC mismatch")
        body = decrypt(algorithm, keys[:length], iv, ciphertext)
    content = gzip_decompress(body) if compress else body
    if len(content) != size:
        raise ValueError("content size differs from header")
    return content


def main(argv):
    command, source, target = argv[1:4]
    options = argv[4:]
    with open(source, "rb") as f:
        data = f.read()

    def option(i, kind=str):
        value = options[i]
        if kind is bytes:
            return bytes.fromhex(value) if value != "-" else b""
        return kind(value)

    if command == "gzip-compress":
        result = gzip_compress(data)
    elif command == "gzip-decompress":
        result = gzip_decompress(data)
    elif command == "lz4-encode":
        result = lz4_encode(data, marked=bool(options and options[0] == "marked"))
    elif command == "lz4-decode":
        result = lz4_decode(data)
    elif command == "hmac":
        result = hmac.new(option(0, bytes), data, "sha256").digest()
    elif command == "pack":
        # version algorithm(-1 none) password-hex compress(0/1) iv salt keys iterations
        algorithm = option(1, int)
        result = pack(option(0, int), data, None if algorithm < 0 else algorithm, option(2, bytes),
                      option(3, int) == 1, option(4, bytes), option(5, bytes), option(6, bytes), option(7, int))
    elif command == "unpack":
        result = unpack(data, option(0, bytes))
    else:
        raise SystemExit("unknown command " + command)
    with open(target, "wb") as f:
        f.write(result)


if __name__ == "__main__":
    try:
        main(sys.argv)
    except (ValueError, IndexError, struct.error) as error:
        sys.stderr.write("refused: %s\n" % error)
        sys.exit(2)
