/*
 * Turns the program's arguments into a CommandLine and that into the records the modes run from.
 * One table, Options(), drives both parsing and the help text: parseCommandLine walks the
 * arguments, ParseOne looks each option up and calls its setter, and usageText prints the same
 * entries in the same order. Parsing stops at the first error or help request, so callers look at
 * err and help before they use the rest.
 */
#include "main_options.h"

#include <functional>

#include "manifest_sources.h"
#include "util/format.h"
#include "util/text.h"

namespace velmar {
namespace {

// One row of the option table. A new option needs a row here and a field in CommandLine; parsing
// and help then pick it up.
struct OptionDef {
  const char* name;
  bool isBool;
  std::function<void(CommandLine&, const std::string&)> set;  // bools get "true"/"false"
  std::function<std::string()> help;
  // Used for the help text alone. The value that really applies is the initialiser in CommandLine,
  // so the two have to be changed together.
  const char* defaultText;  // shown in the list; empty for none
};

// Accepts exactly these spellings, so "yes" or "tRUE" is refused. *out is written only on success.
bool ParseBool(const std::string& v, bool* out) {
  static const char* kTrue[] = {"1", "t", "T", "true", "TRUE", "True"};
  static const char* kFalse[] = {"0", "f", "F", "false", "FALSE", "False"};
  for (const char* t : kTrue) {
    if (v == t) return *out = true, true;
  }
  for (const char* f : kFalse) {
    if (v == f) return *out = false, true;
  }
  return false;
}

template <bool CommandLine::*Field>
void SetBool(CommandLine& cl, const std::string& v) {
  // Comparing with "true" is enough because ParseOne passes on the parsed value, not the user's
  // spelling: "-deep=T" arrives here as "true".
  cl.*Field = v == "true";
}
template <std::string CommandLine::*Field>
void SetString(CommandLine& cl, const std::string& v) {
  cl.*Field = v;
}

auto Text(const char* s) {
  return [s] { return std::string(s); };
}

// In the order they are registered.
const std::vector<OptionDef>& Options() {
  // Built once and never changed, so the pointers that Find returns stay valid.
  static const std::vector<OptionDef> defs = {
      {"make-manifest", true, SetBool<&CommandLine::makeManifestMode>,
       Text("ADMIN: build the official file list from a clean, fully patched client folder"), ""},
      {"o", false, SetString<&CommandLine::out>, Text("ADMIN: where to write the manifest"), "velmar-manifest.json.gz"},
      {"label", false, SetString<&CommandLine::label>,
       Text("ADMIN: client version label stored in the manifest, e.g. 1.1"), ""},
      {"no-content-crc", true, SetBool<&CommandLine::noContentCRC>,
       Text("ADMIN: skip per-file checksums inside GRFs (smaller/faster manifest, less precise checks)"), ""},
      {"manifest", false, SetString<&CommandLine::manifest>,
       [] {
         // Put together when the help is printed, not when the table is built.
         return std::string(
                    "manifest file or URL to check against (default: velmar-manifest.json.gz next to the "
                    "checker, then ") +
                defaultManifestURL + ")";
       },
       ""},
      {"exe", false, SetString<&CommandLine::exe>, Text("name of the game exe"), "Velmar.exe"},
      {"deep", true, SetBool<&CommandLine::deep>,
       Text("unpack every file inside the GRFs to find damage (slow; used automatically when no manifest is "
            "available)"),
       ""},
      {"offline", true, SetBool<&CommandLine::offline>, Text("do not download the manifest"), ""},
      {"no-system", true, SetBool<&CommandLine::noSystem>, Text("skip Windows system information"), ""},
      {"no-pause", true, SetBool<&CommandLine::noPause>, Text("do not wait for Enter before closing"), ""},
      {"text", true, SetBool<&CommandLine::text>, Text("use the text (console) version instead of the window"), ""},
      {"ignore", false, [](CommandLine& cl, const std::string& v) { cl.ignore.Set(v); },
       Text("ADMIN: extra ignore pattern stored in the manifest (repeatable), e.g. -ignore \"patcher/cache/**\""), ""},
      {"presence-only", false, [](CommandLine& cl, const std::string& v) { cl.presenceOnly.Set(v); },
       Text("ADMIN: files that must exist but may change (repeatable), e.g. -presence-only \"patcher.ini\""), ""},
  };
  return defs;
}

const OptionDef* Find(std::string_view name) {
  for (const auto& d : Options()) {
    if (name == d.name) return &d;
  }
  return nullptr;
}

// Handles the option at args[i]; returns how many arguments it used.
size_t ParseOne(const std::vector<std::string>& args, size_t i, ParsedCommandLine& p) {
  std::string_view a = args[i];
  // Relies on the caller having checked that the argument starts with a dash and has at least two
  // characters.
  size_t dashes = a.size() > 1 && a[1] == '-' ? 2 : 1;
  std::string_view body = a.substr(dashes);
  // "---x" leaves "-x" after two dashes and "-=x" leaves "=x"; neither has a name to look up.
  if (body.empty() || body[0] == '-' || body[0] == '=') {
    p.err = Errorf("bad flag syntax: %s", a);
    return 1;
  }
  size_t eq = body.find('=');
  std::string name(body.substr(0, eq));
  const OptionDef* def = Find(name);
  if (def == nullptr) {
    // Looked at only when the table has no such name. Neither form is recorded in given.
    if (name == "h" || name == "help")
      p.help = true;
    else
      p.err = Errorf("flag provided but not defined: -%s", name);
    return 1;
  }
  // Recorded whatever the value, so "-text=false" still counts as an option that appeared and
  // keeps the window from opening.
  p.cl.given.insert(name);
  // A boolean never takes the next argument: in "-deep dir" the folder stays positional, and false
  // has to be written as "-deep=false".
  if (def->isBool) {
    bool value = true;
    if (eq != std::string_view::npos) {
      std::string v(body.substr(eq + 1));
      if (!ParseBool(v, &value)) {
        p.err = Errorf("invalid boolean value %q for -%s: parse error", v, name);
        return 1;
      }
    }
    def->set(p.cl, value ? "true" : "false");
    return 1;
  }
  // Only the first "=" separates, so a value may contain more of them; "-label=" sets an empty
  // value.
  if (eq != std::string_view::npos) {
    def->set(p.cl, std::string(body.substr(eq + 1)));
    return 1;
  }
  if (i + 1 >= args.size()) {
    p.err = Errorf("flag needs an argument: -%s", name);
    return 1;
  }
  // The next argument is taken as it is, even with a leading dash: "-exe -deep" sets the exe name
  // to "-deep".
  def->set(p.cl, args[i + 1]);
  return 2;
}

}  // namespace

std::string multiFlag::String() const { return Join(values, ","); }

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine p;
  size_t i = 0;
  while (i < args.size()) {
    const std::string& a = args[i];
    // A lone "-" or an empty argument is positional and ends the options like any other.
    if (a.size() < 2 || a[0] != '-') break;
    if (a == "--") {
      ++i;
      break;
    }
    i += ParseOne(args, i, p);
    // Positional arguments are not filled in on this way out, while options read before it keep
    // their values.
    if (p.err || p.help) return p;
  }
  // Everything from here on is positional, including what looks like an option: "dir -text" gives
  // two arguments.
  p.cl.positional.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return p;
}

std::string usageText() {
  std::string out = "Usage of Velmar-Checker:\n";
  for (const auto& d : Options()) {
    // Each entry takes two lines, such as "  -exe string" and below it the indented help with its
    // default in quotes.
    out += Sprintf("  -%s%s\n    \t%s", d.name, d.isBool ? "" : " string", d.help());
    if (d.defaultText[0] != '\0') out += Sprintf(" (default %q)", d.defaultText);
    out += "\n";
  }
  return out;
}

// An option given with its default value still rules out the window, since given counts names and
// not values.
bool wantsWindow(const CommandLine& cl) {
  return !cl.text && !cl.makeManifestMode && cl.given.empty() && cl.positional.size() <= 1;
}

// Filled by position: folder, exe and manifest are all strings, so a swapped pair would still
// compile.
cliOptions cliOptionsFrom(const CommandLine& cl) { return {cl.firstArg(), cl.exe, cl.manifest, cl.deep, cl.offline}; }

runRequest runRequestFrom(const CommandLine& cl, const std::string& root) {
  return {.Root = root, .Options = cliOptionsFrom(cl), .NoSystem = cl.noSystem};
}

// Also filled by position. The option switches checksums off while the record's last field
// switches them on, hence the negation.
makeOptions makeOptionsFrom(const CommandLine& cl, const std::string& root) {
  return {root, cl.out, cl.exe, cl.label, cl.ignore.values, cl.presenceOnly.values, !cl.noContentCRC};
}

}  // namespace velmar
