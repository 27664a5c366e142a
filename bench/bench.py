#!/usr/bin/env python3
"""The benchmark behind bench/run: corpora, timed rows, peak memory, instruction counts.

bench/run builds and installs what is needed, then calls this with one of two modes:

  full   makes or reuses the corpora, times every row (fmthost beside its peers, the
         commands alternating over several rounds, medians), measures peak memory,
         counts instructions per decoded byte with callgrind and runs the decoder
         benchmark natively and under wine; prints one table.
  check  counts the plug-in's instructions on a small input generated here and compares
         them with the budget in bench/check-budget (fails more than 5 % over it).

bench/README.md says what the rows mean and records the figures.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

MB = 1_000_000
SAMPLE_BYTES = 10 * MB  # the decoded size of each callgrind sample
NPM_PACKAGE = "typescript@5.4.5"  # a large, real npm tarball; pinned so it stays the same
CHECK_MARGIN = 0.05


def log(text):
    print(text, file=sys.stderr, flush=True)


def sh(command, **kwargs):
    return subprocess.run(command, shell=True, executable="/bin/bash", check=True, **kwargs)


# ==== Corpora ===========================================================================


def regular_files(roots, suffix_filter=None, min_size=0):
    """Regular files under the roots, in path order, with their sizes."""
    found = []
    for root in roots:
        for folder, dirs, files in os.walk(root):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(folder, name)
                try:
                    info = os.lstat(path)
                except OSError:
                    continue
                if not (info.st_mode & 0o170000 == 0o100000) or not os.access(path, os.R_OK):
                    continue
                if suffix_filter is not None and not suffix_filter(name):
                    continue
                if info.st_size < min_size:
                    continue
                found.append((path, info.st_size))
    return found


def make_tar(target, files, limit):
    """A tar of the files in order until their sizes reach the limit; the bytes taken."""
    taken, total = [], 0
    for path, size in files:
        if total + size > limit:
            continue
        taken.append(path.lstrip("/"))
        total += size
    listing = target.with_suffix(".list")
    listing.write_text("\n".join(taken) + "\n")
    part = target.with_name(target.name + ".part")
    sh(f"tar -C / --no-recursion -cf '{part}' -T '{listing}' 2>/dev/null || true")
    part.rename(target)
    return total


def prepare_corpora(folder):
    """Makes what is missing; returns the corpora as dicts, with notes on what differs."""
    folder.mkdir(parents=True, exist_ok=True)
    corpora, notes = [], []

    recipes = [
        ("text", "a tar of /usr/include and /usr/share/doc",
         lambda: regular_files(["/usr/include", "/usr/share/doc"]), 240 * MB),
        ("binary", "a tar of shared libraries from /usr/lib",
         lambda: regular_files(["/usr/lib"], lambda n: ".so" in n, 4096), 200 * MB),
        ("small", "a tar of /usr/share/man (many small files)",
         lambda: regular_files(["/usr/share/man"]), 250 * MB),
    ]
    for name, what, files, limit in recipes:
        tar = folder / f"{name}.tar"
        if not tar.exists():
            log(f"making {tar.name}: {what}")
            got = make_tar(tar, files(), limit)
            if got < 150 * MB and name != "small":
                notes.append(f"{name}: the machine has only {got / MB:.0f} MB of such files")
        corpora.append({"name": name, "what": what, "tar": tar})

    npm_tgz = folder / "npm.tar.gz"
    if not npm_tgz.exists() and shutil.which("npm"):
        log(f"npm pack {NPM_PACKAGE}")
        with tempfile.TemporaryDirectory(dir=folder) as scratch:
            result = subprocess.run(["npm", "pack", NPM_PACKAGE, "--silent"], cwd=scratch,
                                    capture_output=True, text=True)
            packed = [p for p in Path(scratch).glob("*.tgz")]
            if result.returncode == 0 and packed:
                packed[0].rename(npm_tgz)
    if npm_tgz.exists():
        tar = folder / "npm.tar"
        if not tar.exists():
            sh(f"gzip -dc '{npm_tgz}' > '{tar}.part' && mv '{tar}.part' '{tar}'")
        corpora.append({"name": "npm", "what": f"npm pack {NPM_PACKAGE}, as npm compressed it",
                        "tar": tar, "tgz": npm_tgz})
    else:
        notes.append("npm: no npm tarball (npm missing or the registry unreachable); row skipped")

    for corpus in corpora:
        name, tar = corpus["name"], corpus["tar"]
        tgz = corpus.setdefault("tgz", folder / f"{name}.tar.gz")
        if not tgz.exists():
            log(f"compressing {tar.name} with gzip -6")
            sh(f"gzip -6 -n -c '{tar}' > '{tgz}.part' && mv '{tgz}.part' '{tgz}'")
        # The same bytes under a plain name, so that the plug-in takes them as one file.
        plain = folder / f"{name}.gz"
        if not plain.exists():
            os.link(tgz, plain)
        sample = folder / f"{name}-10MB.gz"
        if not sample.exists():
            sh(f"head -c {SAMPLE_BYTES} '{tar}' | gzip -6 -n > '{sample}.part' && "
               f"mv '{sample}.part' '{sample}'")
        corpus.update(plain=plain, sample=sample, decoded=tar.stat().st_size,
                      files=sum(1 for _ in open(tar.with_suffix(".list")))
                      if tar.with_suffix(".list").exists() else None)
    return corpora, notes


# ==== Timing ============================================================================


def time_once(command, prepare):
    if prepare:
        sh(prepare)
    start = time.perf_counter()
    sh(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def time_row(commands, prepare, rounds, runs):
    """Median seconds of each command. The commands alternate: every round runs each one
    `runs` times, in an order that rotates from round to round."""
    names = list(commands)
    samples = {name: [] for name in names}
    hyperfine = shutil.which("hyperfine")
    for round_index in range(rounds):
        order = names[round_index % len(names):] + names[:round_index % len(names)]
        for name in order:
            if hyperfine:
                with tempfile.NamedTemporaryFile(suffix=".json") as out:
                    args = [hyperfine, "--runs", str(runs), "--style", "none",
                            "--export-json", out.name]
                    if round_index == 0:
                        args += ["--warmup", "1"]
                    if prepare:
                        args += ["--prepare", prepare]
                    subprocess.run(args + [commands[name]], check=True,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    samples[name] += json.load(open(out.name))["results"][0]["times"]
            else:
                samples[name] += [time_once(commands[name], prepare) for _ in range(runs)]
    spread = {name: (max(s) - min(s)) / statistics.median(s) for name, s in samples.items()}
    return {name: statistics.median(s) for name, s in samples.items()}, spread


def peak_memory_kib(command, prepare):
    """Peak resident memory of the largest process the command runs."""
    if prepare:
        sh(prepare)
    result = subprocess.run(["/usr/bin/time", "-f", "%M", "bash", "-c", command + " >/dev/null"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                            check=True)
    return int(result.stderr.strip().splitlines()[-1])


# ==== Instructions ======================================================================


def callgrind_groups(fmthost, plugin, gz, workdir):
    """Instructions of `fmthost test` on gz, grouped: decoder, CRC, rest."""
    out = workdir / (gz.stem + ".callgrind")
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                    str(fmthost), "--plugin", str(plugin), "test", str(gz), "-q"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    report = subprocess.run(["callgrind_annotate", "--inclusive=no", "--threshold=100",
                             "--auto=no", str(out)],
                            check=True, capture_output=True, text=True).stdout
    groups = {"decoder": 0, "crc": 0, "rest": 0, "plugin": 0}
    started = False
    for line in report.splitlines():
        if "file:function" in line:
            started = True
            continue
        if not started or not line.strip() or line.startswith("-"):
            continue
        fields = line.split(None, 2)
        if len(fields) < 2 or not fields[0].replace(",", "").isdigit():
            continue
        count = int(fields[0].replace(",", ""))
        place = fields[-1]
        if "libgzfmt" in place:
            groups["plugin"] += count
        # fmthost takes nothing but the CRC-32 from libdeflate. The decoder's functions are
        # the Inflater's and the table builder's (inlined helpers count with their caller).
        if "crc32" in place.lower() or "libdeflate" in place:
            groups["crc"] += count
        elif "libgzfmt" in place and any(part in place for part in
                                         ("Inflater::", "DecodeTable", "inflate_")):
            groups["decoder"] += count
        else:
            groups["rest"] += count
    return groups


# ==== The full run ======================================================================


def run_full(args):
    build = Path(args.build)
    fmthost, plugin = build / "bin" / "fmthost", build / "bin" / "libgzfmt.so"
    corpora, notes = prepare_corpora(Path(args.corpora))
    scratch = Path(args.corpora) / "scratch"
    shutil.rmtree(scratch, ignore_errors=True)
    scratch.mkdir()
    out = scratch / "out"
    fresh = f"rm -rf '{out}' && mkdir -p '{out}'"
    host = f"'{fmthost}' --plugin '{plugin}'"
    igzip = shutil.which("igzip")
    if not igzip:
        notes.append("igzip: not installed (Debian package isal); its columns are left out")

    rows = []
    for corpus in corpora:
        name, plain, tgz, tar = corpus["name"], corpus["plain"], corpus["tgz"], corpus["tar"]
        log(f"timing {name} ({corpus['decoded'] / MB:.0f} MB decoded)")
        # fmthost must write what gzip writes.
        sh(fresh)
        sh(f"{host} extract '{plain}' -C '{out}' -f -q")
        sh(f"gzip -dc '{plain}' | cmp -s - '{out}/{plain.stem}'")

        sinks = {"fmthost": None, "pigz -p 1": "pigz -p 1 -dc", "gzip": "gzip -dc",
                 "libdeflate": "libdeflate-gunzip -c"}
        if igzip:
            sinks["igzip"] = "igzip -dc"
        test = {"fmthost": f"{host} test '{plain}' -q"}
        test.update({k: f"{v} '{plain}' > /dev/null" for k, v in sinks.items() if v})
        extract = {"fmthost": f"{host} extract '{plain}' -C '{out}' -f -q"}
        extract.update({k: f"{v} '{plain}' > '{out}/{plain.stem}'" for k, v in sinks.items() if v})
        listing = {"fmthost": f"{host} list '{tgz}' > /dev/null",
                   "tar tzf": f"tar tzf '{tgz}' > /dev/null",
                   "bsdtar tf": f"bsdtar tf '{tgz}' > /dev/null"}
        unpack = {"fmthost": f"{host} extract '{tgz}' -C '{out}' -f -q",
                  "fmthost list": f"{host} list '{tgz}' > /dev/null",
                  "tar xzf": f"tar xzf '{tgz}' -C '{out}'",
                  "tar -I pigz": f"tar -I pigz -xf '{tgz}' -C '{out}'",
                  "bsdtar xf": f"bsdtar xf '{tgz}' -C '{out}'",
                  "tar xf (no gzip)": f"tar xf '{tar}' -C '{out}'"}
        # The archive's last entry alone: fmthost lists first and then decodes only around
        # it, so its time is set beside its own listing's.
        last = subprocess.run(f"tar tf '{tar}' | tail -n 1", shell=True, capture_output=True,
                              text=True).stdout.strip()
        one_entry = {"fmthost": f"{host} extract '{tgz}' '{last}' -C '{out}' -f -q",
                     "fmthost list": f"{host} list '{tgz}' > /dev/null",
                     "tar xzf": f"tar xzf '{tgz}' -C '{out}' '{last}'"}
        # The parallel passes on fewer cores than the machine has: an extraction on two
        # beside the peers on the same two, a test on four beside the listing.
        two, four = "taskset -c 0,1", "taskset -c 0-3"
        unpack_two = {"fmthost": f"{two} {host} extract '{tgz}' -C '{out}' -f -q",
                      "tar -I pigz": f"{two} tar -I pigz -xf '{tgz}' -C '{out}'",
                      "tar xzf": f"{two} tar xzf '{tgz}' -C '{out}'"}
        test_tar = {"fmthost": f"{four} {host} test '{tgz}' -q",
                    "fmthost list": f"{four} {host} list '{tgz}' > /dev/null"}
        for kind, commands, prepare in (("plain test", test, None),
                                        ("plain extract", extract, fresh),
                                        ("tar list", listing, None),
                                        ("tar extract", unpack, fresh),
                                        ("tar extract, 2 cores", unpack_two, fresh),
                                        ("tar last entry", one_entry, fresh),
                                        ("tar test, 4 cores", test_tar, None)):
            medians, spread = time_row(commands, prepare, args.rounds, args.runs)
            memory = {k: peak_memory_kib(c, prepare) for k, c in commands.items()}
            rows.append({"corpus": name, "kind": kind, "decoded": corpus["decoded"],
                         "seconds": medians, "spread": spread, "memory": memory})
        sh(fresh)

    instructions = {}
    for corpus in corpora:
        log(f"callgrind on {corpus['sample'].name}")
        instructions[corpus["name"]] = callgrind_groups(fmthost, plugin, corpus["sample"], scratch)

    decoder_bench = {}
    for label, program, runner in (("64-bit", build / "bin" / "inflate_bench", []),
                                   ("32-bit (wine)", Path(args.windows_build or "/nonexistent")
                                    / "bin" / "inflate_bench.exe", ["wine"])):
        if not program.exists():
            notes.append(f"decoder benchmark {label}: not built")
            continue
        log(f"decoder benchmark {label}")
        env = dict(os.environ, WINEDEBUG="-all")
        files = [str(c["plain"]) for c in corpora if c["name"] in ("text", "binary")]
        # It ends with 3 when gzfmt falls below 0.8 x zlib somewhere; the table says so.
        text = subprocess.run(runner + [str(program), "--runs", str(args.runs + 1)] + files,
                              capture_output=True, text=True, env=env).stdout
        decoder_bench[label] = parse_decoder_bench(text)

    shutil.rmtree(scratch, ignore_errors=True)
    print_report(corpora, rows, instructions, decoder_bench, notes, args)


def parse_decoder_bench(text):
    """Rows of inflate_bench: file -> (gzfmt MB/s, zlib 32 KiB MB/s, zlib whole MB/s)."""
    found = {}
    for line in text.splitlines():
        fields = line.split()
        if len(fields) == 8 and fields[0].endswith(".gz"):
            try:
                found[Path(fields[0]).stem] = tuple(float(f) for f in fields[3:6])
            except ValueError:
                pass
    return found


def print_report(corpora, rows, instructions, decoder_bench, notes, args):
    print(f"\ncorpora ({args.corpora}):")
    for c in corpora:
        files = f", {c['files']} files" if c.get("files") else ""
        print(f"  {c['name']:7} {c['what']}: {c['decoded'] / MB:.1f} MB decoded{files}, "
              f"{c['tgz'].stat().st_size / MB:.1f} MB compressed")
    print(f"\ntimes: median of {args.rounds} rounds x {args.runs} runs, commands alternating; "
          "ratio = the peer's time / fmthost's (above 1: fmthost is faster); "
          "spread = (max - min) / median over all runs; memory = peak RSS")
    for row in rows:
        seconds = row["seconds"]
        ours = seconds["fmthost"]
        print(f"\n{row['corpus']:7} {row['kind']}")
        for tool, value in seconds.items():
            speed = row["decoded"] / value / MB
            ratio = "" if tool == "fmthost" else f"{value / ours:6.2f}x"
            print(f"  {tool:18} {value:8.3f} s {speed:8.1f} MB/s {ratio:>8}   "
                  f"spread {row['spread'][tool] * 100:4.0f} %   "
                  f"{row['memory'][tool] / 1024:7.1f} MiB")
        if "fmthost list" in seconds and "tar xf (no gzip)" in seconds:
            # fmthost lists before it extracts: the pass itself beside the floor of writing
            # the files after such a listing.
            print(f"  {'the pass alone':18} {ours - seconds['fmthost list']:8.3f} s   "
                  f"listing + tar xf {seconds['fmthost list'] + seconds['tar xf (no gzip)']:.3f} s")
    print(f"\ninstructions per decoded byte, fmthost test of the first {SAMPLE_BYTES // MB} MB "
          "of each corpus as a plain .gz (callgrind):")
    print(f"  {'corpus':8} {'decoder':>8} {'CRC':>8} {'rest':>8} {'total':>8}")
    for name, g in instructions.items():
        total = g["decoder"] + g["crc"] + g["rest"]
        print(f"  {name:8} {g['decoder'] / SAMPLE_BYTES:8.2f} {g['crc'] / SAMPLE_BYTES:8.2f} "
              f"{g['rest'] / SAMPLE_BYTES:8.2f} {total / SAMPLE_BYTES:8.2f}")
    if decoder_bench:
        print("\ndecoder alone (bench/inflate_bench: gzfmt's inflater beside zlib's inflate, MB/s):")
        native = decoder_bench.get("64-bit", {})
        for label, table in decoder_bench.items():
            for name, (ours, zlib32k, zlib_whole) in table.items():
                versus = ""
                if label != "64-bit" and name in native:
                    versus = f"   {ours / native[name][0]:.2f}x of 64-bit"
                print(f"  {label:14} {name:7} gzfmt {ours:7.1f}  zlib {zlib32k:7.1f} "
                      f"({ours / zlib32k:.2f}x)  zlib whole {zlib_whole:7.1f}{versus}")
    if notes:
        print("\nnotes:")
        for note in notes:
            print(f"  {note}")


# ==== The instruction guard =============================================================


class Lcg:
    """A fixed generator, so that the check input is the same on every machine."""

    def __init__(self, seed):
        self.state = seed

    def next(self, bound):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        return (self.state >> 33) % bound


def check_text(size):
    """Text with the statistics of source code and prose: words, indents, repeats."""
    rng = Lcg(1)
    syllables = ["in", "fl", "ate", "de", "code", "win", "dow", "ta", "ble", "bit", "str",
                 "ing", "con", "st", "uint", "32", "_t", "re", "ad", "er", "ch", "unk"]
    words = ["".join(syllables[rng.next(len(syllables))] for _ in range(1 + rng.next(3)))
             for _ in range(3000)]
    out, lines = bytearray(), []
    while len(out) < size:
        if lines and rng.next(4) == 0:
            line = lines[rng.next(len(lines))]  # a line seen before, as code repeats itself
        else:
            indent = b"  " * rng.next(4)
            count = 1 + rng.next(12)
            line = indent + b" ".join(words[min(rng.next(3000), rng.next(3000))].encode()
                                      for _ in range(count)) + (b";" if rng.next(2) else b"")
            lines.append(line)
            if len(lines) > 4000:
                lines.pop(rng.next(len(lines)))
        out += line + b"\n"
    return bytes(out[:size])


def check_binary(size):
    """Bytes with the statistics of machine code: opcodes, small numbers, zero runs and
    copies of earlier stretches at all distances."""
    rng = Lcg(2)
    opcodes = [rng.next(256) for _ in range(40)]
    out = bytearray()
    while len(out) < size:
        choice = rng.next(10)
        if choice < 4:
            for _ in range(1 + rng.next(8)):
                out.append(opcodes[min(rng.next(40), rng.next(40))])
                out += bytes(rng.next(256) if rng.next(3) == 0 else 0 for _ in range(rng.next(4)))
        elif choice < 6 and len(out) > 300:
            distance = 1 + min(rng.next(len(out)), rng.next(32768))
            length = 3 + rng.next(40)
            start = len(out) - distance
            for i in range(length):
                out.append(out[start + i])
        elif choice < 7:
            out += bytes(rng.next(60))
        else:
            out += bytes(rng.next(256) for _ in range(1 + rng.next(12)))
    return bytes(out[:size])


def gzip_bytes(data):
    packer = zlib.compressobj(6, zlib.DEFLATED, 31)  # a gzip member, time 0
    return packer.compress(data) + packer.flush()


def host_trace(build, plugin, gz):
    """host_trace's digest of the plug-in's host calls on gz: "CALLS DIGEST"."""
    out = subprocess.run([str(build / "bin" / "host_trace"), str(plugin), str(gz)],
                         check=True, capture_output=True, text=True).stdout
    fields = out.replace(",", "").split()
    return f"{fields[0]} {fields[fields.index('digest') + 1]}"


def run_check(args):
    build = Path(args.build)
    fmthost, plugin = build / "bin" / "fmthost", build / "bin" / "libgzfmt.so"
    folder = build / "check"
    folder.mkdir(exist_ok=True)
    inputs = {"text": check_text, "binary": check_binary}
    # The host calls are recorded too, of the build's plug-in and of its variant with the
    # 32-bit bit buffer (the Windows build's refill pattern): a faster decoder must not
    # change what a host sees, progress positions included.
    trace_plugins = {"64": plugin}
    if args.plugin32:
        trace_plugins["32"] = Path(args.plugin32)
    measured, traces = {}, {}
    for name, make in inputs.items():
        gz = folder / f"check-{name}.gz"
        if not gz.exists():
            gz.write_bytes(gzip_bytes(make(3 * MB)))
        measured[name] = callgrind_groups(fmthost, plugin, gz, folder)["plugin"]
        for word, trace_plugin in trace_plugins.items():
            traces[f"{name} {word}"] = host_trace(build, trace_plugin, gz)
    budget_file = Path(args.budget)
    if args.update:
        lines = ["# Instructions that the plug-in (libgzfmt.so) executes in `fmthost test` of",
                 "# the inputs bench/run --check generates (3 MB of text-like and of",
                 "# binary-like data, zlib level 6), and host_trace's count and digest of",
                 "# its host calls on them (with the 64-bit and the 32-bit bit buffer).",
                 "# bench/run --check --update rewrites it.",
                 ""]
        lines += [f"{name} {count}" for name, count in measured.items()]
        lines += [f"trace {key} {value}" for key, value in traces.items()]
        budget_file.write_text("\n".join(lines) + "\n")
        print(f"budget written to {budget_file}")
    budget, recorded = {}, {}
    for line in budget_file.read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split()
        if fields[0] == "trace":
            recorded[f"{fields[1]} {fields[2]}"] = " ".join(fields[3:])
        else:
            budget[fields[0]] = int(fields[1])
    failed = False
    for name, count in measured.items():
        limit = budget[name] * (1 + CHECK_MARGIN)
        verdict = "ok" if count <= limit else "OVER BUDGET"
        failed |= count > limit
        print(f"{name:7} {count:12,} instructions, budget {budget[name]:12,} "
              f"({(count / budget[name] - 1) * 100:+.1f} %): {verdict}")
    for key, value in traces.items():
        expected = recorded.get(key)
        same = value == expected
        failed |= not same
        print(f"{key:10} host calls {value}: " +
              ("as recorded" if same else f"DIFFER from the recorded {expected}"))
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("mode", choices=["full", "check"])
    parser.add_argument("--build", required=True)
    parser.add_argument("--windows-build")
    parser.add_argument("--plugin32")
    parser.add_argument("--corpora")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--budget")
    parser.add_argument("--update", action="store_true")
    args = parser.parse_args()
    if args.mode == "check":
        return run_check(args)
    run_full(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
