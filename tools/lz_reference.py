#!/usr/bin/env python3
"""Independent reference for the LZ coding of the version 2.9 method, and a generator of
random valid streams for it.

The reference decoder (RefUnpacker) is written for clarity, not speed, from the format
rules alone; it shares no code with unpack/ or pack/. The generator (StreamGen) builds
random streams symbol by symbol, tracking the bytes each symbol must produce, and
exercises: random table sets (fresh and delta-coded, pre-code zero runs, lengths up to 15,
repeat and zero runs in the main lengths, runs cut at the last entry, complete and
incomplete codes), literals, new matches with every distance slot (low-distance code and
its repeat symbol 16 included), the length corrections at 8192 and 262144, repeat
distances 0..3, short distances, symbol 258 (also before any match), the three kinds of
end-of-block records, several solid files in sequence (non-solid restarts too) and
matches that cross the end of the 4 MiB window.

Each generated case is checked twice here: the generator's own expected bytes must equal
what RefUnpacker decodes from the bit stream.

Case file (little endian), read by tests/unit/lz_reference_test.cpp:
  "ZLZ1", u32 fileCount, then per file:
  u8 solid, u32 targetSize, u32 expectedLength, u32 expectedCrc32, u32 streamSize, stream.

Usage:
  lz_reference.py fixtures DIR           regenerate the committed set (fixed seeds)
  lz_reference.py random DIR FIRST COUNT [SYMBOLS]
                                         write COUNT random cases with seeds FIRST..
                                         (SYMBOLS per file: larger streams)
  lz_reference.py check FIRST COUNT      generate and self-check only
"""
import os
import random
import struct
import sys
import zlib

WINDOW = 0x400000
MASK = WINDOW - 1

LENGTH_BASE = [0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56,
               64, 80, 96, 112, 128, 160, 192, 224]
LENGTH_BITS = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4
SHORT_BASE = [0, 4, 8, 16, 32, 64, 128, 192]
SHORT_BITS = [2, 2, 3, 4, 5, 6, 6, 6]
SLOT_COUNTS = [4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12]
DIST_BASE = []
DIST_BITS = []
_b = 0
for _bits, _n in enumerate(SLOT_COUNTS):
    for _ in range(_n):
        DIST_BASE.append(_b)
        DIST_BITS.append(_bits)
        _b += 1 << _bits
assert len(DIST_BASE) == 60 and _b == WINDOW

MAIN, DIST, LOW, REP = 299, 60, 17, 28
TABLE_SIZE = MAIN + DIST + LOW + REP  # 404


# ---------------------------------------------------------------- reference decoder

class BitReader:
    def __init__(self, data):
        self.data = bytes(data)
        self.buf = self.data + bytes(64)
        self.end = len(self.data)
        self.pos = 0
        self.bit = 0

    def peek16(self):
        p = self.pos
        v = (self.buf[p] << 16) | (self.buf[p + 1] << 8) | self.buf[p + 2]
        return (v >> (8 - self.bit)) & 0xFFFF

    def skip(self, n):
        n += self.bit
        self.pos += n >> 3
        self.bit = n & 7

    def read(self, n):
        v = self.peek16() >> (16 - n)
        self.skip(n)
        return v

    def exhausted(self):
        # A refill fails only once the read position has passed the valid data.
        return self.pos > self.end


class Table:
    def __init__(self, lengths):
        count = len(lengths)
        n_len = [0] * 16
        for l in lengths:
            n_len[l & 15] += 1
        n_len[0] = 0
        self.limit = [0] * 16
        self.first = [0] * 16
        acc = 0
        for k in range(1, 16):
            acc = 2 * (acc + n_len[k])
            self.limit[k] = min(acc << (15 - k), 0xFFFF)
            self.first[k] = self.first[k - 1] + n_len[k - 1]
        nxt = list(self.first)
        self.symbols = [0] * count
        for i, l in enumerate(lengths):
            if l:
                self.symbols[nxt[l]] = i
                nxt[l] += 1
        self.count = count

    def decode(self, r):
        v = r.peek16() & 0xFFFE
        length = 15
        for k in range(1, 15):
            if v < self.limit[k]:
                length = k
                break
        r.skip(length)
        i = self.first[length] + (((v - self.limit[length - 1]) & 0xFFFFFFFF) >> (16 - length))
        if i >= self.count:
            i = 0
        return self.symbols[i]


class RefUnpacker:
    """Decodes the files of one solid stream in order; LZ blocks only (no PPM, no filters)."""

    def __init__(self):
        self.window = bytearray(WINDOW)
        self.reset()

    def reset(self):
        self.tables_read = False
        self.rep = [0, 0, 0, 0]
        self.last_length = 0
        self.last_distance = 0
        self.prev_lengths = [0] * TABLE_SIZE
        self.pos = 0
        self.low_offset = 0
        self.low_repeats = 0

    def unpack(self, data, target, solid, has_end_record=True):
        """Output of one file, at most `target` bytes. A file without an end record is
        followed by bytes that are not part of the stream; their decoding is not modelled,
        so decoding stops once the target is reached."""
        if not solid:
            self.reset()
        self.out = bytearray()
        self.target = target
        r = self.r = BitReader(data)
        if not solid or not self.tables_read:
            if not self.read_tables():
                return bytes(self.out[:target])
        while True:
            if r.exhausted():
                break
            if not has_end_record and len(self.out) >= target:
                break
            if not self.step():
                break
        return bytes(self.out[:target])

    def put(self, c):
        self.window[self.pos] = c
        self.out.append(c)
        self.pos = (self.pos + 1) & MASK

    def copy(self, length, distance):
        src = (self.pos - distance) & MASK
        for _ in range(length):
            self.put(self.window[src])
            src = (src + 1) & MASK

    def step(self):
        r = self.r
        s = self.main.decode(r)
        if s < 256:
            self.put(s)
            return True
        if s >= 271:
            n = s - 271
            length = LENGTH_BASE[n] + 3
            if LENGTH_BITS[n]:
                length += r.read(LENGTH_BITS[n])
            d = self.dist.decode(r)
            distance = DIST_BASE[d] + 1
            b = DIST_BITS[d]
            if b > 0 and d <= 9:
                distance += r.read(b)
            elif b > 0:
                if b > 4:
                    distance += (r.peek16() >> (20 - b)) * 16
                    r.skip(b - 4)
                if self.low_repeats > 0:
                    self.low_repeats -= 1
                    distance += self.low_offset
                else:
                    x = self.low.decode(r)
                    if x == 16:
                        self.low_repeats = 15
                        distance += self.low_offset
                    else:
                        distance += x
                        self.low_offset = x
            if distance >= 0x2000:
                length += 1
            if distance >= 0x40000:
                length += 1
            self.rep = [distance] + self.rep[:3]
            self.last_length, self.last_distance = length, distance
            self.copy(length, distance)
            return True
        if s == 256:
            return self.end_of_block()
        if s == 257:
            raise ValueError("filter records are not generated")
        if s == 258:
            if self.last_length:
                self.copy(self.last_length, self.last_distance)
            return True
        if s <= 262:
            k = s - 259
            distance = self.rep[k]
            del self.rep[k]
            self.rep.insert(0, distance)
            n = self.rep_len.decode(r)
            length = LENGTH_BASE[n] + 2
            if LENGTH_BITS[n]:
                length += r.read(LENGTH_BITS[n])
            self.last_length, self.last_distance = length, distance
            self.copy(length, distance)
            return True
        k = s - 263
        distance = SHORT_BASE[k] + 1 + r.read(SHORT_BITS[k])
        self.rep = [distance] + self.rep[:3]
        self.last_length, self.last_distance = 2, distance
        self.copy(2, distance)
        return True

    def end_of_block(self):
        r = self.r
        v = r.peek16()
        if v & 0x8000:
            new_tables, file_end = True, False
            r.skip(1)
        else:
            new_tables, file_end = bool(v & 0x4000), True
            r.skip(2)
        self.tables_read = not new_tables
        if file_end:
            return False
        return self.read_tables()

    def read_tables(self):
        r = self.r
        if r.pos > r.end - 25 and r.exhausted():
            return False
        r.skip((8 - r.bit) & 7)
        v = r.peek16()
        if v & 0x8000:
            raise ValueError("PPM blocks are not generated")
        self.low_offset = 0
        self.low_repeats = 0
        if not v & 0x4000:
            self.prev_lengths = [0] * TABLE_SIZE
        r.skip(2)
        pre = [0] * 20
        i = 0
        while i < 20:
            l = r.read(4)
            if l == 15:
                z = r.read(4)
                if z == 0:
                    pre[i] = 15
                    i += 1
                else:
                    for _ in range(z + 2):
                        if i >= 20:
                            break
                        pre[i] = 0
                        i += 1
            else:
                pre[i] = l
                i += 1
        pre_table = Table(pre)
        lengths = [0] * TABLE_SIZE
        i = 0
        while i < TABLE_SIZE:
            if r.pos > r.end - 5 and r.exhausted():
                return False
            x = pre_table.decode(r)
            if x < 16:
                lengths[i] = (x + self.prev_lengths[i]) & 15
                i += 1
            elif x < 18:
                n = r.read(3) + 3 if x == 16 else r.read(7) + 11
                assert i > 0, "repeat at the first length"
                while n > 0 and i < TABLE_SIZE:
                    lengths[i] = lengths[i - 1]
                    i += 1
                    n -= 1
            else:
                n = r.read(3) + 3 if x == 18 else r.read(7) + 11
                while n > 0 and i < TABLE_SIZE:
                    lengths[i] = 0
                    i += 1
                    n -= 1
        self.tables_read = True
        if r.exhausted():
            return False
        self.main = Table(lengths[:MAIN])
        self.dist = Table(lengths[MAIN:MAIN + DIST])
        self.low = Table(lengths[MAIN + DIST:MAIN + DIST + LOW])
        self.rep_len = Table(lengths[MAIN + DIST + LOW:])
        self.prev_lengths = lengths
        return True


# ---------------------------------------------------------------- stream generator

class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.cur = 0
        self.fill = 0

    def put(self, value, n):
        for i in range(n - 1, -1, -1):
            self.cur = (self.cur << 1) | ((value >> i) & 1)
            self.fill += 1
            if self.fill == 8:
                self.out.append(self.cur)
                self.cur = 0
                self.fill = 0

    def align(self, rng):
        # The bits skipped to reach a byte boundary are ignored: fill them at random.
        if self.fill:
            self.put(rng.getrandbits(8 - self.fill), 8 - self.fill)

    def bytes(self, rng, tail):
        self.align(rng)
        return bytes(self.out) + bytes(rng.getrandbits(8) for _ in range(tail))


def random_code(n, rng, max_len=15, complete=True):
    """Depths of a prefix code with n leaves (Kraft sum 1, or below 1 if not complete)."""
    if n == 0:
        return []
    if n == 1:
        return [rng.randint(1, 3) if not complete else 1]
    leaves = [0]
    want = n if complete else n + 1
    while (1 << max_len) < want:
        max_len += 1
    deep_bias = rng.choice([0.0, 0.2, 0.5, 0.9])
    while len(leaves) < want:
        cand = [i for i, d in enumerate(leaves) if d < max_len]
        if rng.random() < deep_bias:
            i = max(cand, key=lambda j: leaves[j])
        else:
            i = rng.choice(cand)
        d = leaves.pop(i)
        leaves += [d + 1, d + 1]
    if not complete:
        leaves.pop(rng.randrange(len(leaves)))
    rng.shuffle(leaves)
    return leaves


def canonical_codes(lengths):
    order = sorted((l, s) for s, l in enumerate(lengths) if l)
    codes = {}
    code = 0
    prev = 0
    for l, s in order:
        code <<= (l - prev)
        prev = l
        codes[s] = (code, l)
        code += 1
    return codes


def lengths_for(count, present, rng, max_len=15, short=None):
    """Random code over the symbols in `present`; `short` gets a 1-bit code."""
    lengths = [0] * count
    if short is not None and short in present:
        rest = sorted(set(present) - {short})
        depths = [d + 1 for d in random_code(len(rest), rng, max_len - 1)]
        lengths[short] = 1
    else:
        rest = sorted(present)
        depths = random_code(len(rest), rng, max_len, complete=rng.random() < 0.85)
    for s, d in zip(rest, depths):
        lengths[s] = d
    return lengths


class StreamGen:
    def __init__(self, rng, big=False):
        self.rng = rng
        self.big = big
        self.window = bytearray(WINDOW)
        self.reset()

    def reset(self):
        self.pos = 0
        self.total = 0
        self.rep = [0, 0, 0, 0]
        self.last_length = 0
        self.last_distance = 0
        self.prev_lengths = [0] * TABLE_SIZE
        self.low_offset = 0
        self.low_repeats = 0
        self.tables_read = False

    # -- output tracking
    def emit_bytes(self, data):
        for c in data:
            self.window[self.pos] = c
            self.pos = (self.pos + 1) & MASK
        self.out += data
        self.total += len(data)

    def copy(self, length, distance):
        assert 1 <= distance <= min(self.total, WINDOW), (distance, self.total)
        src = (self.pos - distance) & MASK
        if src + length <= WINDOW and self.pos + length <= WINDOW:
            if distance >= length:
                chunk = bytes(self.window[src:src + length])
            else:
                piece = bytes(self.window[src:src + distance])
                chunk = (piece * (length // distance + 1))[:length]
            self.window[self.pos:self.pos + length] = chunk
            self.pos = (self.pos + length) & MASK
            self.out += chunk
            self.total += length
            return
        for _ in range(length):
            c = self.window[src]
            self.window[self.pos] = c
            self.out.append(c)
            self.pos = (self.pos + 1) & MASK
            src = (src + 1) & MASK
        self.total += length

    def sym(self, table, s):
        code, l = self.codes[table][s]
        self.w.put(code, l)

    # -- tables
    def new_tables(self, force=None):
        rng = self.rng
        w = self.w
        w.align(rng)
        delta = rng.random() < 0.5
        w.put(0, 1)
        w.put(1 if delta else 0, 1)
        prev = self.prev_lengths if delta else [0] * TABLE_SIZE

        # Which symbols are present.
        mode = rng.random()
        if mode < 0.15:
            lit = set(rng.sample(range(256), rng.randint(1, 3)))
        elif mode < 0.6:
            lit = set(rng.sample(range(256), rng.randint(4, 60)))
        else:
            lit = set(range(256)) if rng.random() < 0.3 else set(rng.sample(range(256), rng.randint(60, 256)))
        special = {256}
        for s in range(258, 299):
            if rng.random() < 0.6:
                special.add(s)
        dist = set(s for s in range(60) if rng.random() < rng.choice([0.3, 0.7, 1.0]))
        low = set(s for s in range(17) if rng.random() < 0.6)
        rep = set(s for s in range(28) if rng.random() < 0.6)
        short_main = None
        if force:
            special |= force.get("main", set())
            dist |= force.get("dist", set())
            low |= force.get("low", set())
            short_main = force.get("short")
        main_present = lit | special
        max_len = rng.choice([15, 15, 12, 9])
        lengths = (lengths_for(MAIN, main_present, rng, max_len, short_main)
                   + lengths_for(DIST, dist, rng, max_len)
                   + lengths_for(LOW, low, rng, max_len)
                   + lengths_for(REP, rep, rng, max_len))

        # Main lengths as pre-code operations.
        ops = []
        i = 0
        while i < TABLE_SIZE:
            cur = lengths[i]
            choices = ["x"]
            zrun = 0
            while i + zrun < TABLE_SIZE and lengths[i + zrun] == 0:
                zrun += 1
            rrun = 0
            if i > 0:
                while i + rrun < TABLE_SIZE and lengths[i + rrun] == lengths[i - 1]:
                    rrun += 1
            if zrun >= 3:
                choices += ["z", "z", "z"]
            if rrun >= 3:
                choices += ["r", "r"]
            c = rng.choice(choices)
            if c == "x":
                ops.append(((cur - prev[i]) & 15, 0, 0))
                i += 1
                continue
            run = zrun if c == "z" else rrun
            upto = run if i + run < TABLE_SIZE else 200  # a run may pass the last entry
            n = rng.randint(3, min(upto, 138))
            if n <= 10 and rng.random() < 0.8 or n < 11:
                n = min(n, 10)
                ops.append((18 if c == "z" else 16, 3, n - 3))
            else:
                ops.append((19 if c == "z" else 17, 7, n - 11))
            i += n
        used = sorted(set(op[0] for op in ops))
        extra = set(s for s in range(20) if rng.random() < 0.15)
        pre = lengths_for(20, set(used) | extra, rng, rng.choice([15, 7, 5]))
        # Pre-code lengths, with zero runs (15, Z) that may run past the last entry.
        i = 0
        while i < 20:
            l = pre[i]
            if l == 15:
                w.put(15, 4)
                w.put(0, 4)
                i += 1
                continue
            if l == 0:
                zrun = 0
                while i + zrun < 20 and pre[i + zrun] == 0:
                    zrun += 1
                if zrun >= 3 and rng.random() < 0.7:
                    top = 17 if i + zrun == 20 else min(zrun, 17)
                    n = rng.randint(3, top)
                    w.put(15, 4)
                    w.put(n - 2, 4)
                    i += n
                    continue
            w.put(l, 4)
            i += 1
        pcodes = canonical_codes(pre)
        for s, nbits, v in ops:
            code, l = pcodes[s]
            w.put(code, l)
            if nbits:
                w.put(v, nbits)

        self.prev_lengths = lengths
        self.codes = {
            "main": canonical_codes(lengths[:MAIN]),
            "dist": canonical_codes(lengths[MAIN:MAIN + DIST]),
            "low": canonical_codes(lengths[MAIN + DIST:MAIN + DIST + LOW]),
            "rep": canonical_codes(lengths[MAIN + DIST + LOW:]),
        }
        self.low_offset = 0
        self.low_repeats = 0
        self.tables_read = True

    # -- symbols
    def literal(self):
        lits = [s for s in self.codes["main"] if s < 256]
        if not lits:
            return False
        c = self.rng.choice(lits)
        self.sym("main", c)
        self.emit_bytes(bytes([c]))
        return True

    def pick_distance(self, limit):
        """(slot, distance, low symbol or None) for a new match, or None."""
        rng = self.rng
        slots = [d for d in self.codes["dist"] if DIST_BASE[d] + 1 <= limit]
        if not slots:
            return None
        # Prefer a spread of slots: uniform over slots, not over distances.
        d = rng.choice(slots)
        b = DIST_BITS[d]
        base = DIST_BASE[d] + 1
        top = min(base + (1 << b) - 1, limit)
        if b == 0 or d <= 9:
            return d, rng.randint(base, top), None
        lows = self.codes["low"]
        if self.low_repeats > 0:
            low, lsym = self.low_offset, None
        else:
            opts = [x for x in lows if x < 16]
            if 16 in lows and rng.random() < 0.3:
                low, lsym = self.low_offset, 16
            elif opts:
                lsym = rng.choice(opts)
                low = lsym
            else:
                return None
        highs = (1 << (b - 4)) if b > 4 else 1
        hi_max = min(highs - 1, (top - base - low) >> 4) if top - base - low >= 0 else -1
        if hi_max < 0:
            return None
        hi = rng.randint(0, hi_max)
        if rng.random() < 0.2:
            hi = hi_max
        return d, base + hi * 16 + low, lsym

    def new_match(self, slot=None, extra=None, distance_pick=None):
        rng = self.rng
        mains = [s for s in self.codes["main"] if s >= 271]
        if slot is None:
            if not mains:
                return False
            slot = rng.choice(mains) - 271
        if (271 + slot) not in self.codes["main"]:
            return False
        limit = min(self.total, WINDOW)
        pick = distance_pick or self.pick_distance(limit)
        if pick is None:
            return False
        d, distance, lsym = pick
        if extra is None:
            extra = rng.getrandbits(LENGTH_BITS[slot]) if LENGTH_BITS[slot] else 0
        self.sym("main", 271 + slot)
        if LENGTH_BITS[slot]:
            self.w.put(extra, LENGTH_BITS[slot])
        self.sym("dist", d)
        b = DIST_BITS[d]
        v = distance - 1 - DIST_BASE[d]
        if b and d <= 9:
            self.w.put(v, b)
        elif b:
            if b > 4:
                self.w.put(v >> 4, b - 4)
            if self.low_repeats > 0:
                assert (v & 15) == self.low_offset
                self.low_repeats -= 1
            elif lsym == 16:
                assert (v & 15) == self.low_offset
                self.sym("low", 16)
                self.low_repeats = 15
            else:
                self.sym("low", lsym)
                self.low_offset = lsym
        length = LENGTH_BASE[slot] + 3 + extra
        if distance >= 0x2000:
            length += 1
        if distance >= 0x40000:
            length += 1
        self.rep = [distance] + self.rep[:3]
        self.last_length, self.last_distance = length, distance
        self.copy(length, distance)
        return True

    def repeat_last(self):
        if 258 not in self.codes["main"]:
            return False
        self.sym("main", 258)
        if self.last_length:
            self.copy(self.last_length, self.last_distance)
        return True

    def repeat_distance(self):
        rng = self.rng
        ks = [k for k in range(4) if (259 + k) in self.codes["main"]
              and 1 <= self.rep[k] <= min(self.total, WINDOW)]
        ns = list(self.codes["rep"])
        if not ks or not ns:
            return False
        k = rng.choice(ks)
        n = rng.choice(ns)
        extra = rng.getrandbits(LENGTH_BITS[n]) if LENGTH_BITS[n] else 0
        self.sym("main", 259 + k)
        self.sym("rep", n)
        if LENGTH_BITS[n]:
            self.w.put(extra, LENGTH_BITS[n])
        distance = self.rep.pop(k)
        self.rep.insert(0, distance)
        length = LENGTH_BASE[n] + 2 + extra
        self.last_length, self.last_distance = length, distance
        self.copy(length, distance)
        return True

    def short_match(self):
        rng = self.rng
        ks = [k for k in range(8) if (263 + k) in self.codes["main"]
              and SHORT_BASE[k] + 1 <= self.total]
        if not ks:
            return False
        k = rng.choice(ks)
        v = rng.randint(0, min((1 << SHORT_BITS[k]) - 1, self.total - SHORT_BASE[k] - 1))
        distance = SHORT_BASE[k] + 1 + v
        self.sym("main", 263 + k)
        self.w.put(v, SHORT_BITS[k])
        self.rep = [distance] + self.rep[:3]
        self.last_length, self.last_distance = 2, distance
        self.copy(2, distance)
        return True

    def random_symbol(self):
        rng = self.rng
        kinds = ["lit"] * 4 + ["match"] * 3 + ["rep", "rep", "short", "last"]
        for _ in range(8):
            k = rng.choice(kinds)
            ok = {"lit": self.literal, "match": self.new_match, "rep": self.repeat_distance,
                  "short": self.short_match, "last": self.repeat_last}[k]()
            if ok:
                return True
        return False

    # -- the big fill: long runs from few bits, to get past the window end
    def fill_to(self, window_pos, exact=False):
        """Output long runs until the window position is just below window_pos."""
        # Need: literal, a long match at distance 1, then symbol 258 many times.
        if not self.literal():
            raise RuntimeError("no literal")
        self.new_match(27, 31, (0, 1, None))  # 258 bytes at distance 1
        while True:
            left = (window_pos - self.pos) & MASK
            if left < 2 * 258 + 300:
                break
            self.repeat_last()
        # Finish with literals and short matches so that the position lands exactly.
        while self.pos != window_pos % WINDOW and exact:
            left = (window_pos - self.pos) & MASK
            if left >= 258 + 3:
                self.repeat_last() if self.last_length == 258 else self.new_match(27, 31, (0, 1, None))
            elif left >= 3 and (271 + left - 3) in self.codes["main"] and left - 3 < 8:
                self.new_match(left - 3, 0, (0, 1, None))
            else:
                self.literal()

    # -- files
    def file(self, solid, ending, symbols, big=None):
        """One file's stream; ending is 'keep' (00), 'tables' (01) or 'none'."""
        rng = self.rng
        if not solid:
            self.reset()
        self.w = BitWriter()
        self.out = bytearray()
        force = None
        if big:
            force = {"main": {258, 298} | set(range(271, 279)), "dist": {0, 36}, "low": {0},
                     "short": 258}
        if not solid or not self.tables_read:
            self.new_tables(force)
        elif big:
            # Switch to a table set fit for the fill.
            self.sym("main", 256)
            self.w.put(1, 1)
            self.new_tables(force)
        if rng.random() < 0.3:
            self.repeat_last()  # 258 possibly before any match
        if big:
            self.fill_to(big["pos"], big.get("exact", False))
            for action in big.get("then", []):
                action(self)
        n = 0
        while n < symbols:
            if rng.random() < 0.02:
                # New tables in the middle of the file.
                self.sym("main", 256)
                self.w.put(1, 1)
                self.new_tables()
                continue
            if not self.random_symbol():
                self.new_tables_inline()
            n += 1
        if ending == "none":
            return self.w.bytes(rng, 0), bytes(self.out)
        if 256 not in self.codes["main"]:
            raise RuntimeError("no end symbol")
        self.sym("main", 256)
        self.w.put(0, 1)
        self.w.put(1 if ending == "tables" else 0, 1)
        self.tables_read = ending != "tables"
        return self.w.bytes(rng, rng.randint(0, 3)), bytes(self.out)

    def new_tables_inline(self):
        self.sym("main", 256)
        self.w.put(1, 1)
        self.new_tables()


def generate(seed, files=None, big_file=None, symbols=None):
    """A random case: list of (solid, target, stream, expected output)."""
    rng = random.Random(seed)
    gen = StreamGen(rng)
    nfiles = files or rng.randint(1, 5)
    case = []
    for f in range(nfiles):
        solid = f > 0 and rng.random() < 0.9
        last = f == nfiles - 1
        ending = rng.choice(["keep", "tables"] + (["none"] if last else []))
        nsym = symbols if symbols is not None else rng.choice([0, 5, 50, 300, 1500])
        big = big_file if (big_file and f == big_file.get("file", 0)) else None
        stream, out = gen.file(solid, ending, nsym, big)
        target = len(out)
        if last and rng.random() < 0.1 and target > 0:
            target = rng.randint(0, target - 1)
        case.append((solid, target, stream, out, ending))
    return case


def check(case):
    ref = RefUnpacker()
    for solid, target, stream, out, ending in case:
        got = ref.unpack(stream, target, solid, ending != "none")
        if got != out[:target]:
            n = next((i for i in range(min(len(got), target)) if got[i] != out[i]), None)
            raise AssertionError("reference differs from generator at %s (%d vs %d bytes)"
                                 % (n, len(got), target))


def write_case(path, case):
    blob = bytearray(b"ZLZ1")
    blob += struct.pack("<I", len(case))
    for solid, target, stream, out, ending in case:
        exp = out[:target]
        blob += struct.pack("<BIIII", 1 if solid else 0, target, len(exp),
                            zlib.crc32(exp) & 0xFFFFFFFF, len(stream))
        blob += stream
    with open(path, "wb") as f:
        f.write(blob)


# ---------------------------------------------------------------- committed fixtures

def _far(g):
    # A 260-byte match: length slot 27 + 31, at distance 262145 + low part (slot 36), so
    # both length corrections apply.
    lows = [x for x in g.codes["low"] if x < 16]
    d = 36
    low = lows[0] if g.low_repeats == 0 else g.low_offset
    lsym = low if g.low_repeats == 0 else None
    distance = DIST_BASE[d] + 1 + low
    return g.new_match(27, 31, (d, distance, lsym))


FIXTURES = [
    # name, seed, options
    ("single_a", 11, {"files": 1, "symbols": 600}),
    ("single_b", 12, {"files": 1, "symbols": 600}),
    ("solid_a", 13, {"files": 4, "symbols": 150}),
    ("solid_b", 14, {"files": 4, "symbols": 150}),
    ("solid_many", 21, {"files": 6, "symbols": 80}),
    ("tiny_files", 23, {"files": 8, "symbols": 5}),
    ("wrap_cross", 31, {"files": 2, "symbols": 150,
                        "big": {"file": 0, "pos": WINDOW - 150}}),
    ("wrap_solid", 32, {"files": 3, "symbols": 100,
                        "big": {"file": 1, "pos": WINDOW - 40}}),
    # Unflushed data fills the window up to 260 free bytes, then a 260-byte match.
    ("window_full", 41, {"files": 2, "symbols": 60,
                         "big": {"file": 0, "pos": WINDOW - 260, "exact": True,
                                 "then": [_far, lambda g: [g.literal() for _ in range(40)]]}}),
]


def fixture_case(seed, opts):
    big = opts.get("big")
    if big:
        big = dict(big)
    return generate(seed, opts.get("files"), big, opts.get("symbols"))


def main(argv):
    if len(argv) >= 2 and argv[1] == "fixtures":
        out = argv[2]
        os.makedirs(out, exist_ok=True)
        for name, seed, opts in FIXTURES:
            case = fixture_case(seed, opts)
            check(case)
            write_case(os.path.join(out, name + ".lzc"), case)
            print(name, [len(c[2]) for c in case], [c[1] for c in case])
        return 0
    if len(argv) >= 5 and argv[1] == "random":
        out, first, count = argv[2], int(argv[3]), int(argv[4])
        symbols = int(argv[5]) if len(argv) > 5 else None
        os.makedirs(out, exist_ok=True)
        for seed in range(first, first + count):
            big = None
            if seed % 97 == 0:
                big = {"file": 0, "pos": random.Random(seed).randint(WINDOW - 600, WINDOW - 1)}
            case = generate(seed, big_file=big, symbols=symbols)
            check(case)
            write_case(os.path.join(out, "r%06d.lzc" % seed), case)
        return 0
    if len(argv) >= 4 and argv[1] == "check":
        first, count = int(argv[2]), int(argv[3])
        for seed in range(first, first + count):
            check(generate(seed))
        print("ok", count)
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
