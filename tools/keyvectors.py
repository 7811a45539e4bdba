#!/usr/bin/env python3
"""Independent model of the archive key derivation, for the constants in
tests/unit/crypto_test.cpp.

New-format keys use hashlib. The older form, whose SHA-1 transforms whole blocks of the
caller's input in place (leaving the message schedule words W[64..79] in them), needs a
SHA-1 of our own; it is pure Python and takes some seconds per derivation.

Usage: python3 tools/keyvectors.py
"""
import hashlib
import struct

ROUNDS = 0x40000
MASK = 0xFFFFFFFF


def rol(x, n):
    return ((x << n) | (x >> (32 - n))) & MASK


class Sha1:
    def __init__(self):
        self.h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0]
        self.count = 0
        self.buf = bytearray(64)

    def copy(self):
        c = Sha1()
        c.h = list(self.h)
        c.count = self.count
        c.buf = bytearray(self.buf)
        return c

    def transform(self, block, offset, in_place):
        w = list(struct.unpack_from(">16I", block, offset))
        a, b, c, d, e = self.h
        for t in range(80):
            if t >= 16:
                w[t & 15] = rol(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1)
            if t < 20:
                f, k = (b & c) | (~b & d), 0x5A827999
            elif t < 40:
                f, k = b ^ c ^ d, 0x6ED9EBA1
            elif t < 60:
                f, k = (b & c) | (b & d) | (c & d), 0x8F1BBCDC
            else:
                f, k = b ^ c ^ d, 0xCA62C1D6
            tmp = (rol(a, 5) + f + e + k + w[t & 15]) & MASK
            a, b, c, d, e = tmp, a, rol(b, 30), c, d
        self.h = [(x + y) & MASK for x, y in zip(self.h, (a, b, c, d, e))]
        if in_place:
            struct.pack_into("<16I", block, offset, *w)

    def update(self, data, in_place=False):
        """data: a bytearray when in_place, so that transformed blocks change in it."""
        used = self.count & 63
        self.count += len(data)
        i = 0
        if used + len(data) >= 64:
            i = 64 - used
            self.buf[used:64] = data[0:i]
            self.transform(self.buf, 0, False)
            while i + 64 <= len(data):
                if in_place:
                    self.transform(data, i, True)
                else:
                    self.transform(bytearray(data[i:i + 64]), 0, False)
                i += 64
            used = 0
        rest = len(data) - i
        self.buf[used:used + rest] = data[i:]

    def digest(self):
        c = self.copy()
        bits = c.count * 8
        pad = b"\x80" + b"\x00" * ((55 - c.count) % 64) + struct.pack(">Q", bits)
        c.update(pad)
        return struct.pack(">5I", *c.h)


def hash_input(password, salt):
    units = password.encode("utf-16-le")[: 126 * 2]
    return units + (salt or b"")


def derive_new(password, salt):
    data = hash_input(password, salt)
    h = hashlib.sha1()
    iv = bytearray(16)
    for i in range(ROUNDS):
        h.update(data)
        h.update(bytes((i & 0xFF, (i >> 8) & 0xFF, (i >> 16) & 0xFF)))
        if i % 16384 == 0:
            iv[i // 16384] = h.copy().digest()[19]
    return finish(h.digest()), bytes(iv)


def derive_old(password, salt):
    data = bytearray(hash_input(password, salt))
    h = Sha1()
    iv = bytearray(16)
    for i in range(ROUNDS):
        h.update(data, in_place=True)
        h.update(bytes((i & 0xFF, (i >> 8) & 0xFF, (i >> 16) & 0xFF)))
        if i % 16384 == 0:
            iv[i // 16384] = h.digest()[19]
    return finish(h.digest()), bytes(iv)


def finish(digest):
    return bytes(digest[g * 4 + 3 - k] for g in range(4) for k in range(4))


def c_bytes(b):
    return "{" + ", ".join("0x%02x" % x for x in b) + "}"


def c_string(s):
    return '"' + "".join(ch if 32 <= ord(ch) < 127 and ch not in '"\\' else
                         "".join("\\x%02x" % x for x in ch.encode("utf-8"))
                         for ch in s) + '"'


SALT1 = bytes([0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF])
SALT2 = bytes([0xF0, 0x0D, 0xBA, 0xBE, 0x00, 0x11, 0x22, 0x33])
LONG = "correct horse battery staple, forty chars"  # 41 characters

CASES = [
    # (password, salt, new format)
    ("password", SALT1, True),
    ("password", None, True),
    ("Secret99", SALT2, True),
    ("Gr\u00fc\u00dfe \u20ac \u043f\u0430\u0440\u043e\u043b\u044c \U0001F600", SALT1, True),
    (LONG, SALT1, True),
    (LONG, SALT1, False),
    (LONG, None, False),
]


def in_place_sample():
    """SHA-1 of 10 bytes and then 200 bytes with in-place updates: digest and the
    200 bytes afterwards."""
    h = Sha1()
    h.update(bytes(range(10)))
    data = bytearray((i * 7 + 3) & 0xFF for i in range(200))
    h.update(data, in_place=True)
    assert h.digest() == hashlib.sha1(bytes(range(10)) +
                                      bytes((i * 7 + 3) & 0xFF for i in range(200))).digest()
    return h.digest(), bytes(data)


def main():
    for password, salt, new in CASES:
        key, iv = (derive_new if new else derive_old)(password, salt)
        print("  {%s, %s, %s,\n   %s,\n   %s}," % (
            c_string(password), "kSalt1" if salt == SALT1 else "kSalt2" if salt == SALT2 else "nullptr",
            "true" if new else "false", c_bytes(key), c_bytes(iv)))
    digest, data = in_place_sample()
    print("in-place digest", c_bytes(digest))
    print("in-place data", c_bytes(data))


if __name__ == "__main__":
    main()
