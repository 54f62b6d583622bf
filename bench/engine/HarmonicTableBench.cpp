#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/HarmonicTable.h"

namespace
{
// What the first table of a process pays: every cell of the four variants, in the hoisted form that
// buildHarmonicTable uses. (Timed on its own, since any earlier benchmark may already have built the shared cells.)
void BM_HarmonicTableFirstInstance (benchmark::State& state)
{
    std::vector<double> cells (HarmonicTable::numCellValues);
    for (auto _ : state)
    {
        computeHarmonicCells (cells.data());
        benchmark::DoNotOptimize (cells.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_HarmonicTableFirstInstance)->Unit (benchmark::kMillisecond);

// The same cells computed cell by cell: the straightforward form that the hoisted one reproduces bit for bit.
void BM_HarmonicTableFirstInstanceStepByStep (benchmark::State& state)
{
    std::vector<double> cells (HarmonicTable::numCellValues);
    for (auto _ : state)
    {
        computeHarmonicCellsReference (cells.data());
        benchmark::DoNotOptimize (cells.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_HarmonicTableFirstInstanceStepByStep)->Unit (benchmark::kMillisecond);

// Every later instance: allocate a table and point it at the shared cells.
void BM_HarmonicTableLaterInstance (benchmark::State& state)
{
    ParamSmoother params[numParamSmoothers];
    {
        HarmonicTable warm;
        buildHarmonicTable (warm, params);
    }
    for (auto _ : state)
    {
        auto table = std::make_unique<HarmonicTable>();
        buildHarmonicTable (*table, params);
        benchmark::DoNotOptimize (table->finalCells);
    }
}
BENCHMARK (BM_HarmonicTableLaterInstance);

void BM_LookupHarmonics (benchmark::State& state)
{
    ParamSmoother params[numParamSmoothers];
    params[11].value = 0.5f;
    params[13].value = 1.0f;
    HarmonicTable table;
    buildHarmonicTable (table, params);
    double out[16];
    double f = 55.0;
    for (auto _ : state)
    {
        lookupHarmonics (table, 0.2, 61.74, f, out);
        benchmark::DoNotOptimize (out);
        f = f < 4000.0 ? f * 1.01 : 55.0;
    }
}
BENCHMARK (BM_LookupHarmonics);
} // namespace
