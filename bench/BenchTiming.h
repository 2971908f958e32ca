// Timing shared by the benchmarks: seconds per iteration of a loop, and the peers that
// ratios are taken to.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

// Seconds per iteration of `body` run as the benchmark's loop, or 0 when it did not run.
template <class Body>
double SecondsPerIteration(benchmark::State& state, Body body)
{
    int64_t iterations = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        body();
        ++iterations;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return iterations > 0 ? elapsed.count() / static_cast<double>(iterations) : 0;
}

// Seconds per iteration of a peer benchmark, from each of its repetitions, by a key such as
// the zoom. A ratio is taken to their median, as the peer's own report gives it, and not to
// whichever repetition happened to run last.
class PeerSeconds {
public:
    void Add(int64_t key, double seconds) { m_runs[key].push_back(seconds); }

    // 0 when the peer has not run for this key.
    double Median(int64_t key = 0) const
    {
        const auto found = m_runs.find(key);
        if (found == m_runs.end() || found->second.empty())
            return 0;
        std::vector<double> runs = found->second;
        std::sort(runs.begin(), runs.end());
        const std::size_t half = runs.size() / 2;
        return runs.size() % 2 != 0 ? runs[half] : (runs[half - 1] + runs[half]) / 2;
    }

private:
    std::map<int64_t, std::vector<double>> m_runs;
};
