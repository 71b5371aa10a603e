#!/usr/bin/env python3
"""CHIRP's own CSV reader loads what `modcfgctl convert --to chirp-csv` writes.

    chirp_reads_export.py MODCFGCTL

Each plan is converted by modcfgctl, then read back through CHIRP's generic
CSV driver; receive and transmit frequency, tone mode, tones, DCS code and
polarity and mode must be what the plan says. Exits 77 (skipped) where CHIRP
is not installed.
"""
import builtins
import json
import os
import subprocess
import sys
import tempfile

try:
    from chirp.drivers import generic_csv
except ImportError:
    print("CHIRP is not installed: skipped")
    sys.exit(77)

# CHIRP 20221106 opens its files in mode "rU", which Python 3.11 refuses.
_open = builtins.open
builtins.open = lambda f, mode="r", *a, **k: _open(f, mode.replace("U", ""), *a, **k)

# (tx tone, rx tone, bandwidth) -> what CHIRP must show: tmode, rtone, ctone, dtcs, polarity, mode
CASES = [
    ("CTCSS 8", "CTCSS 0", "12.5k", ("Tone", 88.5, None, None, None, "NFM")),
    ("CTCSS 12", "CTCSS 12", "25k", ("TSQL", None, 100.0, None, None, "FM")),
    ("DCS 023I", "DCS 023I", "12.5k", ("DTCS", None, None, 23, "RR", "NFM")),
    ("DCS 754N", "DCS 754N", "12.5k", ("DTCS", None, None, 754, "NN", "NFM")),
    ("CTCSS 0", "CTCSS 0", "25k", ("", None, None, None, None, "FM")),
]
# channel -> (tx, rx) in MHz: simplex, both shifts, and one beyond 70 MHz (split)
CHANNELS = {1: ("432.375", "439.975"), 2: ("145.6", "145.0"), 3: ("446.1", "446.1"), 4: ("150.0", "440.0")}


def tx_of(memory):
    if memory.duplex == "split":
        return memory.offset
    sign = {"+": 1, "-": -1}.get(memory.duplex, 0)
    return memory.freq + sign * memory.offset


def check(ctl, folder, tx_tone, rx_tone, bandwidth, expected):
    plan = {"format": "modcfg-plan", "version": 1, "edition": "bw",
            "channels": [{"channel": n, "tx": tx, "rx": rx} for n, (tx, rx) in CHANNELS.items()],
            "tx_tone": tx_tone, "rx_tone": rx_tone, "bandwidth": bandwidth}
    source = os.path.join(folder, "plan.json")
    target = os.path.join(folder, "plan.csv")
    with open(source, "w") as f:
        json.dump(plan, f)
    subprocess.run([ctl, "convert", source, target, "--to", "chirp-csv"], check=True, capture_output=True)
    radio = generic_csv.CSVRadio(target)
    problems = []
    tmode, rtone, ctone, dtcs, polarity, mode = expected
    for n, (tx, rx) in CHANNELS.items():
        m = radio.get_memory(n)
        seen = {"rx": m.freq, "tx": tx_of(m), "tmode": m.tmode, "mode": m.mode}
        wanted = {"rx": round(float(rx) * 1e6), "tx": round(float(tx) * 1e6), "tmode": tmode, "mode": mode}
        if rtone is not None:
            seen["rtone"], wanted["rtone"] = m.rtone, rtone
        if ctone is not None:
            seen["ctone"], wanted["ctone"] = m.ctone, ctone
        if dtcs is not None:
            seen["dtcs"], wanted["dtcs"] = (m.dtcs, m.dtcs_polarity), (dtcs, polarity)
        if seen != wanted:
            problems.append(f"{tx_tone}/{rx_tone} channel {n}: CHIRP read {seen}, expected {wanted}")
    return problems


def main():
    ctl = sys.argv[1]
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        for tx_tone, rx_tone, bandwidth, expected in CASES:
            problems += check(ctl, folder, tx_tone, rx_tone, bandwidth, expected)
    print("\n".join(problems) if problems else f"CHIRP read {len(CASES)} exports as written")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
