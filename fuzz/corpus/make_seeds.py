#!/usr/bin/env python3
"""Writes the seed corpus of the inflate fuzz target (fuzz/corpus/inflate).

Each seed is a mode byte (see fuzz/inflate_fuzzer.cpp) and its body; the streams come from
Python's zlib (raw DEFLATE, wbits -15). The seeds are small on purpose: the fuzzer grows
its own corpus in the build directory. Run from anywhere: python3 fuzz/corpus/make_seeds.py
"""
import os
import random
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "inflate")


def deflate(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
    return c.compress(data) + c.flush()


def text(n, seed):
    rnd = random.Random(seed)
    words = b"the decoder window block of and a stream archive host bytes length code".split()
    out = b""
    while len(out) < n:
        out += rnd.choice(words) + (b". " if rnd.random() < 0.1 else b" ")
    return out[:n]


def main():
    os.makedirs(HERE, exist_ok=True)
    rnd = random.Random(1951)
    seeds = {
        "stream_level1": b"\x00" + deflate(text(600, 1), 1),
        "stream_level9": b"\x00" + deflate(text(3000, 2), 9),
        "stream_fixed": b"\x00" + deflate(text(800, 3), 6, zlib.Z_FIXED),
        "stream_huffman_only": b"\x00" + deflate(text(900, 4), 6, zlib.Z_HUFFMAN_ONLY),
        "stream_stored": b"\x00" + deflate(text(300, 5), 0),
        "stream_empty_stored": b"\x00" + bytes([0x01, 0x00, 0x00, 0xFF, 0xFF]),
        "stream_long_runs": b"\x00" + deflate(b"x" * 70000 + b"y" * 5000, 9, zlib.Z_RLE),
        "stream_to_eof": b"\x01" + deflate(text(500, 6), 6),
        "stream_cut_short": b"\x01" + deflate(text(4000, 7), 6)[:700],
        "zlib_text": b"\x02\x06\x00" + text(5000, 8),
        "zlib_random": b"\x02\x01\x00" + bytes(rnd.getrandbits(8) for _ in range(1000)),
        "zlib_runs_rle": b"\x02\x09\x03" + b"ab" * 3000 + b"c" * 2000,
        "cancel_and_oom": b"\x03\x02\x03" + deflate(b"z" * 70000 + text(2000, 9), 6),
        "oom_fixed": b"\x03\x00\x02" + deflate(text(400, 10), 6, zlib.Z_FIXED),
    }
    for name, data in seeds.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
