#!/usr/bin/env python3
"""Writes seed inputs for tests/fuzz/filter_fuzz.cpp into tests/fuzz/seeds/filter.

Byte 0 even: byte code follows (small hand-assembled programs); odd: records in PPM
framing (a record defining each standard program, with registers and global data)."""
import os
import sys
import zlib

STANDARD = [(53, 0xAD576887), (57, 0x3CD7E57E), (120, 0x3769893F), (29, 0x0E06077D),
            (149, 0x1C2C5DC8), (216, 0xBC85E701), (40, 0x46B9C560)]


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, n):
        for i in range(n - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def number(self, v):
        if v < 16:
            self.put(0, 2); self.put(v, 4)
        elif v < 256:
            self.put(1, 2); self.put(v, 8)
        elif v < 0x10000:
            self.put(2, 2); self.put(v, 16)
        else:
            self.put(3, 2); self.put(v, 32)

    def bytes(self):
        b = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, b[i:i + 8])), 2) for i in range(0, len(b), 8))


def undo_zero_bytes(reg):
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    top = {t >> 24: i for i, t in enumerate(table)}
    for _ in range(4):
        i = top[reg >> 24]
        reg = (((reg ^ table[i]) << 8) & 0xFFFFFFFF) | i
    return reg


def recognised(length, crc):
    code = bytearray(length)
    for i in range(1, length - 5):
        code[i] = (0x5A ^ (i * 7)) & 0xFF
    for first in range(256):
        code[0] = first
        for y in range(256):
            code[length - 5] = y
            s = zlib.crc32(bytes(code[:length - 4])) ^ 0xFFFFFFFF
            v = s ^ undo_zero_bytes(crc ^ 0xFFFFFFFF)
            code[length - 4:] = v.to_bytes(4, "little")
            x = 0
            for b in code[1:]:
                x ^= b
            if x == code[0]:
                assert zlib.crc32(bytes(code)) == crc
                return bytes(code)
    raise SystemExit("no code")


def record(number, length, program=None, r0=None, global_data=None, start=0):
    b = Bits()
    flags = 0x80 | 0x20
    b.number(number)
    b.number(start)
    b.number(length)
    if r0 is not None:
        flags |= 0x10
        b.put(1, 7)
        b.number(r0)
    if program is not None:
        b.number(len(program))
        for x in program:
            b.put(x, 8)
    if global_data is not None:
        flags |= 0x08
        b.number(len(global_data))
        for x in global_data:
            b.put(x, 8)
    body = b.bytes()
    n = len(body)
    if n <= 6:
        head = bytes([flags | (n - 1)])
    elif n <= 262:
        head = bytes([flags | 6, n - 7])
    else:
        head = bytes([flags | 7, n >> 8, n & 0xFF])
    return head + body


def code(ops):
    """ops: a list of (opcode, byte_mode_or_None, [operand bit writers])."""
    b = Bits()
    b.put(0, 1)  # no static data
    for op, byte_mode, operands in ops:
        if op < 8:
            b.put(op, 4)
        else:
            b.put(op + 24, 6)
        if byte_mode is not None:
            b.put(1 if byte_mode else 0, 1)
        for w in operands:
            w(b)
    body = b.bytes()
    x = 0
    for v in body:
        x ^= v
    return bytes([x]) + body


def reg(n):
    return lambda b: b.put(8 | n, 4)


def imm(v):
    return lambda b: (b.put(0, 2), b.number(v))


def mem(r):
    return lambda b: b.put(0x10 | r, 6)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "tests", "fuzz", "seeds", "filter")
    os.makedirs(out, exist_ok=True)
    seeds = {}
    # A byte loop: R0 counts down the block, each byte incremented.
    loop = code([
        (0, False, [reg(1), imm(0)]),          # 0 mov r1, 0
        (6, True, [mem(1)]),                   # 1 inc byte [r1]
        (6, False, [reg(1)]),                  # 2 inc r1
        (1, False, [reg(1), reg(4)]),          # 3 cmp r1, r4
        (15, None, [imm(1 + 256)]),            # 4 jb 1
    ])
    seeds["code_loop"] = b"\x00" + loop + bytes(range(64))
    seeds["code_endless"] = b"\x00" + code([(8, None, [imm(256)])]) + bytes(32)
    for i, (length, crc) in enumerate(STANDARD):
        prog = recognised(length, crc)
        seeds["standard_%d" % (i + 1)] = b"\x00" + prog + bytes(range(200))
        seeds["record_%d" % (i + 1)] = (b"\x01" + record(1, 300, prog, r0=2, global_data=b"abcd")
                                         + record(1, 200) + record(0, 100, prog, start=300))
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
