#!/bin/sh
# usage: tests/cpu/pass_bench_wasm.sh [PASSES]
#
# Builds pass_bench for WebAssembly with emscripten (the switch form of the
# interpreter's dispatch) into build-wasm-bench/ and runs it under node; set
# beside build/tests/cpu/pass_bench (the threaded form, native) it tells what
# the web build keeps of the native speed. Not a test.
set -eu
cd "$(dirname "$0")/../.."
out=build-wasm-bench
mkdir -p "$out"
# emcc runs its JavaScript tools on node, which finds Debian's acorn only
# through NODE_PATH. One file: node then needs no fetch() of the .wasm.
export NODE_PATH=/usr/share/nodejs
emcc -std=c++20 -O3 -fwasm-exceptions -sSINGLE_FILE=1 -sENVIRONMENT=node \
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864 -sALLOW_TABLE_GROWTH=1 \
  -Itests/cpu -Itools/simulator/machine -Itools/simulator/machine/cpu \
  tests/cpu/pass_bench.cpp tools/simulator/machine/cpu/interpreter.cpp tools/simulator/machine/cpu/decode.cpp \
  tools/simulator/machine/cpu/translator.cpp tools/simulator/machine/cpu/wasm_emitter.cpp \
  tools/simulator/machine/cpu/compiled_translation.cpp \
  -o "$out/pass_bench.js"
exec node "$out/pass_bench.js" "$@"
