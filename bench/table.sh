#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The Ostwand developers
# Runs every benchmark and prints Markdown tables: per job its modelled board
# time, its lower bound (bench/BoardFigures.h), their ratio and the bulk
# transfers per MiB; per job of the host-cost list the host instructions per
# byte of the program's own share (callgrind, the simulated board's transport
# calls subtracted), the same without the file digests (SHA-256 and CRC-32)
# and the benchmark process's peak memory; then the window's log throughput
# and the opening time of the largest NAND list.
# valgrind shows its program no SHA instructions (it cannot run them), so
# under callgrind libcrypto takes its vector path: the digest share counted
# here is several times what the same job runs on a processor with them.
#   bench/table.sh BUILD_DIR          (./ostwand.sh bench does this)
set -euo pipefail
bench=${1:?usage: table.sh BUILD_DIR}/bench
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# label | command for the figures
board_jobs=(
  "NOR flash 16 MiB, buffered 64, verify|bench_nor --fixed flash"
  "NOR dump 16 MiB|bench_nor --fixed dump"
  "NAND flash|bench_nand flash 128"
  "NAND flash, verify|bench_nand flashverify 128"
  "NAND flash, both chips|bench_nand flash2 128"
  "NAND erase 1024 blocks|bench_nand erase"
  "NAND erase 1024 blocks, both chips|bench_nand erase2"
  "NAND dump 1 Gbit, one chip|bench_nand dump"
  "NAND dump 1 Gbit, both chips|bench_nand dump2"
  "NAND verify|bench_nand verify"
  "NAND verify, both chips|bench_nand verify2"
)

# label | command for the figures | command for callgrind | image bytes of that
# run. bench_nor --fixed switches collection on around the job itself; the
# NAND jobs run on their own thread and are collected from their run().
jobs=(
  "NOR flash 16 MiB, buffered 64, verify|bench_nor --fixed flash|bench_nor --fixed flash|16777216"
  "NOR dump 16 MiB|bench_nor --fixed dump|bench_nor --fixed dump|16777216"
  "NAND flash|bench_nand flash 128|bench_nand flash 16|16777216"
  "NAND flash, verify|bench_nand flashverify 128|bench_nand flashverify 16|16777216"
  "NAND flash, both chips|bench_nand flash2 128|bench_nand flash2 16|33554432"
  "NAND dump 1 Gbit, one chip|bench_nand dump|bench_nand dump|134217728"
  "NAND dump 1 Gbit, both chips|bench_nand dump2|bench_nand dump2|268435456"
)

field() { # field NAME ROW -> value of NAME=... in a tab-separated row
  tr '\t' '\n' <<<"$2" | sed -n "s/^$1=//p"
}

own_instructions_per_byte() { # command... ; last argument is the byte count
  # prints "with without": instructions per byte, with and without the digests
  local bytes=${*: -1} out=$scratch/callgrind.out
  set -- "${@:1:$#-1}"
  if ! command -v valgrind >/dev/null; then echo "n/a n/a"; return; fi
  local toggle=(--toggle-collect='FlasherThread::run()')
  [ "$1" = bench_nor ] && toggle=()
  valgrind --tool=callgrind --collect-atstart=no "${toggle[@]}" \
    --callgrind-out-file="$out" "$bench/$1" "${@:2}" >/dev/null 2>&1
  local total annotated sim digest
  total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out" | head -1)
  annotated=$(callgrind_annotate --inclusive=yes --threshold=100 "$out" 2>/dev/null)
  inclusive() { grep -E "$1" <<<"$annotated" | awk '{gsub(",","",$1); s+=$1} END {print s+0}'; }
  sim=$(inclusive 'sim::SimTransport::bulk(Write|Read)\(.*\) \[')
  digest=$(inclusive 'FileDigest::(FileDigest\(\)|add\(char const\*, unsigned long\)|record\(QString const&\) const) \[')
  awk -v t="$total" -v s="$sim" -v d="$digest" -v b="$bytes" \
    'BEGIN { printf "%.1f %.1f\n", (t - s) / b, (t - s - d) / b }'
}

echo "| job | modelled s | bound s | ratio | transfers/MiB |"
echo "|---|---:|---:|---:|---:|"
for job in "${board_jobs[@]}"; do
  IFS='|' read -r label figures <<<"$job"
  # shellcheck disable=SC2086
  row=$("$bench"/$figures | grep -P "^row\t\Q$label\E" | head -1 || true)
  if [ -z "$row" ]; then
    echo "| $label | (no figures) | | | |"
    continue
  fi
  echo "| $label | $(field modelled "$row") | $(field bound "$row") | $(field ratio "$row") |" \
       "$(field transfers "$row") |"
done

echo
echo "| job | instructions/byte | without digests | peak MiB |"
echo "|---|---:|---:|---:|"
for job in "${jobs[@]}"; do
  IFS='|' read -r label figures callgrind bytes <<<"$job"
  # shellcheck disable=SC2086
  row=$("$bench"/$figures | grep -P "^row\t\Q$label\E" | head -1 || true)
  if [ -z "$row" ]; then
    echo "| $label | (no figures) | | |"
    continue
  fi
  # shellcheck disable=SC2086
  read -r ipb ipb_bare < <(own_instructions_per_byte $callgrind "$bytes")
  peak=$(awk -v k="$(field peak "$row")" 'BEGIN { printf "%.0f", k / 1024 }')
  echo "| $label | $ipb | $ipb_bare | $peak |"
done

window=$("$bench"/bench_window 2>/dev/null | grep -P '^row\t' || true)
echo
echo "| window | figure |"
echo "|---|---:|"
while IFS= read -r row; do
  [ -n "$row" ] || continue
  label=$(cut -f2 <<<"$row")
  value=$(cut -f3 <<<"$row")
  echo "| $label | ${value#*=} ${value%%=*} |"
done <<<"$window"
