#!/usr/bin/env python3
"""Checks the finished module's imports by reading the PE file itself.

- The loader's import table names only the libraries in --allowed (KERNEL32 and the C
  runtime: libraries that Windows never takes from the program's folder).
- There are no delay-load descriptors: every other system function goes through the
  module's own table, the ".sysfn" section (shell/system_functions.cpp): a count, one slot
  per function, then the names ("*" before a library's file name).
- Every slot holds a non-zero address inside the module's code (until start-up binds it,
  a slot leads to the function that ends the run with code 2, never to address 0).
- Every function in the table is exported by its library as the toolchain's import
  library lists it (nm on lib<name>.a in --libdir).

Usage: check_module.py --nm NM --libdir DIR --allowed KERNEL32.dll,msvcrt.dll FILE
Exit status 0 when the file passes, 1 with one line per fault otherwise.
"""
import argparse
import os
import re
import struct
import subprocess
import sys

SCN_CNT_CODE = 0x00000020
SCN_MEM_EXECUTE = 0x20000000
DIR_IMPORT = 1
DIR_DELAY_IMPORT = 13


class Pe:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not an MZ file")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        sections, opt_size = struct.unpack_from("<H12xH", data, pe + 6)
        opt = pe + 24
        magic = struct.unpack_from("<H", data, opt)[0]
        if magic == 0x10B:
            self.pointer = 4
            self.image_base = struct.unpack_from("<I", data, opt + 28)[0]
            dirs = opt + 96
        elif magic == 0x20B:
            self.pointer = 8
            self.image_base = struct.unpack_from("<Q", data, opt + 24)[0]
            dirs = opt + 112
        else:
            raise ValueError("unknown optional header 0x%x" % magic)
        count = struct.unpack_from("<I", data, dirs - 4)[0]
        self.dirs = [struct.unpack_from("<II", data, dirs + 8 * i) for i in range(count)]
        self.sections = []
        table = opt + opt_size
        for i in range(sections):
            name, vsize, rva, raw_size, raw_ptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
            flags = struct.unpack_from("<I", data, table + 40 * i + 36)[0]
            self.sections.append((name.rstrip(b"\0").decode("latin-1"), rva, vsize, raw_ptr,
                                  raw_size, flags))

    def section(self, name):
        return next((s for s in self.sections if s[0] == name), None)

    def offset(self, rva):
        for _, start, vsize, raw_ptr, raw_size, _ in self.sections:
            if start <= rva < start + max(vsize, raw_size):
                if rva - start >= raw_size:
                    return None  # in memory only (zero-filled)
                return raw_ptr + rva - start
        return None

    def read(self, rva, size):
        off = self.offset(rva)
        if off is None:
            return bytes(size)
        return self.data[off:off + size]

    def cstring(self, rva):
        off = self.offset(rva)
        end = self.data.index(b"\0", off)
        return self.data[off:end].decode("latin-1")

    def word(self, rva):
        return struct.unpack("<Q" if self.pointer == 8 else "<I", self.read(rva, self.pointer))[0]

    def in_code(self, rva):
        return any(start <= rva < start + vsize and flags & (SCN_CNT_CODE | SCN_MEM_EXECUTE)
                   for _, start, vsize, _, _, flags in self.sections)

    def delay_descriptors(self):
        """(library, [(function, slot value)]) for every delay-load descriptor in the file.

        The toolchain's delay-import libraries do not register their descriptors in the
        data directory, so the sections are scanned for the record's shape: attributes 1,
        then the RVAs of a library name ending in ".dll", of the module handle, of the
        slots and of the names."""
        found = []
        for _, _, _, raw, raw_size, _ in self.sections:
            for off in range(raw, raw + raw_size - 32, 4):
                attrs, name, _, slots, names = struct.unpack_from("<5I", self.data, off)
                if attrs != 1 or not name or self.offset(name) is None:
                    continue
                if self.offset(slots) is None or self.offset(names) is None:
                    continue
                try:
                    library = self.cstring(name)
                except ValueError:
                    continue
                if not library.lower().endswith(".dll") or not library.isprintable():
                    continue
                functions = []
                while len(functions) < 4096:
                    entry = self.word(names + self.pointer * len(functions))
                    if entry == 0:
                        break
                    label = ("#%d" % (entry & 0xFFFF) if entry >> (self.pointer * 8 - 1)
                             else self.cstring(entry + 2))
                    functions.append((label, self.word(slots + self.pointer * len(functions))))
                found.append((library, functions))
        return found

    def imports(self):
        """(library, [function names]) for each descriptor of the loader's import table."""
        rva, size = self.dirs[DIR_IMPORT] if len(self.dirs) > DIR_IMPORT else (0, 0)
        result = []
        while rva and size:
            lookup, _, _, name, first = struct.unpack("<IIIII", self.read(rva, 20))
            if name == 0:
                break
            functions = []
            thunk = lookup or first
            while True:
                entry = self.word(thunk)
                if entry == 0:
                    break
                if entry >> (self.pointer * 8 - 1):
                    functions.append("#%d" % (entry & 0xFFFF))
                else:
                    functions.append(self.cstring(entry + 2))
                thunk += self.pointer
            result.append((self.cstring(name), functions))
            rva += 20
        return result


def exported(nm, libdir, library, cache={}):
    """The functions that the toolchain's import library for LIBRARY says it exports."""
    base = os.path.splitext(library)[0].lower()
    if base not in cache:
        path = os.path.join(libdir, "lib%s.a" % base)
        if not os.path.exists(path):
            cache[base] = None
        else:
            out = subprocess.run([nm, "-g", "--defined-only", path], capture_output=True,
                                 text=True, check=True).stdout
            cache[base] = {re.sub(r"@\d+$", "", m)
                           for m in re.findall(r" I __imp__?(\S+)", out)}
    return cache[base]


def check(path, nm, libdir, allowed):
    faults = []
    pe = Pe(open(path, "rb").read())
    allowed_lower = {a.lower() for a in allowed}
    for library, functions in pe.imports():
        if library.lower() not in allowed_lower:
            faults.append("imports %s at start-up (%s); only %s may be: add these functions to "
                          "shell/system_functions.h" % (library, ", ".join(functions),
                                                         ", ".join(allowed)))
    if len(pe.dirs) > DIR_DELAY_IMPORT and pe.dirs[DIR_DELAY_IMPORT][0]:
        faults.append("has a delay-import directory; system functions belong in the .sysfn table")
    for library, functions in pe.delay_descriptors():
        zero = [name for name, slot in functions if slot == 0]
        faults.append("delay-loads %s (system functions belong in the .sysfn table)%s" %
                      (library, "; %d of its %d slots are 0: %s" %
                       (len(zero), len(functions), ", ".join(zero)) if zero else ""))
    table = pe.section(".sysfn")
    if table is None:
        faults.append("has no table of system functions (section .sysfn): its calls into "
                      "system libraries other than %s are not bound by the module" %
                      ", ".join(allowed))
        return faults
    start = table[1]
    count = pe.word(start)
    if count == 0 or count > 4096:
        return faults + ["has an implausible system function count %d" % count]
    names = []
    rva = start + pe.pointer * (1 + count)
    library = None
    while True:
        name = pe.cstring(rva)
        rva += len(name) + 1
        if not name:
            break
        if name.startswith("*"):
            library = name[1:]
        else:
            names.append((library, name))
    if len(names) != count:
        faults.append("lists %d system functions for %d slots" % (len(names), count))
    for i, (library, name) in enumerate(names[:count]):
        slot = pe.word(start + pe.pointer * (1 + i))
        if slot == 0:
            faults.append("slot of %s!%s is 0" % (library, name))
        elif not pe.in_code(slot - pe.image_base):
            faults.append("slot of %s!%s holds 0x%x, outside the module's code" %
                          (library, name, slot))
        exports = exported(nm, libdir, library or "")
        if exports is None:
            faults.append("%s: no import library lib%s.a in %s" %
                          (library, os.path.splitext(library or "?")[0].lower(), libdir))
        elif name not in exports:
            faults.append("%s does not export %s" % (library, name))
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nm", required=True)
    parser.add_argument("--libdir", required=True)
    parser.add_argument("--allowed", required=True)
    parser.add_argument("file")
    args = parser.parse_args()
    allowed = [a for a in re.split(r"[;,]", args.allowed) if a]
    try:
        faults = check(args.file, args.nm, args.libdir, allowed)
    except (ValueError, struct.error, OSError) as e:
        faults = ["cannot be read as a PE file: %s" % e]
    for fault in faults:
        print("%s: %s" % (args.file, fault), file=sys.stderr)
    if not faults:
        print("%s: imports only %s; every system function slot leads into the code and is "
              "exported by its library" % (args.file, ", ".join(allowed)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
