// The command-line target and its model of the option rules.
#pragma once

#include "fuzz/fuzz_common.h"
#include "main_options.h"

namespace velmar::fuzz {

// The option rules modelled plainly: the final value of every option that appeared (all
// values of the repeatable ones), the positional arguments, and whether it failed.
struct refCommandLine {
  // Keyed by the name without its dashes. A list here is never empty, because the name is only
  // added together with a value; `last` in parseArguments relies on that when it calls back().
  std::map<std::string, std::vector<std::string>> given;
  std::vector<std::string> positional;
  // At most one of the two is set, since either ends the parse at once. The other members then
  // hold only what came before that point, and parseArguments returns without comparing them.
  bool help = false, failed = false;
};

inline refCommandLine refParse(const std::vector<std::string>& args) {
  // True marks a switch, which takes a value only after "="; false marks an option that needs one,
  // after "=" or as the next argument.
  static const std::map<std::string, bool> kOptions = {{"make-manifest", true}, {"o", false},
                                                       {"label", false},        {"no-content-crc", true},
                                                       {"manifest", false},     {"exe", false},
                                                       {"deep", true},          {"offline", true},
                                                       {"no-system", true},     {"no-pause", true},
                                                       {"text", true},          {"ignore", false},
                                                       {"presence-only", false}};
  // Spellings match exactly, so "-deep=yes", "-deep=tRUE" and "-deep=" all fail.
  static const std::map<std::string, std::string> kBools = {{"1", "true"},      {"t", "true"},      {"T", "true"},
                                                            {"true", "true"},   {"TRUE", "true"},   {"True", "true"},
                                                            {"0", "false"},     {"f", "false"},     {"F", "false"},
                                                            {"false", "false"}, {"FALSE", "false"}, {"False", "false"}};
  refCommandLine out;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An empty argument, a lone "-" or a plain word ends the options and stays as the first
    // positional one: {"dir", "-text"} gives two positional arguments and no option.
    if (a.size() < 2 || a[0] != '-') break;
    // "--" ends the options too, but is itself dropped.
    if (a == "--") {
      ++i;
      break;
    }
    // One dash or two mean the same. "---x" and "-=x" leave no usable name and fail.
    const std::string body = a.substr(a[1] == '-' ? 2 : 1);
    if (body.empty() || body[0] == '-' || body[0] == '=') return out.failed = true, out;
    // Only the first "=" separates, so "-exe=a=b" gives exe the value "a=b".
    const size_t eq = body.find('=');
    const std::string name = body.substr(0, eq);
    const auto def = kOptions.find(name);
    // The help names are not in the table, so they are recognised here, even with a value as in
    // "-help=x". Whichever comes first, help or an error, decides the outcome.
    if (def == kOptions.end()) {
      (name == "h" || name == "help" ? out.help : out.failed) = true;
      return out;
    }
    std::string value;
    if (def->second) {
      value = "true";
      if (eq != std::string::npos) {
        const auto spelled = kBools.find(body.substr(eq + 1));
        if (spelled == kBools.end()) return out.failed = true, out;
        value = spelled->second;
      }
    } else if (eq != std::string::npos) {
      value = body.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like: {"-ignore", "-text"} ignores "-text"
      // and sets no switch.
      value = args[++i];
    } else {
      return out.failed = true, out;
    }
    std::vector<std::string>& values = out.given[name];
    // For the other options the last value wins: "-exe=A -exe=B" keeps only B.
    if (name != "ignore" && name != "presence-only") values.clear();
    values.push_back(value);
  }
  out.positional.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return out;
}

// The input holds the arguments after the program name, each ended by NUL (the last
// one may also end with the input).
inline std::string parseArguments(std::string_view data) {
  std::vector<std::string> args = splitAll(data, '\0');
  // A closing NUL leaves one empty part too many. Just that one goes: "a\0" gives {"a"}, while
  // "a\0\0" keeps a real empty argument after "a". Empty input gives no arguments.
  if (args.back().empty()) args.pop_back();
  const ParsedCommandLine p = parseCommandLine(args);
  const refCommandLine want = refParse(args);
  if (p.help != want.help) return Sprintf("help is %v, expected %v", p.help, want.help);
  if (static_cast<bool>(p.err) != want.failed) {
    return Sprintf("error %s, expected %s", Quote(p.err ? p.err.message() : "(none)"), want.failed ? "one" : "none");
  }
  if (p.err && p.err.message().empty()) return "an error without a message";
  if (p.help || p.err) return {};

  const CommandLine& cl = p.cl;
  if (cl.positional != want.positional)
    return Sprintf("%d positional arguments, expected %d", cl.positional.size(), want.positional.size());
  std::set<std::string> names;
  for (const auto& [name, values] : want.given) names.insert(name);
  if (cl.given != names) return Sprintf("%d options given, expected %d", cl.given.size(), names.size());
  auto last = [&](const char* name, const std::string& otherwise) {
    const auto it = want.given.find(name);
    return it == want.given.end() ? otherwise : it->second.back();
  };
  // An absent switch and "-text=false" both read as false; only the set of given names tells them
  // apart.
  auto flag = [&](const char* name) { return last(name, "false") == "true"; };
  auto all = [&](const char* name) {
    const auto it = want.given.find(name);
    return it == want.given.end() ? std::vector<std::string>() : it->second;
  };
  const std::pair<const char*, bool> flags[] = {{"make-manifest", cl.makeManifestMode},
                                                {"no-content-crc", cl.noContentCRC},
                                                {"deep", cl.deep},
                                                {"offline", cl.offline},
                                                {"no-system", cl.noSystem},
                                                {"no-pause", cl.noPause},
                                                {"text", cl.text}};
  for (const auto& [name, value] : flags) {
    if (value != flag(name)) return Sprintf("-%s is %v, expected %v", name, value, flag(name));
  }
  const std::pair<const char*, std::string> strings[] = {{"o", last("o", "velmar-manifest.json.gz")},
                                                         {"label", last("label", "")},
                                                         {"manifest", last("manifest", "")},
                                                         {"exe", last("exe", "Velmar.exe")}};
  // Paired with `strings` by index, so both must keep the same order.
  const std::string values[] = {cl.out, cl.label, cl.manifest, cl.exe};
  for (size_t k = 0; k < std::size(strings); ++k) {
    if (values[k] != strings[k].second) {
      return Sprintf("-%s is %s, expected %s", strings[k].first, Quote(values[k]), Quote(strings[k].second));
    }
  }
  if (cl.ignore.values != all("ignore")) return "the -ignore values differ";
  if (cl.presenceOnly.values != all("presence-only")) return "the -presence-only values differ";
  // Any option given rules the window out, even "-text=false"; a single positional argument does
  // not.
  const bool window = !cl.text && !cl.makeManifestMode && names.empty() && cl.positional.size() <= 1;
  if (wantsWindow(cl) != window) return Sprintf("wantsWindow is %v, expected %v", !window, window);
  return {};
}

}  // namespace velmar::fuzz
