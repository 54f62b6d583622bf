#!/usr/bin/env python3
"""An execution-weighted instruction trace of the engine loop, for llvm-mca.

Static analysis of a loop this large (branches, unrolled partial loops, calls) has no single basic block to
look at, so the trace is built from what one run actually executed: callgrind counts every instruction of
the function, and each instruction appears in the trace as often as it ran per `--samples` engine samples,
in address order, without branches and calls. llvm-mca's block throughput of that trace is then a
resource-bound estimate of the loop's cost on any CPU model, independent of the machine's load. (Its
"total cycles" are not: repeating an instruction in place makes dependency chains the loop does not have.)

    valgrind --tool=callgrind --dump-instr=yes --callgrind-out-file=cg.out \\
        --toggle-collect='ZarnAudioProcessor::processBlockUsing*' build/bench/zarn_processor_bench \\
        --benchmark_filter='^ProcessBlock512/kick_and_bass/48000' --benchmark_min_time=0.02
    tools/engine_mca_trace.py cg.out build/bench/zarn_processor_bench 'renderEngineSamplesAvx2' > avx2.s
    llvm-mca -mtriple=x86_64 -mcpu=skylake avx2.s | grep 'Block RThroughput'

Debian 12's default llvm-mca (14) has no Zen 4 or Sapphire Rapids model (it takes their names and uses an
older core's); llvm-mca-19 from the llvm-19 package has both. The down-sampler runs once per block in its own
function: a second trace of 'downsampleAvx2' with the same --samples can be appended to the loop's.

The function pattern may name several functions ('renderEngineSamples\\(|updateAmplitudes'); the counts are
divided by the calls of the least-called one, the loop itself.
"""
import argparse
import re
import subprocess
import sys


def read_counts(path, pattern):
    """Per-address instruction counts of the matching functions, and the calls to them."""
    names = {}
    counts = {}
    calls = {}
    current = None
    callee = None
    address = 0
    skip_next = False
    for line in open(path):
        line = line.rstrip('\n')
        m = re.match(r'(c?fn)=\((\d+)\)(?: (.*))?', line)
        if m:
            if m.group(3):
                names[m.group(2)] = m.group(3)
            if m.group(1) == 'fn':
                current = names[m.group(2)]
            else:
                callee = names[m.group(2)]
            continue
        if re.match(r'(fl|fi|fe|cfi|cfl|ob|cob)=', line):
            continue
        if line.startswith('calls='):
            if callee is not None and pattern.search(callee):
                calls[callee] = calls.get(callee, 0) + int(line.split('=')[1].split()[0])
            skip_next = True  # the next cost line is the call's inclusive cost
            continue
        if not line or line[0] not in '+-*0':
            continue
        parts = line.split()
        a = parts[0]
        if a.startswith('0x'):
            address = int(a, 16)
        elif a[0] == '+':
            address += int(a[1:])
        elif a[0] == '-':
            address -= int(a[1:])
        if skip_next:
            skip_next = False
            continue
        if current is not None and pattern.search(current):
            counts[address] = counts.get(address, 0) + int(parts[-1])
    return counts, calls


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('callgrind_out')
    parser.add_argument('binary')
    parser.add_argument('function', help='regular expression for the function names')
    parser.add_argument('--per-call', type=int, default=1024, help='engine samples per call (2 x the block)')
    parser.add_argument('--samples', type=int, default=8, help='engine samples the trace stands for')
    args = parser.parse_args()

    counts, calls = read_counts(args.callgrind_out, re.compile(args.function))
    if not counts or not calls:
        sys.exit('no instructions or calls of %s in %s' % (args.function, args.callgrind_out))
    call_count = min(calls.values())
    divisor = call_count * args.per_call / args.samples

    listing = subprocess.run(['objdump', '-d', '--no-show-raw-insn', '--start-address=%d' % min(counts),
                              '--stop-address=%d' % (max(counts) + 16), args.binary],
                             capture_output=True, text=True, check=True).stdout
    total = 0
    for line in listing.split('\n'):
        m = re.match(r'\s*([0-9a-f]+):\s+(.*)', line)
        if not m or int(m.group(1), 16) not in counts:
            continue
        instruction = re.sub(r'<[^>]*>', '', m.group(2).split('#')[0]).strip()
        op = instruction.split()[0] if instruction else ''
        if not op or op.startswith(('j', 'call', 'ret', 'nop', 'xchg', '.', 'rex', 'cs')):
            continue  # control flow and padding: the trace is straight-line
        repeat = int(round(counts[int(m.group(1), 16)] / divisor))
        total += repeat
        for _ in range(repeat):
            print(instruction)
    print('%d instructions for %d engine samples (%d calls)' % (total, args.samples, call_count), file=sys.stderr)


if __name__ == '__main__':
    main()
