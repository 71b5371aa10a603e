#!/usr/bin/env python3
"""CHIRP's own CSV reader and modcfgctl agree, both ways.

    tst_chirp_reads_export.py MODCFGCTL [FIXTURE_FOLDER]

Each plan is converted by modcfgctl to CHIRP's CSV, then read back through
CHIRP's generic CSV driver; receive and transmit frequency, tone mode, tones,
DCS code and polarity and mode must be what the plan says.

Each CHIRP file of the fixture folder is loaded by CHIRP and converted by
modcfgctl: the channels (Locations 1 to 16 with Mode FM or NFM) must be the
ones CHIRP shows, frequencies within 50 Hz, transmit frequencies from Duplex
and Offset, tones and bandwidth from the row the tones are taken from; a file
without such a row must be refused with exit 3. Exits 77 (skipped) where
CHIRP is not installed.
"""
import builtins
import logging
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

logging.disable(logging.CRITICAL)  # CHIRP logs every row it skips

# CHIRP 20221106 opens its files in mode "rU", which Python 3.11 refuses.
_open = builtins.open
builtins.open = lambda f, mode="r", *a, **k: _open(f, mode.replace("U", ""), *a, **k)

# (tx tone, rx tone, bandwidth) -> what CHIRP must show: tmode, rtone, ctone, dtcs, polarity, mode
CASES = [
    ("CTCSS 88.5", "none", "12.5k", ("Tone", 88.5, None, None, None, "NFM")),
    ("CTCSS 100.0", "CTCSS 100.0", "25k", ("TSQL", None, 100.0, None, None, "FM")),
    ("DCS 023I", "DCS 023I", "12.5k", ("DTCS", None, None, 23, "RR", "NFM")),
    ("DCS 754N", "DCS 754N", "12.5k", ("DTCS", None, None, 754, "NN", "NFM")),
    ("none", "none", "25k", ("", None, None, None, None, "FM")),
    # Cross Tone->Tone is what CHIRP 20221106 assumes without a CrossMode column
    ("CTCSS 88.5", "CTCSS 100.0", "25k", ("Cross", 88.5, 100.0, None, None, "FM")),
]
# channel -> (tx, rx) in MHz: simplex, both shifts, and one beyond 70 MHz (split)
CHANNELS = {1: ("432.375", "439.975"), 2: ("145.6", "145.0"), 3: ("446.1", "446.1"), 4: ("150.0", "440.0")}


def tx_of(memory):
    if memory.duplex == "split":
        return memory.offset
    sign = {"+": 1, "-": -1}.get(memory.duplex, 0)
    return memory.freq + sign * memory.offset


def check(ctl, folder, tx_tone, rx_tone, bandwidth, expected):
    plan = {"format": "modcfg-plan", "version": 2, "edition": "bw",
            "channels": [{"channel": n, "tx": tx, "rx": rx} for n, (tx, rx) in CHANNELS.items()],
            "tx_tone": tx_tone, "rx_tone": rx_tone, "bandwidth": bandwidth}
    source = os.path.join(folder, "plan.json")
    target = os.path.join(folder, "plan.csv")
    with open(source, "w") as f:
        json.dump(plan, f)
    subprocess.run([ctl, "convert", source, target], check=True, capture_output=True)  # .csv: CHIRP's CSV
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


# fixture -> (--tones-from or None, Locations whose rows CHIRP 20221106 rejects
# and modcfgctl takes on purpose: empty DtcsCode/DtcsPolarity on a row without DCS)
FIXTURES = {
    "chirp-pmr446.csv": (None, set()),
    "chirp-airband.csv": (None, set()),
    "chirp-repeaters.csv": (1, {5}),
}


def hz(mhz_text):
    whole, _, fraction = mhz_text.partition(".")
    return int(whole) * 1000000 + int((fraction + "000000")[:6])


def tones_of(memory):
    """(tx, rx) as modcfgctl's plans name them, for the tone modes CHIRP 20221106 reads."""
    ctcss = lambda t: "CTCSS %.1f" % t
    dcs = lambda code, p: "DCS %03d%s" % (code, "I" if p == "R" else "N")
    tmode = memory.tmode
    if tmode == "":
        return ("none", "none")
    if tmode == "Tone":
        return (ctcss(memory.rtone), "none")
    if tmode == "TSQL":
        return (ctcss(memory.ctone), ctcss(memory.ctone))
    if tmode == "DTCS":
        return (dcs(memory.dtcs, memory.dtcs_polarity[0]), dcs(memory.dtcs, memory.dtcs_polarity[1]))
    return None


def compare_fixture(ctl, folder, path, tones_from, taken_anyway):
    name = os.path.basename(path)
    try:
        radio = generic_csv.CSVRadio(path)
        memories = {m.number: m for m in radio.memories if not m.empty}
    except Exception as e:  # CHIRP loads nothing
        memories = {}
    channels = {n: m for n, m in memories.items() if 1 <= n <= 16 and m.mode in ("FM", "NFM") and m.freq}
    target = os.path.join(folder, "fixture.json")
    args = [ctl] + (["--tones-from", str(tones_from)] if tones_from is not None else []) + ["convert", path, target]
    run = subprocess.run(args, capture_output=True, text=True)
    if not channels and not taken_anyway:
        return [] if run.returncode == 3 else [f"{name}: CHIRP finds no usable row, modcfgctl exits {run.returncode}"]
    if run.returncode != 0:
        return [f"{name}: modcfgctl exits {run.returncode}: {run.stderr}"]
    with open(target) as f:
        plan = json.load(f)
    ours = {c["channel"]: c for c in plan.get("channels", [])}
    problems = []
    if set(ours) != set(channels) | taken_anyway:
        problems.append(f"{name}: channels {sorted(ours)}, CHIRP shows {sorted(channels)} (+ {sorted(taken_anyway)})")
    for n, m in channels.items():
        if n not in ours:
            continue
        tx = m.freq if m.duplex in ("", "off") else m.offset if m.duplex == "split" else \
            m.freq + (m.offset if m.duplex == "+" else -m.offset)
        if abs(hz(ours[n]["rx"]) - m.freq) > 50 or abs(hz(ours[n]["tx"]) - tx) > 50:
            problems.append(f"{name}: channel {n}: ours {ours[n]}, CHIRP rx {m.freq} tx {tx}")
    chosen = memories.get(tones_from) if tones_from is not None else channels[min(channels)]
    wanted = tones_of(chosen)
    if wanted and (plan.get("tx_tone"), plan.get("rx_tone")) != wanted:
        problems.append(f"{name}: tones {plan.get('tx_tone')}/{plan.get('rx_tone')}, CHIRP {wanted}")
    bandwidth = {"NFM": "12.5k", "FM": "25k"}.get(chosen.mode)
    if plan.get("bandwidth") != bandwidth:
        problems.append(f"{name}: bandwidth {plan.get('bandwidth')}, CHIRP's Mode {chosen.mode}")
    return problems


def main():
    ctl = sys.argv[1]
    fixtures = sys.argv[2] if len(sys.argv) > 2 else None
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        for tx_tone, rx_tone, bandwidth, expected in CASES:
            problems += check(ctl, folder, tx_tone, rx_tone, bandwidth, expected)
        if fixtures:
            for fixture, (tones_from, taken_anyway) in FIXTURES.items():
                problems += compare_fixture(ctl, folder, os.path.join(fixtures, fixture), tones_from, taken_anyway)
    print("\n".join(problems) if problems else
          f"CHIRP read {len(CASES)} exports as written; {len(FIXTURES) if fixtures else 0} files read alike")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
