// Turns the plain lines of the Windows information probes into warnings, key facts and
// the list of running overlay programs. Nothing here runs anything; it only reads text.
#include "interpret.h"

#include "util/text.h"
#include "util/utf8.h"

namespace velmar {

// classifyProcs looks a process up here first; a hit is listed in the section and also named in
// the warning. The whole name has to match, so "obs" finds nothing while "obs64" does.
const std::map<std::string, std::string>& hookProcs() {
  // The static local is built on the first call and later calls hand out the same map, so
  // iterators and references into it stay valid for the whole run.
  static const std::map<std::string, std::string> table = {
      {"rtss", "RivaTuner Statistics Server (overlay)"},
      {"overwolf", "Overwolf (overlay)"},
      {"obs64", "OBS (game capture hook)"},
      {"obs32", "OBS (game capture hook)"},
      {"bdcam", "Bandicam (capture hook)"},
      {"fraps", "Fraps (overlay)"},
      {"dxtory", "Dxtory (overlay)"},
      {"medal", "Medal.tv (capture hook)"},
      {"cheatengine-x86_64", "Cheat Engine (blocked by Gepard)"},
      {"cheatengine-i386", "Cheat Engine (blocked by Gepard)"},
  };
  return table;
}

// A hit here is only listed as usually harmless and adds no warning. A key that is also in
// hookProcs would never be reached here.
const std::map<std::string, std::string>& backgroundProcs() {
  static const std::map<std::string, std::string> table = {
      {"discord", "Discord (only if its in-game overlay is enabled)"},
      {"msiafterburner", "MSI Afterburner"},
      {"nvidia share", "NVIDIA GeForce overlay"},
      {"nvidia overlay", "NVIDIA app overlay"},
      {"radeonsoftware", "AMD Radeon Software"},
      {"razercortex", "Razer Cortex"},
      {"steelseriesgg", "SteelSeries GG"},
      {"wallpaper32", "Wallpaper Engine"},
      {"wallpaper64", "Wallpaper Engine"},
      {"lghub", "Logitech G HUB"},
  };
  return table;
}

// With the classic "C" locale that std::regex uses, \w, \s, \b and the case folding of
// icase only know ASCII, which is what both patterns want.
const std::regex& gpuDriverRe() {
  // The group takes the whole major version: "| driver 32.0.101" gives "32" and "| driver 132.0.1"
  // gives "132". At least one blank must follow "driver", so "driver32.0" does not match.
  static const std::regex re(R"(\|\s*driver\s+(\d+)\.)", std::regex::ECMAScript);
  return re;
}

const std::regex& compatEmulation() {
  // The \w* tails let service pack names through, so WINXPSP3 is captured whole, while WIN7RTMX
  // fails because WIN7RTM must end at a word boundary.
  static const std::regex re(
      R"(\b(WIN95|WIN98|WIN2000|NT4SP5|WINXP\w*|VISTA\w*|WIN7RTM|WIN8RTM|WIN81RTM|256COLOR|16BITCOLOR|640X480)\b)",
      std::regex::ECMAScript | std::regex::icase);
  return re;
}

namespace {

// The version alone is not enough, since NVIDIA drivers such as 32.0.15.6094 also have major
// version 32. An adapter line without a driver part gives false.
bool IsIntelV32(const std::string& adapter) {
  std::smatch m;
  return std::regex_search(adapter, m, gpuDriverRe()) && m[1] == "32" && Contains(utf8::ToLower(adapter), "intel");
}

// The result is a view into the caller's string and must not outlive it. "C:\" becomes "C:".
std::string_view WithoutTrailingSeparators(std::string_view path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  return path;
}

// Subtracting 32 maps 'a' (97) to 'A' (65). Bytes outside a to z, UTF-8 sequences included, stay
// as they are.
std::string AsciiUpper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

}  // namespace

// All lines are read before any advice is given, because the wording depends on the final adapter
// count.
void checkGPUs(Report& r, const std::vector<std::string>& lines, bool crashed) {
  int adapters = 0;
  std::string intel;
  for (const auto& line : lines) {
    std::string_view trimmed = TrimSpace(line);
    if (!StartsWith(trimmed, "GPU:")) continue;
    // Four is the length of "GPU:"; the second trim removes the padding after it.
    std::string adapter(TrimSpace(trimmed.substr(4)));
    ++adapters;
    r.Highlight("GPU: %s", adapter);
    // A later match replaces an earlier one, so the warning names the last Intel v32 adapter.
    if (IsIntelV32(adapter)) intel = adapter;
  }
  if (adapters >= 2) r.Highlight("this PC has more than one graphics adapter (hybrid laptop?)");
  // The highlights are already in the report here; only the advice needs both a crash and such a
  // driver.
  if (intel.empty() || !crashed) return;
  // The game's own name is fixed here: this advice is written for the Velmar client.
  const char* otherCard =
      adapters >= 2 ? ", or make the game use the other graphics card (Settings > System > Display > Graphics > "
                      "add Velmar.exe > High performance)"
                    : "";
  r.Warn(
      "The game crashed on this PC and it uses an Intel graphics driver v32.x (%s). This driver series is widely "
      "reported to crash Ragnarok right after the Gepard screen. Try: Device Manager > Display adapters > Intel "
      "graphics > Properties > Driver > Roll Back Driver (to v31.x)%s",
      intel, otherCard);
}

// The root is lower-cased and closed with one backslash, so "C:\Games\Velmar" matches files under
// "c:\games\velmar\" but not under "c:\games\velmar2\".
void classifySecurity(Report& r, const std::vector<std::string>& lines, const std::string& root) {
  // Defender names files the Windows way, so the mark ends in a backslash on every build.
  const std::string folderMark = utf8::ToLower(WithoutTrailingSeparators(root)) + "\\";
  for (const auto& line : lines) {
    const std::string lower = utf8::ToLower(line);
    // The prefixes are tested on the untrimmed line in exact letter case, so an indented line is
    // no finding. Only the folder test uses the lower-cased copy.
    if (StartsWith(line, "DETECTION-RECENT") && Contains(lower, folderMark)) {
      r.Warn(
          "Windows Defender/antivirus acted on a game file in the last 30 days: %s. If that file is now missing or "
          "broken, restore it in Windows Security > Virus & threat protection > Protection history, then add the "
          "Velmar folder to the exclusions",
          TrimSpace(std::string_view(line).substr(16)));
    } else if (StartsWith(line, "Controlled folder access: ON") || StartsWith(line, "Smart App Control: ON")) {
      // The line goes in as an argument, not as the format, so a percent sign in it is printed as
      // it stands.
      r.Warn("%s", line);
    } else if (StartsWith(line, "Antivirus installed:") && !Contains(lower, "defender")) {
      r.Highlight("%s", TrimSpace(line));
    }
  }
}

// Each line starting with five dashes opens an event, and the detail lines after it belong to it
// through the running count. Five events give three headers, details for the first two, and a
// return value of 5.
int classifyEvents(Report& r, const std::vector<std::string>& lines) {
  int n = 0;
  for (const auto& raw : lines) {
    std::string_view line = TrimSpace(raw);
    if (StartsWith(line, "-----")) {
      ++n;
      if (n <= 3) r.Highlight("Windows event %s", TrimChars(line, "- "));
    } else if (n <= 2 && (StartsWith(line, "Faulting module name") || StartsWith(line, "Exception code") ||
                          StartsWith(line, "Fault offset"))) {
      r.Highlight("  %s", line);
    }
  }
  if (n > 0) {
    r.Warn("Windows recorded %d crash/hang event(s) for the game - see 'WINDOWS CRASH/HANG EVENTS' in the report", n);
  }
  return n;
}

void classifyCompat(Report& r, const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    if (!StartsWith(line, "COMPAT ")) continue;
    // The match object keeps iterators into this string, so it must be a named copy that lives as
    // long as the match.
    const std::string setting = line.substr(7);
    std::smatch m;
    if (std::regex_search(setting, m, compatEmulation())) {
      r.Warn(
          "Compatibility mode %s is set (%s). If the game crashes, try it once with compatibility mode turned off: "
          "right-click the exe > Properties > Compatibility",
          AsciiUpper(m[1].str()), setting);
    }
    // This runs for each COMPAT line, with or without a warning, so settings such as HIGHDPIAWARE
    // still show up.
    r.Highlight("compatibility setting: %s", setting);
  }
}

// The lower-cased name is only the lookup key; the report shows the trimmed name in its own letter
// case.
void classifyProcs(Report& r, Section& sec, const std::vector<std::string>& procs) {
  std::vector<std::string> hooks;
  for (const auto& proc : procs) {
    const std::string name(TrimSpace(proc));
    const std::string key = utf8::ToLower(name);
    if (auto hook = hookProcs().find(key); hook != hookProcs().end()) {
      sec.Add("%s.exe - %s", name, hook->second);
      hooks.push_back(hook->second);
    } else if (auto bg = backgroundProcs().find(key); bg != backgroundProcs().end()) {
      sec.Add("%s.exe - %s (usually harmless)", name, bg->second);
    }
  }
  // This tests the section itself, so the caller has to pass one that has no lines yet.
  if (sec.Lines.empty()) sec.Add("None of the known overlay/hook programs are running.");
  if (!hooks.empty()) {
    r.Warn("Programs that inject into games are running: %s. If the game crashes, close them and try again",
           Join(hooks, ", "));
  }
}

}  // namespace velmar
