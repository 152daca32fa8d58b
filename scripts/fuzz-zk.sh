#!/usr/bin/env bash
# Builds the ZK packet and record parsers with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer and fuzzes them for a bounded time.
#   scripts/fuzz-zk.sh [SECONDS]   (default 60)
# The corpus is kept in build-fuzz-zk/corpus between runs; a crash leaves its
# input in build-fuzz-zk/ and makes the script fail.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
out="$top/build-fuzz-zk"
mkdir -p "$out/corpus"
# shellcheck disable=SC2046
clang++ -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$top" $(pkg-config --cflags Qt6Core) \
  "$top/tests/fuzz/zk/zk_parsers_fuzz.cpp" "$top/platform/zk/ZkPacket.cpp" "$top/platform/zk/ZkRecords.cpp" \
  "$top/support/Ansi.cpp" \
  $(pkg-config --libs Qt6Core) -o "$out/zk_parsers_fuzz"
cd "$out"
# Seeds: a TCP frame (the connect request) and a one-record 40-byte log.
if [ -z "$(ls -A corpus)" ]; then
  printf '\x00\x01\x00\x50\x50\x82\x7d\x08\x00\x00\x00\xe8\x03\x17\xfc\x00\x00\x00\x00' > corpus/frame
  { printf '\x05\x01\x00\x28\x00\x00\x00\x0d\x00999111333'; head -c 15 /dev/zero
    printf '\x01\x6b\xb3\x68\x23\x00\x00\x00\x00\x00\xff\x00\x00\x00'; } > corpus/log40
fi
./zk_parsers_fuzz -max_total_time="$seconds" -max_len=200000 -print_final_stats=1 corpus
