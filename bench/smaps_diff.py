#!/usr/bin/env python3
"""Where two processes' resident memory goes, side by side.

smaps_diff.py A B: A and B are process ids or saved copies of /proc/PID/smaps. Groups
every mapping by what backs it (a library by its file name, the heap, thread stacks,
other anonymous memory, shared memory) and prints Rss, Pss and anonymous kB of each
group for A and B and A minus B, largest difference first.
"""
import collections
import os
import re
import signal
import sys

FIELDS = ("Rss", "Pss", "Anonymous")


def read(source):
    path = f"/proc/{source}/smaps" if source.isdigit() else source
    groups = collections.defaultdict(lambda: collections.Counter())
    name = None
    with open(path) as smaps:
        for line in smaps:
            head = re.match(r"^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$", line)
            if head:
                name = group_of(head.group(1).strip())
                continue
            key, _, value = line.partition(":")
            if key in FIELDS:
                groups[name][key] += int(value.split()[0])
    return groups


def group_of(path):
    if not path:
        return "[anonymous]"
    if path.startswith("["):
        return "[stack]" if path.startswith("[stack") else path
    base = os.path.basename(path.split(" (deleted)")[0])
    if path.startswith("/memfd:") or path.startswith("/dev/shm") or path.startswith("/SYSV"):
        return "[shared memory]"
    # libQt6Gui.so.6.4.2 -> libQt6Gui.so
    return re.sub(r"\.so(\.[0-9.]+)?$", ".so", base)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    a, b = read(sys.argv[1]), read(sys.argv[2])
    names = sorted(set(a) | set(b), key=lambda n: -abs(a[n]["Rss"] - b[n]["Rss"]))
    print(f"{'mapping':34} {'A Rss':>7} {'A Pss':>7} {'A anon':>7} "
          f"{'B Rss':>7} {'B Pss':>7} {'B anon':>7} {'A-B Rss':>8} {'A-B Pss':>8}")
    total = collections.Counter()
    for n in names:
        ra, rb = a[n], b[n]
        for f in FIELDS:
            total["A" + f] += ra[f]
            total["B" + f] += rb[f]
        if ra["Rss"] == 0 and rb["Rss"] == 0:
            continue
        print(f"{n[:34]:34} {ra['Rss']:7} {ra['Pss']:7} {ra['Anonymous']:7} "
              f"{rb['Rss']:7} {rb['Pss']:7} {rb['Anonymous']:7} "
              f"{ra['Rss'] - rb['Rss']:+8} {ra['Pss'] - rb['Pss']:+8}")
    print(f"{'total':34} {total['ARss']:7} {total['APss']:7} {total['AAnonymous']:7} "
          f"{total['BRss']:7} {total['BPss']:7} {total['BAnonymous']:7} "
          f"{total['ARss'] - total['BRss']:+8} {total['APss'] - total['BPss']:+8}")
    file_a = total["ARss"] - total["AAnonymous"]
    file_b = total["BRss"] - total["BAnonymous"]
    print(f"anonymous: A {total['AAnonymous']} kB, B {total['BAnonymous']} kB, "
          f"A-B {total['AAnonymous'] - total['BAnonymous']:+} kB; "
          f"file-backed: A {file_a} kB, B {file_b} kB, A-B {file_a - file_b:+} kB")


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # when piped into head
    main()
