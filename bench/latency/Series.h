// One measure's samples and how the latency harnesses print them: "LABEL METRIC median p90 mean count", then
// every sample, so runs split into interleaved rounds can be pooled by the script.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace pavlune::bench {

struct Series {
    std::string name;
    std::vector<double> values;
};

inline void print(const std::string& label, const Series& s) {
    if (s.values.empty()) {
        std::printf("%s %s - - - 0\n", label.c_str(), s.name.c_str());
        return;
    }
    auto v = s.values;
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    const double median = v[v.size() / 2];
    const double p90 = v[std::min(v.size() - 1, v.size() * 9 / 10)];
    std::printf("%s %s %.3f %.3f %.3f %zu\n", label.c_str(), s.name.c_str(), median, p90, sum / v.size(), v.size());
    std::printf("%s %s samples", label.c_str(), s.name.c_str());
    for (double x : s.values) std::printf(" %.3f", x);
    std::printf("\n");
}

}  // namespace pavlune::bench
