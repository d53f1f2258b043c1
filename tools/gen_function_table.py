#!/usr/bin/env python3
"""Writes the table of (guest address, host function) pairs of every guest function.

A guest function is a definition `PPC_FUNC(Name)` at the start of a line in a .cpp file
under rex/ or title/. Names in the fixed-address file keep their given address. Every other
name keeps the address the assigned list (committed, append-only) gives it; names in neither
are appended after the list's last address, in name order, skipping fixed and reserved
addresses, so an address never moves once given.

  --out FILE     writes the table; names the list lacks get the addresses --update would give
                 them, and a warning says to run it
  --check        fails when the list lacks a name (the committed list is stale)
  --update       appends the names the list lacks to it

Every mode fails when a listed name has no function: removing one means editing the list.
The table carries a fingerprint of its names and addresses, which the title image stamps.
"""
import argparse
import os
import re
import sys

CODE_BASE = 0x820C0000
CODE_SIZE = 0x3D50C8
# Addresses no function gets: host calls return to rex::kHostReturnAddress.
RESERVED = {0x820C0000: "the return address of host calls"}
DEF_RE = re.compile(r"^PPC_FUNC\((\w+)\)", re.M)


def sources(root):
    """(path, text) of every .cpp file under rex/ and title/."""
    for top in ("rex", "title"):
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for f in sorted(files):
                if f.endswith(".cpp"):
                    path = os.path.join(dirpath, f)
                    with open(path, encoding="utf-8") as fh:
                        yield path, fh.read()


def scan(root):
    found = {}
    for path, text in sources(root):
        for name in DEF_RE.findall(text):
            if name in found:
                sys.exit(f"{path}: guest function {name} is also defined in {found[name]}")
            found[name] = os.path.relpath(path, root)
    return found


def read_list(path):
    """name -> (address, line number) of a list of `Name 0xADDRESS` lines."""
    entries = {}
    if not os.path.exists(path):
        return entries
    with open(path, encoding="utf-8") as fh:
        for n, line in enumerate(fh, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if len(parts) != 2:
                sys.exit(f"{path}:{n}: expected `Name 0xADDRESS`")
            name, addr = parts
            try:
                a = int(addr, 16)
            except ValueError:
                sys.exit(f"{path}:{n}: {addr} is not an address")
            if a < CODE_BASE or a >= CODE_BASE + CODE_SIZE or a & 3:
                sys.exit(f"{path}:{n}: {name} at {addr} is outside the code range")
            if a in RESERVED:
                sys.exit(f"{path}:{n}: {name} at {addr} takes the address reserved for {RESERVED[a]}")
            if name in entries:
                sys.exit(f"{path}:{n}: {name} listed twice")
            entries[name] = (a, n)
    return entries


def check_unique(lists):
    used = {}
    for path, entries in lists:
        for name, (a, n) in entries.items():
            if a in used:
                other = used[a]
                sys.exit(f"{path}:{n}: {name} and {other} share address 0x{a:08X}")
            used[a] = name


def assign(found, fixed, assigned, fixed_path, assigned_path):
    for name, (_, n) in fixed.items():
        if name in assigned:
            sys.exit(f"{assigned_path}: {name} has a fixed address in {fixed_path}; remove it from the list")
    check_unique([(fixed_path, fixed), (assigned_path, assigned)])
    for name, (a, n) in sorted(assigned.items(), key=lambda kv: kv[1][1]):
        if name not in found:
            sys.exit(f"{assigned_path}:{n}: {name} (0x{a:08X}) has no PPC_FUNC definition; if it was removed on "
                     "purpose, delete its line from the list")
    table = {name: a for name, (a, _) in fixed.items() if name in found}
    table.update({name: a for name, (a, _) in assigned.items()})
    taken = {a for a, _ in fixed.values()} | {a for a, _ in assigned.values()} | set(RESERVED)
    addr = max([a + 4 for a, _ in assigned.values()], default=CODE_BASE)
    added = []
    for name in sorted(found):
        if name in table:
            continue
        while addr in taken:
            addr += 4
        if addr >= CODE_BASE + CODE_SIZE:
            sys.exit("too many guest functions for the code range")
        table[name] = addr
        added.append((name, addr))
        taken.add(addr)
        addr += 4
    return sorted(table.items(), key=lambda kv: kv[1]), added


def fingerprint(table):
    """FNV-1a 64 over `Name 0xADDRESS\\n` of every entry in address order."""
    h = 0xCBF29CE484222325
    for name, addr in table:
        for b in f"{name} 0x{addr:08X}\n".encode():
            h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def write_if_changed(path, text):
    old = None
    if os.path.exists(path):
        with open(path, encoding="utf-8") as fh:
            old = fh.read()
    if old != text:
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        with open(path, "w", encoding="utf-8") as fh:
            fh.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--fixed", required=True)
    ap.add_argument("--assigned", required=True)
    mode = ap.add_mutually_exclusive_group(required=True)
    mode.add_argument("--out")
    mode.add_argument("--check", action="store_true")
    mode.add_argument("--update", action="store_true")
    ap.add_argument("--stamp")
    args = ap.parse_args()
    found = scan(args.root)
    table, added = assign(found, read_list(args.fixed), read_list(args.assigned), args.fixed, args.assigned)
    stale = (f"{args.assigned} lacks {len(added)} guest function(s) ({', '.join(n for n, _ in added[:5])}"
             f"{', ...' if len(added) > 5 else ''}): run `make functions` and commit the list")
    if args.check:
        if added:
            sys.exit(stale)
        return
    if args.update:
        if added:
            with open(args.assigned, "a", encoding="utf-8") as fh:
                fh.writelines(f"{name} 0x{addr:08X}\n" for name, addr in added)
            print(f"{args.assigned}: {len(added)} name(s) appended")
        return
    if added:
        print(f"warning: {stale}", file=sys.stderr)
    lines = [
        "// Generated by tools/gen_function_table.py from the sources; do not edit.",
        '#include "generated/default/function_table.h"',
        "",
    ]
    lines += [f"PPC_EXTERN_FUNC({name});" for name, _ in table]
    lines += ["", "extern const PPCFuncMapping PPCFuncMappings[] = {"]
    lines += [f"    {{0x{addr:08X}, &{name}}}," for name, addr in table]
    lines += ["    {0, nullptr},", "};", f"extern const size_t kPPCFuncCount = {len(table)};"]
    lines += [f"extern const uint64_t kPPCFuncTableFingerprint = 0x{fingerprint(table):016X}ull;", ""]
    lines += ["[[maybe_unused]] static const bool kFingerprintRegistered =",
              "    (rex::RegisterTableFingerprint(PPCFuncMappings, kPPCFuncTableFingerprint), true);", ""]
    write_if_changed(args.out, "\n".join(lines))
    if args.stamp:
        with open(args.stamp, "w") as fh:
            fh.write("")


if __name__ == "__main__":
    main()
