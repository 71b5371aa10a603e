#!/usr/bin/env bash
# Writes the seed corpus of each fuzz target to corpus/<target>/. The seeds
# are committed; run this again only to change them.
set -euo pipefail
cd "$(dirname "$0")"

FREQS=(450.1250 451.1250 452.1250 453.1250 454.1250 455.1250 456.1250 457.1250
       458.1250 459.1250 455.0250 455.1250 455.2250 455.3250 455.4250 455.5250)

# The default block of the Bandwidth edition (301 bytes) with the given
# TxTone, RxTone, Squelch and Bandwidth texts.
block() {
    printf 'AA'
    for f in "${FREQS[@]}"; do printf '%s\0%s\0' "$f" "$f"; done
    printf '%s\0%s\0%s\0%s' "$1" "$2" "$3" "$4"
}

# A burst record of fuzz_link_bursts: 2-byte big-endian length, then the bytes.
burst() {
    local bytes; bytes=$(mktemp); cat >"$bytes"
    local n; n=$(stat -c %s "$bytes")
    printf '%b' "\\x$(printf %02x $((n >> 8)))\\x$(printf %02x $((n & 255)))"
    cat "$bytes"; rm -f "$bytes"
}

rm -rf corpus
mkdir -p corpus/fuzz_paramblock corpus/fuzz_reply_rules corpus/fuzz_link_bursts corpus/fuzz_freq_field \
         corpus/fuzz_plan_read

cd corpus/fuzz_paramblock
block 011 125 2 0 >default-bw
block 011 125 2 0 | head -c 299 >default-std
block 200 -12 8 1 >dcs-and-negative-tone
block '1 1' 125 2 0 >blank-inside-tone
block 011 125 ' ' 0 >blank-squelch
printf 'AA450.1250\0451.1' >short
printf '  -2147483648' >int-min
printf '0x1F' >hex
cd ../..

cd corpus/fuzz_reply_rules
printf 'OK' >ok
printf 'oK' >ok-mixed-case
printf 'OK ' >ok-trailing-blank
printf 'KV-U3_V1.02.10' >identity
printf '_abcV2' >identity-no-model
printf 'NoUnderscore' >identity-no-underscore
printf 'A_bc' >identity-no-version
printf 'OK\r\n' >burst-ok
printf 'OK\n\r' >burst-terminator-swapped
head -c 341 /dev/zero | tr '\0' '0' | { cat; printf '\r\n'; } >burst-over-capacity
cd ../..

cd corpus/fuzz_link_bursts
printf 'OK\r\n' | burst >ok
printf 'ok\r\n' | burst >ok-lower
printf 'KV-U3_V1.02.10\r\n' | burst >identity
{ block 011 125 2 0; printf '\r\n'; } | burst >read-reply-bw
head -c 340 /dev/zero | tr '\0' 'x' | burst >burst-340
{ printf 'O' | burst; printf 'OK\r\n' | burst; printf 'KV-U3_V1.02.10\r\n' | burst; } >three-bursts
cd ../..

cd corpus/fuzz_freq_field
printf '450.1250' >default
printf '   .    ' >blank
printf '45\0.1250' >nul-inside
printf '1.2.3' >two-points
printf '12345.123456' >too-long
printf '\xb5\xff3.\x0112' >latin1
cd ../..

# A plan file after its selector byte: 0 JSON, 1 our table, 2 CHIRP's CSV
# (+4: tones from row (selector >> 4) + 1).
cd corpus/fuzz_plan_read
printf '\0{"format": "modcfg-plan", "version": 1, "edition": "bw", "module": {"model": "RM16", "version": "2.10"},
 "channels": [{"channel": 1, "tx": "430.1250", "rx": "440.5000"}, {"channel": 16, "tx": "7"}],
 "tx_tone": "CTCSS 11", "rx_tone": "DCS 031N", "squelch": 2, "bandwidth": "12.5k"}' >json-plan
{ printf '\1'; cat ../../../tests/plan/data/spreadsheet.csv; } >spreadsheet
printf '\1Channel,TX MHz,RX MHz\r\n1,"430.1250",440\r\n2,,\r\n' >table
{ printf '\2'; cat ../../../tests/plan/data/chirp-export.csv; } >chirp-export
printf '\x26Location,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,RxDtcsCode,CrossMode,Mode
1,430.000000,split,145.000000,Cross,88.5,100.0,754,RN,023,DTCS->DTCS,NFM
3,431.000000,+,5.000000,TSQL,88.5,88.5,023,NN,023,Tone->Tone,FM
' >chirp-cross
cd ../..
