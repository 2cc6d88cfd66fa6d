#pragma once

// What the benchmarks share: a reporter that keeps each benchmark's time for the ratios printed after
// the table, and default flags that run the benchmarks of a program interleaved.

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace benchreport {

// Keeps each benchmark's real time per iteration (in the benchmark's unit): the median of its
// repetitions when it has several, else its one run.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_median[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_single[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // 0 when the benchmark did not run (or failed).
    double time(const std::string &name) const
    {
        if (const auto it = m_median.find(name); it != m_median.end())
            return it->second;
        const auto it = m_single.find(name);
        return it == m_single.end() ? 0.0 : it->second;
    }

    double ratio(const std::string &name, const std::string &baseline) const
    {
        const double base = time(baseline);
        return base > 0 ? time(name) / base : 0.0;
    }

private:
    std::map<std::string, double> m_median;
    std::map<std::string, double> m_single;
};

// argv with `defaults` put before the caller's own flags (a flag given on the command line wins, as
// the later one does). The returned vector owns nothing: keep `defaults` alive.
inline std::vector<char *> withDefaultFlags(int argc, char **argv, const std::vector<const char *> &defaults)
{
    std::vector<char *> args;
    args.push_back(argv[0]);
    for (const char *flag : defaults)
        args.push_back(const_cast<char *>(flag));
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    return args;
}

} // namespace benchreport
