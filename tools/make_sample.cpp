// make_sample: writes a realistic sample client folder for the README's demonstration,
// the robustness tests and benchmarks, or a copy of one damaged the way players'
// clients break. The same size and seed always give the same bytes.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "sample_client.h"
#include "sample_damage.h"
#include "sample_files.h"
#include "sample_plan.h"
#include "util/format.h"
#include "util/text.h"

namespace velmar::sample {
namespace {

// Run passes this text through Sprintf, which puts the comma-joined DamageNames() in place of %s,
// so it is a format string and not printed as it stands.
constexpr const char* kUsage =
    "usage: make_sample --size SIZE [--seed N] --out DIR\n"
    "       make_sample --from CLEAN --damage NAME[,NAME...] [--seed N] --out DIR\n"
    "\n"
    "The first form writes a sample client of about SIZE bytes (a number with an optional\n"
    "K, M or G, e.g. 40M or 4G) into DIR, which must not exist or be empty. The second\n"
    "copies the client CLEAN to DIR and damages the copy. Damages: %s.\n";

// Flushing after each message lets a line show before the long work that follows it, even when
// stdout is a pipe.
void Say(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

void Complain(const std::string& text) { std::fputs(("make_sample: " + text + "\n").c_str(), stderr); }

// A size of 0 means that --size was not given; damages keeps the order of the command line, which
// is the order they are applied in.
struct Options {
  int64_t size = 0;
  uint64_t seed = 1;
  std::string out, from;
  std::vector<std::string> damages;
};

// The suffix becomes a binary shift: "40M" gives 40 << 20 = 41943040 bytes, and a number without a
// suffix counts plain bytes.
bool ParseSize(std::string_view text, int64_t* size) {
  int shift = 0;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K':
      case 'k':
        shift = 10;
        break;
      case 'M':
      case 'm':
        shift = 20;
        break;
      case 'G':
      case 'g':
        shift = 30;
        break;
    }
    if (shift) text.remove_suffix(1);
  }
  // A lone suffix such as "M" is empty by now and is refused here.
  if (text.empty() || text.size() > 12) return false;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  *size = n << shift;
  // Refusing zero keeps 0 free to mean "no --size" in ParseOptions.
  return *size > 0;
}

bool ParseSeed(std::string_view text, uint64_t* seed) {
  // Nineteen digits reach at most 10^19 - 1, below 2^64, so the sum cannot wrap.
  if (text.empty() || text.size() > 19) return false;
  *seed = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    *seed = *seed * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// Options as "--name value"; the error text says what is wrong.
Result<Options> ParseOptions(const std::vector<std::string_view>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); i += 2) {
    const std::string_view name = args[i];
    const std::string_view value = i + 1 < args.size() ? args[i + 1] : std::string_view();
    // The name is checked before its value, so an unknown last option is reported as unknown and
    // not as lacking a value.
    if (name != "--from" && name != "--damage" && name != "--out" && name != "--seed" && name != "--size") {
      return Errorf("unknown option %s", name);
    }
    if (i + 1 >= args.size()) return Errorf("%s needs a value", name);
    if (name == "--size") {
      if (!ParseSize(value, &o.size)) return Errorf("bad size %q", value);
    } else if (name == "--seed") {
      if (!ParseSeed(value, &o.seed)) return Errorf("bad seed %q", value);
    } else if (name == "--out") {
      o.out = value;
    } else if (name == "--from") {
      o.from = value;
    } else {
      const std::vector<std::string_view> known = DamageNames();
      for (const std::string& d : Split(value, ',')) {
        if (std::find(known.begin(), known.end(), d) == known.end()) return Errorf("unknown damage %q", d);
        // A repeated --damage adds to the list, whereas the other options keep their last value.
        o.damages.push_back(d);
      }
    }
  }
  if (o.out.empty()) return Error::New("--out is required");
  const bool damaging = !o.from.empty() || !o.damages.empty();
  // Exactly one form must be chosen: --size with --from makes both sides true, no form at all
  // makes both false, and either is refused. The second half catches --from without --damage and
  // the reverse.
  if ((o.size > 0) == damaging || (damaging && (o.from.empty() || o.damages.empty()))) {
    return Error::New("give either --size, or --from with --damage");
  }
  return o;
}

int Generate(const Options& o) {
  Say(Sprintf("Writing a sample client of about %.1f MB (seed %d) to %s\n", static_cast<double>(o.size) / 1048576,
              o.seed, o.out));
  const Rng rng(o.seed);
  if (Error err = WriteClient(PlanClient(o.size, rng), o.out, rng)) {
    Complain(err.message());
    return 1;
  }
  return 0;
}

int Damage(const Options& o) {
  if (Error err = CopyTree(o.from, o.out)) {
    Complain(err.message());
    return 1;
  }
  const Rng rng(o.seed);
  for (const std::string& name : o.damages) {
    // Each damage draws from a stream forked by its name off the unchanging seed generator, so its
    // random numbers do not depend on which damages ran before it.
    Rng damageRng = rng.Fork(name);
    auto done = ApplyDamage(name, o.out, damageRng);
    if (!done.ok()) {
      Complain(name + ": " + done.err.message());
      // The first failure ends the run, and DIR keeps the copy with the damages done so far.
      return 1;
    }
    Say(Sprintf("%s: %s\n", name, done.value));
  }
  return 0;
}

// Returns 2 for bad options and 1 when the work itself fails.
int Run(const std::vector<std::string_view>& args) {
  auto o = ParseOptions(args);
  if (!o.ok()) {
    std::vector<std::string> names;
    for (std::string_view n : DamageNames()) names.emplace_back(n);
    Complain(o.err.message() + "\n\n" + Sprintf(kUsage, Join(names, ", ")));
    return 2;
  }
  // ParseOptions accepts damages only together with --from, so an empty list means the --size
  // form.
  return o.value.damages.empty() ? Generate(o.value) : Damage(o.value);
}

}  // namespace
}  // namespace velmar::sample

int main(int argc, char** argv) {
  try {
    return velmar::sample::Run(std::vector<std::string_view>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::fputs((std::string("make_sample: ") + e.what() + "\n").c_str(), stderr);
    return 2;
  }
}
