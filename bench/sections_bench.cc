// Throughput of the section coder and of the writing of ".word" lines, in MB/s
// of section bytes, on 4 MB each of SPARC code, zero-heavy data and random
// bytes. The coder runs beside the reference coder, whose output it must
// match byte for byte; the run ends with the speed ratios.
#include "config.h"
#include "lzss.h"
#include "sections.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

extern "C" size_t lzss_baseline(const unsigned char *in, size_t n, unsigned char *out);

namespace {

using bytes = std::vector<unsigned char>;
constexpr std::size_t size = 4u << 20;

bytes sparc_code() {
  std::ifstream in(KILN_SPARC_CODE, std::ios::binary);
  bytes text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bytes b;
  while (!text.empty() && b.size() < size)
    b.insert(b.end(), text.begin(), text.end());
  b.resize(size);
  return b;
}

bytes zero_heavy() {
  std::mt19937 g(1);
  bytes b(size, 0);
  for (std::size_t k = 0; k < size; k += 1 + g() % 200)
    for (std::size_t j = k; j < size && j < k + g() % 12; ++j)
      b[j] = static_cast<unsigned char>(g());
  return b;
}

bytes random_bytes() {
  std::mt19937 g(2);
  bytes b(size);
  for (auto &c : b)
    c = static_cast<unsigned char>(g());
  return b;
}

const std::map<std::string, bytes> &inputs() {
  static const std::map<std::string, bytes> m = {
      {"sparc_code", sparc_code()}, {"zero_heavy", zero_heavy()}, {"random", random_bytes()}};
  return m;
}

bytes out_buffer() { return bytes(size + size / 2 + 256); }

void coder(benchmark::State &state, const std::string &kind) {
  const bytes &in = inputs().at(kind);
  bytes out = out_buffer();
  for (auto _ : state)
    benchmark::DoNotOptimize(lzss(const_cast<unsigned char *>(in.data()), out.data(),
                                  static_cast<int>(in.size()), 1));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void baseline(benchmark::State &state, const std::string &kind) {
  const bytes &in = inputs().at(kind);
  bytes out = out_buffer();
  for (auto _ : state)
    benchmark::DoNotOptimize(lzss_baseline(in.data(), in.size(), out.data()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void word_lines(benchmark::State &state, const std::string &kind) {
  const bytes &in = inputs().at(kind);
  run.dumpfile = std::fopen("/dev/null", "w");
  for (auto _ : state)
    dump(in.data(), static_cast<int>(in.size()));
  std::fclose(run.dumpfile);
  run.dumpfile = nullptr;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// The coder and the reference coder write the same stream for every input,
// also for short streams whose pairs depend on what the stream before left in
// the ring (both coders see the same sequence from the start of the process).
bool same_streams() {
  bool same = true;
  std::mt19937 g(3);
  bytes a(8000), b(8000);
  for (int k = 0; k < 20000; ++k) {
    bytes in(k % 97 == 0 ? 5000 : g() % 40);
    for (auto &c : in)
      c = "AB \0"[g() % (k % 3 + 2)];
    std::size_t n = static_cast<std::size_t>(lzss(in.data(), a.data(), static_cast<int>(in.size()), 1)) + 13;
    std::size_t m = lzss_baseline(in.data(), in.size(), b.data());
    if (n != m || !std::equal(a.begin(), a.begin() + static_cast<long>(n), b.begin())) {
      std::fprintf(stderr, "coder and reference coder differ on short stream %d\n", k);
      return false;
    }
  }
  for (const auto &[kind, in] : inputs()) {
    bytes a = out_buffer(), b = out_buffer();
    std::size_t n = static_cast<std::size_t>(
                        lzss(const_cast<unsigned char *>(in.data()), a.data(), static_cast<int>(in.size()), 1)) +
                    13;
    std::size_t m = lzss_baseline(in.data(), in.size(), b.data());
    if (n != m || !std::equal(a.begin(), a.begin() + static_cast<long>(n), b.begin())) {
      std::fprintf(stderr, "coder and reference coder differ on %s\n", kind.c_str());
      same = false;
    }
  }
  return same;
}

// Keeps the MB/s of every run of every benchmark for the medians at the end.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
  std::map<std::string, std::vector<double>> rates;
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const auto &r : runs)
      if (r.run_type == Run::RT_Iteration) {
        auto it = r.counters.find("bytes_per_second");
        if (it != r.counters.end())
          rates[r.run_name.function_name].push_back(it->second.value);
      }
    ConsoleReporter::ReportRuns(runs);
  }
  double median(const std::string &name) {
    std::vector<double> v = rates[name];
    if (v.empty())
      return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2] / 1e6;
  }
};

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (!same_streams())
    return 1;
  std::printf("coder output identical to the reference coder on all inputs\n");
  // Medians of several repetitions, the coder and the reference coder taking
  // turns, so that a busy machine slows both alike.
  for (const auto &[kind, in] : inputs()) {
    for (int rep = 0; rep < 5; ++rep) {
      benchmark::RegisterBenchmark(("coder/" + kind).c_str(), coder, kind)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(2);
      benchmark::RegisterBenchmark(("reference/" + kind).c_str(), baseline, kind)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(2);
    }
    benchmark::RegisterBenchmark(("word_lines/" + kind).c_str(), word_lines, kind)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5);
  }
  ratio_reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  std::printf("\nmedians of all runs, MB/s of section bytes\n%-12s %12s %12s %12s %10s %12s\n", "input", "coder MB/s", "ref MB/s", "words MB/s",
              "coder/ref", "words/coder");
  for (const auto &[kind, in] : inputs()) {
    double c = rep.median("coder/" + kind), b = rep.median("reference/" + kind),
           w = rep.median("word_lines/" + kind);
    if (c > 0 && b > 0 && w > 0)
      std::printf("%-12s %12.1f %12.1f %12.1f %9.2fx %11.1fx\n", kind.c_str(), c, b, w, c / b, w / c);
  }
  return 0;
}
