// Throughput of the section coder, in MB/s of section bytes: the reference
// coder, the coder as it was before (lzss_before.cc) and the tool's coder side
// by side on every input (bench_inputs.h), each coding the sections of an
// input one after another as a run does; the ".word" line writer; and the
// whole tool, the staged kilnforge2 and kilnforge2_before, run on an ELF file
// holding the application's sections (a stub compiler driver stands in for
// the link, which is the toolchain's work). Before anything is timed, all
// three coders must write the same streams byte for byte, and both tools the
// same "dump.s", whose section blocks must be the reference coder's streams.
// The run ends with a table of the best of several runs of each.
#include "bench_inputs.h"
#include "config.h"
#include "elfimage.h"
#include "lzss.h"
#include "lzss_before.h"
#include "sections.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

extern "C" size_t lzss_baseline(const unsigned char *in, size_t n, unsigned char *out);

namespace {

namespace fs = std::filesystem;
using bench::bytes;
using bench::input;

// One coder: codes `n` bytes into `out` and returns the stream's length.
using coder_fn = std::size_t (*)(const unsigned char *in, std::size_t n, unsigned char *out);

std::size_t reference_coder(const unsigned char *in, std::size_t n, unsigned char *out) {
  return lzss_baseline(in, n, out);
}
std::size_t before_coder(const unsigned char *in, std::size_t n, unsigned char *out) {
  return static_cast<std::size_t>(
             lzss_before::lzss(const_cast<unsigned char *>(in), out, static_cast<int>(n), 1)) +
         13;
}
std::size_t after_coder(const unsigned char *in, std::size_t n, unsigned char *out) {
  return static_cast<std::size_t>(lzss(const_cast<unsigned char *>(in), out, static_cast<int>(n), 1)) + 13;
}

struct coder_kind {
  const char *name;
  coder_fn code;
};
const coder_kind coders[] = {{"reference", reference_coder}, {"before", before_coder}, {"after", after_coder}};

bytes out_buffer(std::size_t n) { return bytes(n + n / 2 + 256); }

// The streams of all sections of an input, in order.
std::vector<bytes> code_all(coder_fn code, const input &in) {
  std::vector<bytes> streams;
  for (const auto &s : in.sections) {
    bytes out = out_buffer(s.data.size());
    out.resize(code(s.data.data(), s.data.size(), out.data()));
    streams.push_back(std::move(out));
  }
  return streams;
}

void coder_run(benchmark::State &state, coder_fn code, const input &in) {
  std::size_t largest = 0;
  for (const auto &s : in.sections)
    largest = std::max(largest, s.data.size());
  bytes out = out_buffer(largest);
  for (auto _ : state)
    for (const auto &s : in.sections)
      benchmark::DoNotOptimize(code(s.data.data(), s.data.size(), out.data()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void word_lines(benchmark::State &state, const input &in) {
  run.dumpfile = std::fopen("/dev/null", "w");
  for (auto _ : state)
    for (const auto &s : in.sections)
      dump(s.data.data(), static_cast<int>(s.data.size()));
  std::fclose(run.dumpfile);
  run.dumpfile = nullptr;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// The whole tool on the application: a directory with the ELF file and a
// stub compiler driver, in which the tool runs with "-dump", so that its
// "dump.s" stays for the identity check.
struct tool_dir {
  fs::path dir;
  explicit tool_dir(const input &app) {
    char name[] = "/tmp/kiln_bench.XXXXXX";
    if (!mkdtemp(name)) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    dir = name;
    std::vector<elfimage::section> secs;
    for (const auto &s : app.sections)
      secs.push_back({s.name, s.addr, std::string(s.data.begin(), s.data.end())});
    std::ofstream(dir / "app.elf", std::ios::binary) << elfimage::build(secs, app.sections[0].addr);
    std::ofstream(dir / "stub-gcc") << "#!/bin/sh\nexit 0\n";
    fs::permissions(dir / "stub-gcc", fs::perms::owner_all);
  }
  ~tool_dir() { fs::remove_all(dir); }

  // Runs `tool`; true when it ended with status 0.
  bool run_tool(const char *tool) const {
    const std::string prefix = (dir / "stub").string();
    const char *argv[] = {tool, "-freq", "50", "-dump", "-ccprefix", prefix.c_str(), "app.elf", nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, tool, &fa, nullptr, const_cast<char **>(argv), environ) == 0)
      waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&fa);
    return status == 0;
  }

  std::string dump_s() const {
    std::ifstream in(dir / "dump.s", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

void tool_run(benchmark::State &state, const tool_dir *t, const char *tool, const input &app) {
  for (auto _ : state)
    if (!t->run_tool(tool))
      state.SkipWithError("the tool failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * app.size()));
}

// The ".word" lines of one section block of "dump.s", from its label on.
std::vector<std::string> section_words(const std::string &dump_s, int n) {
  std::vector<std::string> words;
  const std::string label = "\n_section" + std::to_string(n) + ":\n";
  std::size_t at = dump_s.find(label);
  if (at == std::string::npos)
    return words;
  std::istringstream in(dump_s.substr(at + label.size()));
  std::string line;
  while (std::getline(in, line) && line.rfind("\t.word\t0x", 0) == 0)
    words.push_back(line);
  return words;
}

std::vector<std::string> stream_words(const bytes &s) {
  std::vector<std::string> words;
  for (std::size_t k = 0; k < s.size(); k += 4) {
    unsigned char w[4] = {};
    std::copy(s.begin() + static_cast<long>(k), s.begin() + static_cast<long>(std::min(k + 4, s.size())), w);
    char line[32];
    std::snprintf(line, sizeof line, "\t.word\t0x%02x%02x%02x%02x", w[0], w[1], w[2], w[3]);
    words.push_back(line);
  }
  return words;
}

bool report(bool same, const std::string &what) {
  if (!same)
    std::fprintf(stderr, "differ: %s\n", what.c_str());
  return same;
}

// All three coders write the same streams: first many short and middling
// streams, whose pairs depend on what the stream before left in the ring (all
// three see the same sequence from the start of the process), then every
// input, section after section.
bool same_streams() {
  std::mt19937 g(3);
  for (int k = 0; k < 20000; ++k) {
    bytes in(k % 97 == 0 ? 5000 : g() % 40);
    for (auto &c : in)
      c = static_cast<unsigned char>("AB \0"[g() % (k % 3 + 2)]);
    bytes ref(in.size() + 300), before(ref.size()), after(ref.size());
    std::size_t n = reference_coder(in.data(), in.size(), ref.data());
    if (!report(before_coder(in.data(), in.size(), before.data()) == n &&
                    std::equal(ref.begin(), ref.begin() + static_cast<long>(n), before.begin()),
                "before, short stream " + std::to_string(k)) ||
        !report(after_coder(in.data(), in.size(), after.data()) == n &&
                    std::equal(ref.begin(), ref.begin() + static_cast<long>(n), after.begin()),
                "after, short stream " + std::to_string(k)))
      return false;
  }
  bool same = true;
  for (const auto &in : bench::inputs()) {
    const std::vector<bytes> ref = code_all(reference_coder, in);
    same = report(code_all(before_coder, in) == ref, "before, " + in.name) && same;
    same = report(code_all(after_coder, in) == ref, "after, " + in.name) && same;
  }
  return same;
}

// Both tools write the same "dump.s", and its section blocks are the
// reference coder's streams of the application's sections.
bool same_tool_output(const tool_dir &t, const input &app) {
  if (!report(t.run_tool(KILN_TOOL_BEFORE), "kilnforge2_before did not run"))
    return false;
  const std::string before = t.dump_s();
  if (!report(t.run_tool(KILN_TOOL), "kilnforge2 did not run"))
    return false;
  const std::string after = t.dump_s();
  bool same = report(before == after, "dump.s of kilnforge2 and kilnforge2_before");
  const std::vector<bytes> ref = code_all(reference_coder, app);
  for (std::size_t n = 0; n < ref.size(); ++n)
    same = report(section_words(after, static_cast<int>(n)) == stream_words(ref[n]),
                  "section " + std::to_string(n) + " of dump.s and the reference stream") &&
           same;
  return same;
}

// Keeps the MB/s of every run of every benchmark for the table at the end.
class rate_reporter : public benchmark::ConsoleReporter {
public:
  std::map<std::string, std::vector<double>> rates;
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const auto &r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
        auto it = r.counters.find("bytes_per_second");
        if (it != r.counters.end())
          rates[r.run_name.function_name].push_back(it->second.value);
      }
    ConsoleReporter::ReportRuns(runs);
  }
  double best(const std::string &name) {
    const std::vector<double> &v = rates[name];
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end()) / 1e6;
  }
};

constexpr int runs = 5;

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  const input &app = bench::inputs().front();
  const tool_dir tool(app);
  if (!same_streams() || !same_tool_output(tool, app))
    return 1;
  std::printf("all three coders write the same streams on all inputs; both tools the same dump.s,\n"
              "whose section blocks are the reference coder's streams\n");
  // Several runs of each, the coders taking turns, so that a busy machine
  // slows all alike; the table takes the best run of each.
  for (const auto &in : bench::inputs()) {
    for (int rep = 0; rep < runs; ++rep)
      for (const auto &c : coders)
        benchmark::RegisterBenchmark((std::string(c.name) + "/" + in.name).c_str(), coder_run, c.code, in)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2);
    benchmark::RegisterBenchmark(("word_lines/" + in.name).c_str(), word_lines, in)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(runs);
  }
  for (int rep = 0; rep < runs; ++rep) {
    benchmark::RegisterBenchmark("tool_before/application", tool_run, &tool, KILN_TOOL_BEFORE, app)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(2);
    benchmark::RegisterBenchmark("tool_after/application", tool_run, &tool, KILN_TOOL, app)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(2);
  }
  rate_reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);

  std::printf("\nbest of %d runs, MB/s of section bytes (x: ratio to the reference coder)\n", runs);
  std::printf("%-24s %10s %10s %10s %9s %9s %13s\n", "input", "reference", "before", "after", "before", "after",
              "after/before");
  auto row = [&](const std::string &label, double r, double b, double a) {
    if (r > 0 && b > 0 && a > 0)
      std::printf("%-24s %10.1f %10.1f %10.1f %8.2fx %8.2fx %12.2fx\n", label.c_str(), r, b, a, b / r, a / r,
                  a / b);
  };
  for (const auto &in : bench::inputs())
    row(in.name + " (coder)", rep.best("reference/" + in.name), rep.best("before/" + in.name),
        rep.best("after/" + in.name));
  row("application (tool run)", rep.best("reference/application"), rep.best("tool_before/application"),
      rep.best("tool_after/application"));
  std::printf("\n%-24s %10s\n", "input", "words MB/s");
  for (const auto &in : bench::inputs())
    if (double w = rep.best("word_lines/" + in.name); w > 0)
      std::printf("%-24s %10.1f\n", in.name.c_str(), w);
  return 0;
}
