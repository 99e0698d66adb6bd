// The manifest's JSON text, byte for byte as the builder saves it.
#include <charconv>
#include <string>
#include <vector>

#include "manifest_json.h"
#include "util/json.h"

namespace velmar {
namespace {

// Archive entry names escape "<", ">" and "&" as well, as the manifest always has.
void AppendString(std::string& out, std::string_view s, bool htmlSafe) {
  json::AppendQuoted(out, s, {.html = htmlSafe});
}

template <typename T>
void AppendNumber(std::string& out, T v) {
  // Twenty-four bytes hold the longest 64-bit integer in decimal, sign included (20 characters).
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating zero, so the text is taken as the range from buf to end.
  out.append(buf, end);
}

// Appends the key with its colon, after a comma unless it is the object's first. The key is copied
// unescaped, so it must hold no character that JSON escapes.
void AppendKey(std::string& out, std::string_view key, bool first = false) {
  if (!first) out += ',';
  out += '"';
  out += key;
  out += "\":";
}

void AppendStrings(std::string& out, const std::vector<std::string>& items) {
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    AppendString(out, items[i], false);
  }
  out += ']';
}

// An entry is an array without keys, so the order name, size, CRC is its format: a.spr of size 10
// and CRC 7 gives ["a.spr",10,7].
void AppendEntry(std::string& out, const MEntry& e) {
  out += '[';
  AppendString(out, e.Name, true);
  out += ',';
  AppendNumber(out, e.Size);
  out += ',';
  AppendNumber(out, e.CRC);
  out += ']';
}

void AppendGRF(std::string& out, const MGRF& g) {
  out += '{';
  AppendKey(out, "version", true);
  AppendNumber(out, g.Version);
  AppendKey(out, "entries");
  out += '[';
  for (size_t i = 0; i < g.Entries.size(); ++i) {
    if (i > 0) out += ',';
    AppendEntry(out, g.Entries[i]);
  }
  out += "]}";
}

void AppendFile(std::string& out, const MFile& f) {
  out += '{';
  AppendKey(out, "path", true);
  AppendString(out, f.Path, false);
  AppendKey(out, "size");
  AppendNumber(out, f.Size);
  AppendKey(out, "sha256");
  AppendString(out, f.SHA256, false);
  // A file without archive data has no "grf" key at all, while an archive with no entries still
  // gets "entries":[].
  if (f.GRF) {
    AppendKey(out, "grf");
    AppendGRF(out, *f.GRF);
  }
  out += '}';
}

// About the size of the text, so that a million entries are not copied while growing.
size_t EstimateSize(const Manifest& m) {
  size_t n = 1024;
  for (const MFile& f : m.Files) {
    n += f.Path.size() + f.SHA256.size() + 64;
    if (!f.GRF) continue;
    // The eighth allows for escapes and the 32 for numbers and punctuation: a 40-byte name counts
    // 40 + 5 + 32 = 77. A low guess only costs a reallocation.
    for (const MEntry& e : f.GRF->Entries) n += e.Name.size() + e.Name.size() / 8 + 32;
  }
  return n;
}

}  // namespace

// The order of the calls fixes the order of the keys, and so the saved bytes. Optional parts are
// left out when empty; the others are written even then, as "name":"" or "files":[].
std::string writeManifestJSON(const Manifest& m) {
  std::string out;
  out.reserve(EstimateSize(m));
  out += '{';
  AppendKey(out, "format", true);
  AppendNumber(out, m.Format);
  AppendKey(out, "name");
  AppendString(out, m.Name, false);
  if (!m.ClientVersion.empty()) {
    AppendKey(out, "client_version");
    AppendString(out, m.ClientVersion, false);
  }
  AppendKey(out, "created");
  AppendString(out, m.Created, false);
  AppendKey(out, "main_exe");
  AppendString(out, m.MainExe, false);
  if (!m.Ignore.empty()) {
    AppendKey(out, "ignore");
    AppendStrings(out, m.Ignore);
  }
  if (!m.PresenceOnly.empty()) {
    AppendKey(out, "presence_only");
    AppendStrings(out, m.PresenceOnly);
  }
  AppendKey(out, "files");
  out += '[';
  for (size_t i = 0; i < m.Files.size(); ++i) {
    if (i > 0) out += ',';
    AppendFile(out, m.Files[i]);
  }
  out += "]}\n";
  return out;
}

}  // namespace velmar
