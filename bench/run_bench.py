#!/usr/bin/python3
"""The measurements of `make bench` (see scripts/bench.sh).

Usage: run_bench.py KIVPACK LZSS_PARSE_SIZES OUTDIR [DECODER_RATE [WIN32_BUILD]]

With BENCH_ONLY=decoder only the decoder's rates are measured, with
BENCH_ONLY=handover only the hand-over under Wine (which needs WIN32_BUILD, the
Windows build's folder, and an X display).
"""
import hashlib
import filecmp
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RUNS = 3
EXTRACT_RUNS = 5
TRAILER, RECORD = 56, 16


def run(argv, stdout_path=None, cpu=None):
    """Runs argv once; gives (wall seconds, peak resident KiB). Appends the
    processor seconds it took (user and system, all threads) to `cpu`."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    try:
        start = time.monotonic()
        child = subprocess.Popen(argv, stdout=out)
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.monotonic() - start
    finally:
        if stdout_path:
            out.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("bench: %s failed" % " ".join(argv))
    if cpu is not None:
        cpu.append(usage.ru_utime + usage.ru_stime)
    return elapsed, usage.ru_maxrss


def best(argv, stdout_path=None, runs=RUNS, cpu=None):
    results = [run(argv, stdout_path, cpu) for _ in range(runs)]
    return min(r[0] for r in results), max(r[1] for r in results)


def same(a, b, what):
    if not filecmp.cmp(a, b, shallow=False):
        sys.exit("bench: %s does not give the corpus back" % what)


def extract_with_and_without_record(kivpack, corpus, out):
    """kivpack extract of a setup built around the corpus, which checks its
    integrity record, and of a copy whose record's magic is zeroed, which
    expands unchecked: processor time, best of EXTRACT_RUNS, runs alternated."""
    setup, unchecked = os.path.join(out, "setup.exe"), os.path.join(out, "setup-unchecked.exe")
    # kivpack packs only a Windows program: the corpus goes behind the
    # headers of a minimal one, as an installer's data goes behind its image.
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "kivpack"))
    from containers import secondary_image
    program = os.path.join(out, "program.exe")
    with open(corpus, "rb") as c, open(program, "wb") as f:
        f.write(secondary_image(extra=c.read()))
    subprocess.check_call([kivpack, "build", "-o", setup, "--program", program])
    with open(setup, "rb") as f:
        data = bytearray(f.read())
    at = len(data) - TRAILER - RECORD
    if data[at:at + 8] != b"KivCheck":
        sys.exit("bench: kivpack build wrote no integrity record")
    data[at:at + 8] = bytes(8)
    with open(unchecked, "wb") as f:
        f.write(data)
    extracted = os.path.join(out, "extracted.bin")
    checked_cpu, unchecked_cpu = [], []
    for _ in range(EXTRACT_RUNS):
        run([kivpack, "extract", setup, "-o", extracted], cpu=checked_cpu)
        run([kivpack, "extract", unchecked, "-o", extracted], cpu=unchecked_cpu)
    with open(extracted, "rb") as f, open(program, "rb") as c:
        if f.read(os.path.getsize(program)) != c.read():
            sys.exit("bench: kivpack extract does not give the program back")
    for path in (setup, unchecked, extracted, program):
        os.remove(path)
    print("  extract   with the record %6.3f s   without %6.3f s   ratio %.2f (target <= 1.10)"
          "   (processor time, best of %d)"
          % (min(checked_cpu), min(unchecked_cpu), min(checked_cpu) / min(unchecked_cpu),
             EXTRACT_RUNS))


DECODER_INPUT = 64 << 20
DECODER_RUNS = 7


def program_files(path):
    """DECODER_INPUT bytes of Windows program files: the mingw-w64 i686 DLLs
    and programs in turn, as an installer of a program carries them."""
    sys.path.insert(0, HERE)
    from make_corpus import pe_files
    with open(path, "wb") as f:
        written = 0
        while written < DECODER_INPUT:
            for pe in pe_files():
                with open(pe, "rb") as p:
                    block = p.read()[: DECODER_INPUT - written]
                f.write(block)
                written += len(block)
                if written >= DECODER_INPUT:
                    break


def compressed_data(path):
    """DECODER_INPUT bytes that no compressor shrinks, as cabinets and
    archives are: SHAKE-256 output from a fixed seed, the same every run."""
    with open(path, "wb") as f:
        f.write(hashlib.shake_256(b"kiv bench: already compressed").digest(DECODER_INPUT))


def decoder_rates(kivpack, decoder_rate, out):
    """The block decoder against the byte-at-a-time expander (both with the
    CRC-32, as with an integrity record) on both kinds of data, in one
    process each (processor time, best of DECODER_RUNS, alternated), and
    gzip -dc of the same data for scale (its processor time, best of
    DECODER_RUNS)."""
    mb = 1e6
    print("decoder: %d MiB of output, processor time, best of %d" % (DECODER_INPUT >> 20, DECODER_RUNS))
    for name, make in (("program files", program_files), ("already compressed", compressed_data)):
        plain = os.path.join(out, "decoder-plain.bin")
        stream, gz = plain + ".lz", plain + ".gz"
        make(plain)
        subprocess.check_call([kivpack, "compress", plain, stream], stdout=subprocess.DEVNULL)
        subprocess.check_call(["gzip", "-6", "-kf", plain])
        size, old, new = subprocess.check_output([decoder_rate, stream, str(DECODER_RUNS)]).split()
        size, old, new = int(size), float(old), float(new)
        if size != DECODER_INPUT:
            sys.exit("bench: the decoders give %d bytes, not %d" % (size, DECODER_INPUT))
        cpu_gunzip = []
        for _ in range(DECODER_RUNS):
            run(["gzip", "-dc", gz], os.devnull, cpu=cpu_gunzip)
        growth = 100.0 * (os.path.getsize(stream) - DECODER_INPUT) / DECODER_INPUT
        print("  %-18s old %5.0f MB/s   new %5.0f MB/s   new/old %.2f (target >= 3)"
              "   gunzip %4.0f MB/s   stream %+.1f%%"
              % (name, size / old / mb, size / new / mb, old / new, size / min(cpu_gunzip) / mb,
                 growth))
        for path in (plain, stream, gz):
            os.remove(path)


HANDOVER_SIZE = 64 << 20
HANDOVER_PAIRS = 7
WINE_DIR = "/usr/lib/wine"


def wine_environment(prefix):
    """The command that starts a Windows program in `prefix` (a list, the
    program's own arguments go after it), and the environment for it: what
    scripts/wine/wine-run.sh sets up before its own call of Wine, its fixed
    memory layout included. Calling Wine directly keeps the script's
    start-up out of the times, which would otherwise pull every ratio
    towards 1."""
    with open(os.path.join(prefix, "wine-run", "mode")) as f:
        mode = f.read().strip()
    env = dict(os.environ)
    if mode == "qemu":
        wine = os.path.join(prefix, "wine-run", "lib", "wine", "wine64")
        env["WINESERVER"] = os.path.join(prefix, "wine-run", "lib", "wine", "wineserver")
        env["WINELOADERNOEXEC"] = "1"
    else:
        wine = os.path.join(WINE_DIR, "wine64")
        env["WINESERVER"] = os.path.join(WINE_DIR, "wineserver")
    env["WINEPREFIX"] = prefix
    env["WINEDEBUG"] = "-all,err+virtual"
    env["FONTCONFIG_FILE"] = os.path.join(HERE, "..", "scripts", "wine", "fontconfig.conf")
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d"
    # Without it, about one start in a few thousand fails before the program
    # runs (scripts/wine/wine-run.sh tells why), and a failed run ends the
    # bench.
    if subprocess.call(["setarch", "-R", "true"], stderr=subprocess.DEVNULL) == 0:
        return ["setarch", "-R", wine], env
    return [wine], env


def windows_path(path):
    """`path` as a Windows program sees it, through Wine's Z: drive."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def temporary_folder(prefix):
    """The prefix's temporary folder, where setup.exe makes its own folder:
    the plain copy writes beside it, on the same file system."""
    users = os.path.join(prefix, "drive_c", "users")
    for name in sorted(os.listdir(users)):
        # Wine puts it straight in the user's folder; Windows under AppData.
        for temp in (os.path.join(users, name, "Temp"),
                     os.path.join(users, name, "AppData", "Local", "Temp")):
            if name != "Public" and os.path.isdir(temp):
                return temp
    sys.exit("bench: no temporary folder in the Wine prefix %s" % prefix)


def timed_wine_run(wine, env, argv):
    """Runs a Windows program in a fresh Wine process; gives its wall-clock
    seconds. A run that fails ends the bench: its time would mean nothing."""
    start = time.perf_counter()
    status = subprocess.call(wine + argv, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit("bench: %s ended with %d under Wine" % (" ".join(argv), status))
    return elapsed


def handover(kivpack, win32, out):
    """setup.exe built around a HANDOVER_SIZE secondary setup (a program that
    ends at once, the data behind it) with --wait and its window, against
    the plain copy of the same bytes into a file, and against the same copy
    that then also starts the copy and waits for it, and that also shows a
    window (what a hand-over must do besides moving the bytes), each run a
    fresh Wine process, the four alternated over HANDOVER_PAIRS rounds, on
    data that is already compressed and on program files: medians and their
    ratios, and the size of setup.exe against its secondary setup."""
    quick_exit = os.path.join(win32, "bench", "quick_exit.exe")
    plain_copy = os.path.join(win32, "bench", "plain_copy.exe")
    wine_run = os.path.join(HERE, "..", "scripts", "wine", "wine-run.sh")
    prefix = os.path.abspath(os.path.join(out, "wineprefix"))
    subprocess.check_call([wine_run, "init", prefix], stderr=subprocess.DEVNULL)
    wine, env = wine_environment(prefix)
    # The session and Wine's desktop process, started once and kept for
    # every run, so that no timed run pays for starting them.
    subprocess.check_call([wine_run, "start-server", prefix])
    desktop = subprocess.Popen(wine + ["explorer.exe", "/desktop"], env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        handover_runs(kivpack, quick_exit, plain_copy, wine, env, prefix, out)
    finally:
        subprocess.call([wine_run, "kill", prefix])
        desktop.wait()


def handover_runs(kivpack, quick_exit, plain_copy, wine, env, prefix, out):
    copy_target = os.path.join(temporary_folder(prefix), "kiv-bench-copy.bin")
    print("hand-over under Wine: %d MiB secondary setup, setup.exe --wait with its window"
          " against a plain copy (1 MiB reads and writes), alone, then starting the copy,"
          " then also showing a window; wall-clock, medians of %d rounds"
          % (HANDOVER_SIZE >> 20, HANDOVER_PAIRS))
    with open(quick_exit, "rb") as f:
        program = f.read()
    targets = {"already compressed": 1.1, "program files": 1.2}
    for name, make in (("already compressed", compressed_data), ("program files", program_files)):
        data = os.path.join(out, "handover-data.bin")
        make(data)
        secondary = os.path.join(out, "handover-secondary.exe")
        setup = os.path.join(out, "handover-setup.exe")
        with open(data, "rb") as d, open(secondary, "wb") as f:
            f.write(program)
            f.write(d.read(HANDOVER_SIZE - len(program)))
        os.remove(data)
        subprocess.check_call([kivpack, "build", "-o", setup, "--program", secondary, "--wait"],
                              stdout=subprocess.DEVNULL)
        copy_files = [windows_path(secondary), windows_path(copy_target)]
        runs = [("setup.exe", [windows_path(setup)]),
                ("plain copy", [windows_path(plain_copy)] + copy_files),
                ("copy, start", [windows_path(plain_copy), "--start"] + copy_files),
                ("copy, start, window",
                 [windows_path(plain_copy), "--start", "--window"] + copy_files)]
        # One run of each, untimed: the files are then in the page cache for
        # all alike, and the copy is checked once.
        for label, argv in runs:
            timed_wine_run(wine, env, argv)
            if label == "plain copy" and not filecmp.cmp(copy_target, secondary, shallow=False):
                sys.exit("bench: the plain copy does not give the secondary setup back")
            if os.path.exists(copy_target):
                os.remove(copy_target)
        times = {label: [] for label, _ in runs}
        for _ in range(HANDOVER_PAIRS):
            for label, argv in runs:
                times[label].append(timed_wine_run(wine, env, argv))
                if os.path.exists(copy_target):
                    os.remove(copy_target)
        medians = {label: statistics.median(t) for label, t in times.items()}
        growth = 100.0 * (os.path.getsize(setup) - HANDOVER_SIZE) / HANDOVER_SIZE
        print("  %-18s setup.exe %.3f s, %+.2f%% of the secondary setup%s"
              % (name, medians["setup.exe"], growth,
                 " (target <= +0.2%)" if name == "already compressed" else ""))
        for label, _ in runs[1:]:
            print("  %-18s   against %-19s %.3f s   ratio %.2f%s"
                  % ("", label, medians[label], medians["setup.exe"] / medians[label],
                     " (target <= %.1f)" % targets[name] if label == "plain copy" else ""))
        for label, _ in runs:
            print("  %-18s   %-19s %s s"
                  % ("", label, " ".join("%.3f" % t for t in times[label])))
        for path in (secondary, setup):
            os.remove(path)


def main():
    kivpack, parse_sizes, out = sys.argv[1:4]
    decoder_rate = sys.argv[4] if len(sys.argv) > 4 else None
    win32 = sys.argv[5] if len(sys.argv) > 5 else None
    if os.environ.get("BENCH_ONLY") == "decoder":
        decoder_rates(kivpack, decoder_rate, out)
        return
    if os.environ.get("BENCH_ONLY") == "handover":
        handover(kivpack, win32, out)
        return
    corpus = os.path.join(out, "corpus.bin")
    if not os.path.exists(corpus):
        subprocess.check_call([sys.executable, os.path.join(HERE, "make_corpus.py"), corpus])
    size = os.path.getsize(corpus)
    lz, gz = corpus + ".lz", corpus + ".gz"
    expanded, gunzipped = corpus + ".expanded", corpus + ".gunzipped"

    _, optimal, greedy = map(int, subprocess.check_output([parse_sizes, corpus]).split())
    cpu_gzip, cpu_compress = [], []
    t_gzip, _ = best(["gzip", "-6", "-c", corpus], gz, cpu=cpu_gzip)
    t_compress, rss_compress = best([kivpack, "compress", corpus, lz], cpu=cpu_compress)
    t_gunzip, _ = best(["gzip", "-dc", gz], gunzipped)
    t_expand, _ = best([kivpack, "expand", lz, expanded])
    same(expanded, corpus, "kivpack expand")
    same(gunzipped, corpus, "gzip -dc")
    if os.path.getsize(lz) != optimal:
        sys.exit("bench: kivpack compress and the library disagree on the size")
    gz_size = os.path.getsize(gz)
    for path in (expanded, gunzipped):
        os.remove(path)

    mib = 1 << 20
    print("corpus: %d bytes (%.1f MiB), %s" % (size, size / mib, corpus))
    print("  size   optimal parse %11d bytes (%.1f%%)" % (optimal, 100.0 * optimal / size))
    print("         greedy parse  %11d bytes (%.1f%%): optimal is %.2f%% smaller"
          % (greedy, 100.0 * greedy / size, 100.0 * (greedy - optimal) / greedy))
    print("         gzip -6       %11d bytes (%.1f%%), for reference" % (gz_size, 100.0 * gz_size / size))
    print("  compress  kivpack compress %6.3f s   gzip -6  %6.3f s   ratio %.2f (target <= 1.00)"
          % (t_compress, t_gzip, t_compress / t_gzip))
    # The compressor searches on every processor: its wall-clock time depends
    # on how many are free, so the processor time it took is shown too.
    print("            processor time   %6.3f s            %6.3f s   (least of the runs)"
          % (min(cpu_compress), min(cpu_gzip)))
    print("  expand    kivpack expand   %6.3f s   gzip -dc %6.3f s   ratio %.2f (target <= 0.80)"
          % (t_expand, t_gunzip, t_expand / t_gunzip))
    print("  peak memory of kivpack compress: %.0f MiB" % (rss_compress / 1024.0))
    extract_with_and_without_record(kivpack, corpus, out)
    if decoder_rate:
        decoder_rates(kivpack, decoder_rate, out)

    big = os.path.join(out, "big.bin")
    subprocess.check_call([sys.executable, os.path.join(HERE, "make_corpus.py"), big,
                           str(256 * mib), "7"], stderr=subprocess.DEVNULL)
    t_big, rss_big = run([kivpack, "compress", big, big + ".lz"])
    t_big_expand, _ = run([kivpack, "expand", big + ".lz", big + ".expanded"])
    same(big + ".expanded", big, "kivpack expand (256 MiB)")
    big_lz = os.path.getsize(big + ".lz")
    for path in (big, big + ".lz", big + ".expanded"):
        os.remove(path)
    print("256 MiB input: compress %.1f s to %d bytes, peak memory %.0f MiB (%.2f bytes per input byte);"
          " expand %.1f s" % (t_big, big_lz, rss_big / 1024.0, rss_big * 1024.0 / (256 * mib),
                              t_big_expand))
    if win32:
        handover(kivpack, win32, out)


main()
