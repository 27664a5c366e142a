#!/usr/bin/env python3
"""Prints the manifest of a tree, as the fixture scripts keep it beside an archive: one
line a directory ("d PATH") and a file ("f PATH SIZE CRC32 MTIME"), sorted, paths relative
to the root, links followed (a link that leads nowhere is left out). With --modes each
line also carries the permission bits in octal, before the time, and directories their
time too: "d PATH MODE MTIME", "f PATH SIZE CRC32 MODE MTIME".

Usage: manifest.py [--modes] ROOT
"""
import os
import sys
import zlib


def main():
    args = sys.argv[1:]
    modes = args[:1] == ["--modes"]
    root = args[-1]
    lines = []
    for top, dirs, files in os.walk(root, followlinks=True):
        for d in dirs:
            path = os.path.join(top, d)
            line = "d " + os.path.relpath(path, root)
            if modes:
                info = os.stat(path)
                line += " %o %d" % (info.st_mode & 0o7777, int(info.st_mtime))
            lines.append(line)
        for f in files:
            path = os.path.join(top, f)
            if not os.path.exists(path):
                continue
            data = open(path, "rb").read()
            info = os.stat(path)
            line = "f %s %d %08x" % (os.path.relpath(path, root), len(data), zlib.crc32(data))
            if modes:
                line += " %o" % (info.st_mode & 0o7777)
            lines.append(line + " %d" % int(info.st_mtime))
    print("\n".join(sorted(lines)))


if __name__ == "__main__":
    main()
