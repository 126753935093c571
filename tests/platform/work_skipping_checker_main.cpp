// Runs random frame programs through the Direct3D layer both ways (leaving
// out work in place, executing everything) for a while and reports each
// program whose read-backs differ, shrunk to the ops the difference needs.
//
//   work_skipping_checker [--minutes M] [--seed S] [--seeds N] [--frames F]
//                         [--without KIND[,KIND...]] [--no-minimise]
//   work_skipping_checker --replay FILE
//
// --without leaves kinds of op out of the programs, to look past a fault
// that is known; --replay runs a program written as text (as printed).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "work_skipping_checker.hpp"

namespace {

using namespace work_skipping_checker;
using Clock = std::chrono::steady_clock;

int usage() {
  std::cerr << "usage: work_skipping_checker [--minutes M] [--seed S] [--seeds N] [--frames F]\n"
               "                             [--without KIND[,KIND...]] [--no-minimise]\n"
               "       work_skipping_checker --replay FILE\n";
  return 2;
}

int replay(const char* path) {
  std::ifstream file(path);
  if (!file) {
    std::cerr << "cannot read " << path << "\n";
    return 2;
  }
  std::stringstream text;
  text << file.rdbuf();
  std::string error;
  const auto program = from_text(text.str(), &error);
  if (!program) {
    std::cerr << path << ": " << error << "\n";
    return 2;
  }
  const auto mismatch = compare(*program);
  if (!mismatch) {
    std::cout << "the same both ways\n";
    return 0;
  }
  std::cout << "differs after op " << mismatch->op << ": " << mismatch->what << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  double minutes = 1;
  std::uint64_t seed = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()) % 1000000000ull;
  std::uint64_t seeds = 0;  // 0: as many as the time allows
  int frames = 24;
  bool shrink = true;
  std::vector<OpKind> without;
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (!std::strcmp(argv[i], "--minutes") && has_value)
      minutes = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--seed") && has_value)
      seed = std::strtoull(argv[++i], nullptr, 10);
    else if (!std::strcmp(argv[i], "--seeds") && has_value)
      seeds = std::strtoull(argv[++i], nullptr, 10);
    else if (!std::strcmp(argv[i], "--frames") && has_value)
      frames = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--without") && has_value) {
      std::stringstream names(argv[++i]);
      for (std::string name; std::getline(names, name, ',');) {
        const auto kind = kind_named(name);
        if (!kind) return usage();
        without.push_back(*kind);
      }
    } else if (!std::strcmp(argv[i], "--no-minimise"))
      shrink = false;
    else if (!std::strcmp(argv[i], "--replay") && has_value)
      return replay(argv[++i]);
    else
      return usage();
  }
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(minutes * 60));
  std::uint64_t ran = 0, differing = 0;
  platform::WorkCounts total;
  for (std::uint64_t s = seed; (seeds == 0 || s < seed + seeds) && (seeds != 0 || Clock::now() < deadline); ++s) {
    const Program program = generate(s, frames, without);
    ++ran;
    platform::WorkCounts counts;
    const auto mismatch = compare(program, &counts);
    total.lists_run += counts.lists_run;
    total.lists_skipped += counts.lists_skipped;
    total.uploads_skipped += counts.uploads_skipped;
    total.ops_skipped += counts.ops_skipped;
    total.presents_shown += counts.presents_shown;
    total.presents_skipped += counts.presents_skipped;
    if (!mismatch) continue;
    ++differing;
    std::cout << "seed " << s << ": " << program.ops.size() << " ops; differs after op " << mismatch->op << ": "
              << mismatch->what << std::endl;
    if (!shrink) continue;
    std::size_t tries = 0;
    const Program small = minimise(program, {}, [&](const Program&) { ++tries; });
    const auto still = compare(small);
    std::cout << "seed " << s << " shrunk to " << small.ops.size() << " ops in " << tries << " tries";
    if (still) std::cout << "; differs after op " << still->op << ": " << still->what;
    std::cout << "\n" << to_text(small) << std::endl;
  }
  std::cout << ran << " programs of " << frames << " frames from seed " << seed << ", " << differing << " differing\n"
            << "left out: " << total.lists_skipped << " command lists (" << total.lists_run << " run), "
            << total.ops_skipped << " copies, clears and draws, " << total.uploads_skipped << " uploads, "
            << total.presents_skipped << " presents (" << total.presents_shown << " shown)\n";
  return differing == 0 ? 0 : 1;
}
