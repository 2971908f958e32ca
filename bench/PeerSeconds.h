// Seconds per iteration of a peer benchmark, from each of its repetitions, by a key such as
// the zoom. A ratio is taken to their median, as the peer's own report gives it, and not to
// whichever repetition happened to run last.
#pragma once
#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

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
