// File stream primitives: the stream's buffered dword reads and writes against the baseline of
// one ReadFile / WriteFile per dword on the same file in the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>

#include "core/ZYNStream.h"
#include "platform/win32/WinFile.h"

namespace {

// Writes and then reads the same 262,144 counting dwords (1 MiB) in two ways, through ZYNStream
// and through unbuffered file calls, and reports dwords per second for each. The benchmarks share
// nothing but the file on disk, so a read benchmark needs a write benchmark to have run earlier in
// the same process. main removes the file after the last run.
constexpr DWORD kValues = 1 << 18;

// The process id keeps parallel runs apart, and callers within one process get the same path.
std::string BenchFile() { return "/tmp/zyn_bench_stream_" + std::to_string(getpid()) + ".bin"; }

void StreamWrite(benchmark::State& state)
{
    const std::string path = BenchFile();
    for (auto _ : state) {
        // The stream lives for one iteration, so its destruction is timed, as CloseHandle is in
        // the raw version.
        ZYNStream s;
        s.Open(ZYNSource::File(path.c_str()), GENERIC_WRITE);
        for (DWORD i = 0; i < kValues; ++i)
            s.WriteDword(&i);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void RawWrite(benchmark::State& state)
{
    const std::string path = BenchFile();
    for (auto _ : state) {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD n;
        for (DWORD i = 0; i < kValues; ++i)
            WriteFile(h, &i, 4, &n, nullptr);
        CloseHandle(h);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void StreamRead(benchmark::State& state)
{
    const std::string path = BenchFile();
    DWORD sum = 0;
    for (auto _ : state) {
        ZYNStream s;
        s.Open(ZYNSource::File(path.c_str()), GENERIC_READ);
        for (DWORD i = 0; i < kValues; ++i) {
            DWORD v;
            s.ReadDword(&v);
            sum += v;
        }
    }
    // Using the sum keeps the compiler from dropping the reads as dead work.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kValues);
}

void RawRead(benchmark::State& state)
{
    const std::string path = BenchFile();
    DWORD sum = 0;
    for (auto _ : state) {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD v, n;
        for (DWORD i = 0; i < kValues; ++i) {
            ReadFile(h, &v, 4, &n, nullptr);
            sum += v;
        }
        CloseHandle(h);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kValues);
}

}  // namespace

// Writes first: the reads use the file they leave.
BENCHMARK(RawWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(RawRead)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamRead)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Spelled out instead of BENCHMARK_MAIN so that the file can be removed once the runs are
    // over.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    unlink(BenchFile().c_str());
    return 0;
}
