#!/usr/bin/env python3
"""Writes decompression bombs for bench/memory: small gzip files whose one DEFLATE block
decodes to far more than the plug-in's stream buffer may hold.

  bomb.gz    a plain gzip file: one zero byte, then SIZE zero bytes from length-258 matches
  bomb.tgz   the same block behind a stored block with a tar header for one file of that
             size, so that the tar layer buffers the block

The block is a dynamic one whose length-258 symbol and first distance have one-bit codes,
so each match costs two bits: about 1 MB of compressed data per GiB.
Usage: make_bombs.py DIR [SIZE_MIB, default 1024]
"""
import os
import sys
import tarfile
import zlib


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def bits(self, value, count):  # least significant bit first
        self.acc |= value << self.n
        self.n += count
        while self.n >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.n -= 8

    def code(self, code, length):  # Huffman codes go most significant bit first
        for i in range(length - 1, -1, -1):
            self.bits((code >> i) & 1, 1)

    def zeros(self, count):
        head = min(count, (8 - self.n) % 8)
        self.bits(0, head)
        count -= head
        self.out += bytes(count // 8)
        self.bits(0, count % 8)

    def align(self):
        if self.n:
            self.bits(0, 8 - self.n)


def bomb_block(w, matches, last):
    w.bits(1 if last else 0, 1)
    w.bits(2, 2)  # dynamic
    w.bits(29, 5)  # 286 literal/length codes
    w.bits(1, 5)  # 2 distance codes
    w.bits(14, 4)  # 18 code-length lengths in the sending order (up to symbol 1)
    order = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1]
    used = {0: 2, 1: 2, 2: 2, 18: 2}  # code-length code: 0 00, 1 01, 2 10, 18 11
    for symbol in order:
        w.bits(used.get(symbol, 0), 3)
    cl = {0: 0b00, 1: 0b01, 2: 0b10, 18: 0b11}
    # Literal 0 gets 2 bits, 1..255 none, 256 2 bits, 257..284 none, 285 1 bit.
    w.code(cl[2], 2)
    w.code(cl[18], 2); w.bits(138 - 11, 7)
    w.code(cl[18], 2); w.bits(117 - 11, 7)
    w.code(cl[2], 2)
    w.code(cl[18], 2); w.bits(28 - 11, 7)
    w.code(cl[1], 2)
    w.code(cl[1], 2); w.code(cl[1], 2)  # distances 1 and 2: one bit each
    # Codes: 285 -> 0, literal 0 -> 10, end -> 11; distance 1 -> 0.
    w.code(0b10, 2)
    w.zeros(2 * matches)
    w.code(0b11, 2)


def crc_of_zeros(count):
    crc = 0
    piece = bytes(1 << 20)
    while count >= len(piece):
        crc = zlib.crc32(piece, crc)
        count -= len(piece)
    return zlib.crc32(bytes(count), crc)


def member(deflate, crc, size):
    header = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03"
    return header + deflate + crc.to_bytes(4, "little") + (size & 0xFFFFFFFF).to_bytes(4, "little")


def main():
    out = sys.argv[1]
    size = (int(sys.argv[2]) if len(sys.argv) > 2 else 1024) << 20
    matches = size // 258 + 1
    data_size = 1 + 258 * matches
    zeros_crc = crc_of_zeros(data_size)
    os.makedirs(out, exist_ok=True)

    w = Bits()
    bomb_block(w, matches, last=True)
    w.align()
    with open(os.path.join(out, "bomb.gz"), "wb") as f:
        f.write(member(bytes(w.out), zeros_crc, data_size))

    info = tarfile.TarInfo("bomb")
    info.size = data_size
    header = info.tobuf(format=tarfile.USTAR_FORMAT)
    w = Bits()
    w.bits(0, 1); w.bits(0, 2); w.align()  # a stored block, not the last
    w.out += len(header).to_bytes(2, "little") + (len(header) ^ 0xFFFF).to_bytes(2, "little")
    w.out += header
    bomb_block(w, matches, last=True)
    w.align()
    crc = zlib.crc32(header)
    piece = bytes(1 << 20)
    left = data_size
    while left > 0:
        n = min(left, len(piece))
        crc = zlib.crc32(piece[:n], crc)
        left -= n
    with open(os.path.join(out, "bomb.tgz"), "wb") as f:
        f.write(member(bytes(w.out), crc, len(header) + data_size))


if __name__ == "__main__":
    main()
