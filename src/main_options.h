// The command line: options, their parsing rules, and the choice of mode.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "check.h"
#include "scan_build.h"
#include "util/error.h"

namespace velmar {

// Backs a repeatable option.
struct multiFlag {
  std::vector<std::string> values;
  void Set(const std::string& v) { values.push_back(v); }
  std::string String() const;
};

struct CommandLine {
  bool makeManifestMode = false;
  std::string out = "velmar-manifest.json.gz";
  std::string label;
  bool noContentCRC = false;
  std::string manifest;
  std::string exe = "Velmar.exe";
  bool deep = false;
  bool offline = false;
  bool noSystem = false;
  bool noPause = false;
  bool text = false;
  multiFlag ignore;
  multiFlag presenceOnly;

  std::vector<std::string> positional;
  std::set<std::string> given;  // names of the options that appeared at all

  // The first positional argument, or empty.
  std::string firstArg() const { return positional.empty() ? std::string() : positional.front(); }
};

struct ParsedCommandLine {
  CommandLine cl;
  bool help = false;  // -h or -help
  Error err;          // an undefined option or a value that does not parse
};

// Parses the arguments after the program name: one or two leading dashes, "=value",
// boolean spellings, "--" and the first non-option ending the options.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);
// The option list with help texts, for -help and parse errors.
std::string usageText();
// The window runs when no option appeared and there is at most one positional argument.
bool wantsWindow(const CommandLine& cl);

// The records each mode runs from, made from the command line here and nowhere else.
// What the window gets: the first positional argument and the run's options.
cliOptions cliOptionsFrom(const CommandLine& cl);
// The text mode's run of the client folder `root`.
runRequest runRequestFrom(const CommandLine& cl, const std::string& root);
// The manifest builder's settings for the reference folder `root`.
makeOptions makeOptionsFrom(const CommandLine& cl, const std::string& root);

}  // namespace velmar
