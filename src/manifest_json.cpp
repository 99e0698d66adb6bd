#include "manifest_json.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "util/format.h"
#include "util/text.h"
#include "util/utf8.h"

namespace velmar {
namespace {

namespace rj = rapidjson;

Error stringTooLong(size_t bound, size_t offset) {
  return Errorf("a string longer than %s at byte %d", boundText(static_cast<int64_t>(bound)), offset);
}

// The first bound the reading passed; the stream, the handler and the reader's stack
// each watch one. `levels` is the nesting the handler is in.
struct PastBound {
  Error err;
  size_t levels = 0;
  void Note(Error e) {
    if (!err) err = std::move(e);
  }
};

// RapidJSON's view of a ChunkSource. RapidJSON takes '\0' as the end of its input, and
// never takes that '\0'; so the stream always stands on a readable byte (the final one
// being a '\0' of its own), and only Take has to look for the end of a piece.
class SourceStream {
 public:
  using Ch = char;

  explicit SourceStream(ChunkSource& src) : src_(&src) { Load(); }

  Ch Peek() const { return *p_; }
  Ch Take() {
    Ch c = *p_;
    if (++p_ == end_) Load();
    return c;
  }
  // Bytes of the document taken so far.
  size_t Tell() const { return base_ + static_cast<size_t>(p_ - begin_); }
  // True when every byte has been taken; a '\0' byte in the document is not the end.
  bool AtEnd() const { return atEnd_; }
  // Ends the document after the byte in hand: the reader meets an end it did not expect
  // and stops, whatever it was in the middle of.
  void Cut() {
    cut_ = true;
    end_ = p_ + 1;
  }

  // Only in-situ parsing writes into its input, and this stream is not used so.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  size_t PutEnd(Ch*) { return 0; }

 private:
  static constexpr char kEnd[1] = {'\0'};

  void Load() {
    if (atEnd_) {
      p_ = begin_;
      return;
    }
    base_ += static_cast<size_t>(end_ - begin_);
    std::string_view piece = cut_ ? std::string_view() : src_->Next();
    if (piece.empty()) {
      atEnd_ = true;
      piece = std::string_view(kEnd, 1);
    }
    begin_ = p_ = piece.data();
    end_ = begin_ + piece.size();
  }

  ChunkSource* src_;
  const char* begin_ = nullptr;
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  size_t base_ = 0;
  bool atEnd_ = false;
  bool cut_ = false;
};

// The reader's own stack holds the string being read (RapidJSON copies it there whole
// before handing it over) and eight bytes a level of nesting. Once the stack has
// outgrown a string at its bound at the present nesting, the document is cut: a string
// of gigabytes costs at most about one and a half times the bound before the reader stops.
class BoundedStackAllocator {
 public:
  [[maybe_unused]] static const bool kNeedFree = true;  // RapidJSON reads it

  BoundedStackAllocator(SourceStream& in, PastBound& past, size_t stringBytes)
      : in_(&in), past_(&past), stringBytes_(stringBytes) {}
  // RapidJSON makes one of its own only when given none, which the reader never is.
  BoundedStackAllocator() = default;

  void* Malloc(size_t size) { return size != 0 ? std::malloc(size) : nullptr; }
  void* Realloc(void* original, size_t originalSize, size_t newSize) {
    if (newSize == 0) {
      std::free(original);
      return nullptr;
    }
    if (in_ != nullptr && originalSize > stringBytes_ + past_->levels * 16 + 4096) {
      past_->Note(stringTooLong(stringBytes_, in_->Tell()));
      in_->Cut();
    }
    return std::realloc(original, newSize);
  }
  static void Free(void* p) { std::free(p); }

 private:
  SourceStream* in_ = nullptr;
  PastBound* past_ = nullptr;
  size_t stringBytes_ = 0;
};

// What a JSON value fills. The containers (objects and arrays) are slots too: a frame
// on the reader's stack remembers which one it is filling.
enum class Slot : uint8_t {
  kSkip,  // an unknown member, or anything inside a value that is being dropped
  kDocument,
  kManifest,
  kFormat,
  kName,
  kClientVersion,
  kCreated,
  kMainExe,
  kIgnore,
  kIgnoreItem,
  kPresenceOnly,
  kPresenceOnlyItem,
  kFiles,
  kFile,
  kPath,
  kSize,
  kSHA256,
  kGRF,
  kVersion,
  kEntries,
  kEntry,
  kEntryName,
  kEntrySize,
  kEntryCRC,
  kEntryNotArray,  // an entry written as an object: read to its end, then refused
};

struct Member {
  std::string_view key;
  Slot slot;
};

constexpr std::array kManifestMembers{
    Member{"format", Slot::kFormat},
    Member{"name", Slot::kName},
    Member{"client_version", Slot::kClientVersion},
    Member{"created", Slot::kCreated},
    Member{"main_exe", Slot::kMainExe},
    Member{"ignore", Slot::kIgnore},
    Member{"presence_only", Slot::kPresenceOnly},
    Member{"files", Slot::kFiles},
};
constexpr std::array kFileMembers{
    Member{"path", Slot::kPath},
    Member{"size", Slot::kSize},
    Member{"sha256", Slot::kSHA256},
    Member{"grf", Slot::kGRF},
};
constexpr std::array kGRFMembers{
    Member{"version", Slot::kVersion},
    Member{"entries", Slot::kEntries},
};

// key equals the lower-case name when ASCII letters are lowered.
bool AsciiEqualFold(std::string_view key, std::string_view lowerName) {
  if (key.size() != lowerName.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char c = key[i] >= 'A' && key[i] <= 'Z' ? static_cast<char>(key[i] - 'A' + 'a') : key[i];
    if (c != lowerName[i]) return false;
  }
  return true;
}

// Keys match without regard to letter case, Unicode folding included ("ſize" is "size").
template <size_t N>
Slot Lookup(const std::array<Member, N>& members, std::string_view key) {
  for (const Member& m : members) {
    if (AsciiEqualFold(key, m.key)) return m.slot;
  }
  if (HasNonAscii(key)) {
    for (const Member& m : members) {
      if (utf8::EqualFold(key, m.key)) return m.slot;
    }
  }
  return Slot::kSkip;
}

// What a slot holds, for the wrong-type message.
const char* Describe(Slot s) {
  switch (s) {
    case Slot::kManifest:
      return "a manifest (object)";
    case Slot::kFormat:
      return "\"format\" (int64)";
    case Slot::kName:
      return "\"name\" (string)";
    case Slot::kClientVersion:
      return "\"client_version\" (string)";
    case Slot::kCreated:
      return "\"created\" (string)";
    case Slot::kMainExe:
      return "\"main_exe\" (string)";
    case Slot::kIgnore:
      return "\"ignore\" (list of strings)";
    case Slot::kIgnoreItem:
      return "an \"ignore\" pattern (string)";
    case Slot::kPresenceOnly:
      return "\"presence_only\" (list of strings)";
    case Slot::kPresenceOnlyItem:
      return "a \"presence_only\" pattern (string)";
    case Slot::kFiles:
      return "\"files\" (list of files)";
    case Slot::kFile:
      return "a file (object)";
    case Slot::kPath:
      return "a file's \"path\" (string)";
    case Slot::kSize:
      return "a file's \"size\" (int64)";
    case Slot::kSHA256:
      return "a file's \"sha256\" (string)";
    case Slot::kGRF:
      return "a file's \"grf\" (object)";
    case Slot::kVersion:
      return "an archive's \"version\" (uint32)";
    case Slot::kEntries:
      return "an archive's \"entries\" (list of entries)";
    case Slot::kEntryName:
      return "an entry name (string)";
    case Slot::kEntrySize:
      return "an entry size (uint32)";
    case Slot::kEntryCRC:
      return "an entry CRC (int64)";
    default:
      return "a value";
  }
}

bool IsEntryElement(Slot s) { return s == Slot::kEntryName || s == Slot::kEntrySize || s == Slot::kEntryCRC; }

// A JSON number as RapidJSON hands it over: an integer by sign and magnitude, or (with a
// fraction, an exponent, or too large for 64 bits) a real number.
struct JsonNumber {
  bool integer = true;
  bool negative = false;
  uint64_t magnitude = 0;
  double real = 0;

  static JsonNumber Signed(int64_t v) {
    if (v >= 0) return {true, false, static_cast<uint64_t>(v)};
    return {true, true, 0 - static_cast<uint64_t>(v)};
  }

  // Only an integer that fits is taken, as a field of that type would hold it.
  template <typename T>
  bool Get(T* out) const {
    using Limits = std::numeric_limits<T>;
    if (!integer) return false;
    if (!negative) {
      if (magnitude > static_cast<uint64_t>(Limits::max())) return false;
      *out = static_cast<T>(magnitude);
      return true;
    }
    if constexpr (Limits::is_signed) {
      if (magnitude > static_cast<uint64_t>(Limits::max()) + 1) return false;
      *out = static_cast<T>(-static_cast<T>(magnitude - 1) - 1);
      return true;
    }
    return false;
  }

  std::string Text() const {
    if (!integer) return Sprintf("%v", real);
    return (negative ? "-" : "") + std::to_string(magnitude);
  }
};

// Fills a Manifest from RapidJSON's events. Wrong types do not stop the reading: the
// first one is kept and reported once the whole document has proved well-formed; a
// broken archive entry outranks them.
class ManifestHandler : public rj::BaseReaderHandler<rj::UTF8<>, ManifestHandler> {
 public:
  ManifestHandler(Manifest& m, const SourceStream& in, const ManifestBounds& bounds, PastBound& past)
      : m_(m), in_(in), bounds_(bounds), past_(past) {
    stack_.push_back({Slot::kDocument});
  }

  bool Null();
  bool Bool(bool);
  bool Int(int v) { return Number(JsonNumber::Signed(v)); }
  bool Int64(int64_t v) { return Number(JsonNumber::Signed(v)); }
  bool Uint(unsigned v) { return Number(JsonNumber{true, false, v}); }
  bool Uint64(uint64_t v) { return Number(JsonNumber{true, false, v}); }
  bool Double(double v) { return Number(JsonNumber{false, false, 0, v}); }
  bool String(const char* str, rj::SizeType len, bool);
  bool StartObject();
  bool Key(const char* str, rj::SizeType len, bool);
  bool EndObject(rj::SizeType) { return End(); }
  bool StartArray();
  bool EndArray(rj::SizeType) { return End(); }

  // The first content problem, once the document has been read to its end.
  Error Problem(ChunkSource& src) const;

 private:
  struct Frame {
    Slot self;
    Slot member = Slot::kSkip;  // objects: the slot of the key just read
  };

  // The entry being read; its name is copied because RapidJSON reuses its buffer.
  struct PendingEntry {
    int count = 0;
    std::string name;
    uint32_t size = 0;
    int64_t crc = 0;
    Error err;
  };

  // The slot of the value that starts now, or false with the bound noted when the value
  // would pass a count bound.
  bool Begin(Slot* s);
  bool Refuse(Error err);
  bool Deeper();
  bool StringWithin(size_t len);
  Slot BeginValue();
  void EndValue(size_t end);
  bool End();
  void Push(Slot s) {
    stack_.push_back({s});
    past_.levels = stack_.size();
  }
  void FinishEntry(size_t end);
  void Mismatch(Slot s, std::string_view what);
  void BadEntry(size_t end);
  void Fatal(Error err);
  bool Number(const JsonNumber& n);
  template <typename T>
  void Store(Slot s, const JsonNumber& n, T* out);
  void SetString(Slot s, std::string_view v);

  MFile& File() { return m_.Files.back(); }
  MGRF& Archive() { return *m_.Files.back().GRF; }

  Manifest& m_;
  const SourceStream& in_;
  const ManifestBounds& bounds_;
  PastBound& past_;
  size_t entries_ = 0;  // archive entries begun, all archives together
  std::vector<Frame> stack_;
  PendingEntry entry_;
  size_t entryStart_ = 0;  // where the text of the next entries element begins
  Error saved_;            // first wrong type outside the entries
  Error fatal_;            // first wrong type inside an entry
  bool bad_ = false;       // an entry of the wrong shape came first
  size_t badBegin_ = 0, badEnd_ = 0;
};

bool ManifestHandler::Refuse(Error err) {
  past_.Note(std::move(err));
  return false;
}

// Only the lists that keep what they read need a count bound; what is skipped costs
// nothing to hold.
bool ManifestHandler::Begin(Slot* s) {
  *s = BeginValue();
  switch (*s) {
    case Slot::kFile:
      if (m_.Files.size() < bounds_.Files) return true;
      return Refuse(Errorf("more than %d files", bounds_.Files));
    case Slot::kIgnoreItem:
    case Slot::kPresenceOnlyItem:
      if (m_.Ignore.size() + m_.PresenceOnly.size() < bounds_.Patterns) return true;
      return Refuse(Errorf("more than %d \"ignore\" and \"presence_only\" patterns", bounds_.Patterns));
    case Slot::kEntry:
      if (entries_++ < bounds_.Entries) return true;
      return Refuse(Errorf("more than %d archive entries", bounds_.Entries));
    default:
      return true;
  }
}

bool ManifestHandler::StringWithin(size_t len) {
  if (len <= bounds_.StringBytes) return true;
  return Refuse(stringTooLong(bounds_.StringBytes, in_.Tell()));
}

// Called before an object or array opens one more level.
bool ManifestHandler::Deeper() {
  if (stack_.size() <= static_cast<size_t>(bounds_.Depth)) return true;
  return Refuse(Errorf("nesting deeper than %d levels at byte %d", bounds_.Depth, in_.Tell()));
}

// The slot of the value that starts now; counts the elements of an entry.
Slot ManifestHandler::BeginValue() {
  Frame& top = stack_.back();
  switch (top.self) {
    case Slot::kDocument:
      return Slot::kManifest;
    case Slot::kManifest:
    case Slot::kFile:
    case Slot::kGRF:
      return top.member;
    case Slot::kIgnore:
      return Slot::kIgnoreItem;
    case Slot::kPresenceOnly:
      return Slot::kPresenceOnlyItem;
    case Slot::kFiles:
      return Slot::kFile;
    case Slot::kEntries:
      return Slot::kEntry;
    case Slot::kEntry: {
      static constexpr Slot kElements[] = {Slot::kEntryName, Slot::kEntrySize, Slot::kEntryCRC};
      int i = entry_.count++;
      return i < 3 ? kElements[i] : Slot::kSkip;
    }
    default:
      return Slot::kSkip;
  }
}

// A value has been read completely; its text ends before the byte at `end`.
void ManifestHandler::EndValue(size_t end) {
  if (stack_.back().self == Slot::kEntries) entryStart_ = end;
}

// The iterative reader reports a closing bracket before it takes it.
bool ManifestHandler::End() {
  const size_t end = in_.Tell() + 1;
  Slot closed = stack_.back().self;
  stack_.pop_back();
  past_.levels = stack_.size();
  if (closed == Slot::kEntry) FinishEntry(end);
  if (closed == Slot::kEntryNotArray) BadEntry(end);
  EndValue(end);
  return true;
}

void ManifestHandler::FinishEntry(size_t end) {
  if (entry_.count != 3) return BadEntry(end);
  if (entry_.err) return Fatal(entry_.err);
  Archive().Add(entry_.name, entry_.size, entry_.crc);
}

void ManifestHandler::Mismatch(Slot s, std::string_view what) {
  Error err = Errorf("json: cannot unmarshal %s into %s", what, Describe(s));
  Error& first = IsEntryElement(s) ? entry_.err : saved_;
  if (!first) first = err;
}

// The entry that ends here is not a three-element array; its text is cut from the
// document afterwards, since only its offsets are known while reading.
void ManifestHandler::BadEntry(size_t end) {
  if (bad_ || fatal_) return;
  bad_ = true;
  badBegin_ = entryStart_;
  badEnd_ = end;
}

void ManifestHandler::Fatal(Error err) {
  if (!bad_ && !fatal_) fatal_ = std::move(err);
}

bool ManifestHandler::Null() {
  Slot s;
  if (!Begin(&s)) return false;
  switch (s) {
    case Slot::kIgnore:
      m_.Ignore.clear();
      break;
    case Slot::kIgnoreItem:
      m_.Ignore.emplace_back();
      break;
    case Slot::kPresenceOnly:
      m_.PresenceOnly.clear();
      break;
    case Slot::kPresenceOnlyItem:
      m_.PresenceOnly.emplace_back();
      break;
    case Slot::kFiles:
      m_.Files.clear();
      break;
    case Slot::kFile:
      m_.Files.emplace_back();
      break;
    case Slot::kGRF:
      File().GRF.reset();
      break;
    case Slot::kEntries:
      Archive().Entries.clear();
      break;
    case Slot::kEntry:
      BadEntry(in_.Tell());
      break;
    default:
      break;  // null leaves a field as it is
  }
  EndValue(in_.Tell());
  return true;
}

bool ManifestHandler::Bool(bool) {
  Slot s;
  if (!Begin(&s)) return false;
  if (s == Slot::kEntry)
    BadEntry(in_.Tell());
  else if (s != Slot::kSkip)
    Mismatch(s, "bool");
  EndValue(in_.Tell());
  return true;
}

template <typename T>
void ManifestHandler::Store(Slot s, const JsonNumber& n, T* out) {
  if (!n.Get(out)) Mismatch(s, "number " + n.Text());
}

bool ManifestHandler::Number(const JsonNumber& n) {
  Slot s;
  if (!Begin(&s)) return false;
  switch (s) {
    case Slot::kFormat:
      Store(s, n, &m_.Format);
      break;
    case Slot::kSize:
      Store(s, n, &File().Size);
      break;
    case Slot::kVersion:
      Store(s, n, &Archive().Version);
      break;
    case Slot::kEntrySize:
      Store(s, n, &entry_.size);
      break;
    case Slot::kEntryCRC:
      Store(s, n, &entry_.crc);
      break;
    case Slot::kEntry:
      BadEntry(in_.Tell());
      break;
    case Slot::kSkip:
      break;
    default:
      Mismatch(s, "number");
      break;
  }
  EndValue(in_.Tell());
  return true;
}

void ManifestHandler::SetString(Slot s, std::string_view v) {
  switch (s) {
    case Slot::kName:
      m_.Name = v;
      break;
    case Slot::kClientVersion:
      m_.ClientVersion = v;
      break;
    case Slot::kCreated:
      m_.Created = v;
      break;
    case Slot::kMainExe:
      m_.MainExe = v;
      break;
    case Slot::kIgnoreItem:
      m_.Ignore.emplace_back(v);
      break;
    case Slot::kPresenceOnlyItem:
      m_.PresenceOnly.emplace_back(v);
      break;
    case Slot::kPath:
      File().Path = v;
      break;
    case Slot::kSHA256:
      File().SHA256 = v;
      break;
    case Slot::kEntryName:
      entry_.name = v;
      break;
    case Slot::kEntry:
      BadEntry(in_.Tell());
      break;
    case Slot::kSkip:
      break;
    default:
      Mismatch(s, "string");
      break;
  }
}

bool ManifestHandler::String(const char* str, rj::SizeType len, bool) {
  Slot s;
  if (!StringWithin(len) || !Begin(&s)) return false;
  SetString(s, std::string_view(str, len));
  EndValue(in_.Tell());
  return true;
}

bool ManifestHandler::StartObject() {
  Slot s;
  if (!Deeper() || !Begin(&s)) return false;
  switch (s) {
    case Slot::kManifest:
      Push(s);
      break;
    case Slot::kFile:
      m_.Files.emplace_back();
      Push(s);
      break;
    case Slot::kGRF:
      if (!File().GRF) File().GRF = std::make_unique<MGRF>();
      Push(s);
      break;
    case Slot::kEntry:
      Push(Slot::kEntryNotArray);
      break;
    case Slot::kSkip:
      Push(Slot::kSkip);
      break;
    default:
      Mismatch(s, "object");
      Push(Slot::kSkip);
      break;
  }
  return true;
}

bool ManifestHandler::Key(const char* str, rj::SizeType len, bool) {
  if (!StringWithin(len)) return false;
  Frame& top = stack_.back();
  std::string_view key(str, len);
  switch (top.self) {
    case Slot::kManifest:
      top.member = Lookup(kManifestMembers, key);
      break;
    case Slot::kFile:
      top.member = Lookup(kFileMembers, key);
      break;
    case Slot::kGRF:
      top.member = Lookup(kGRFMembers, key);
      break;
    default:
      break;
  }
  return true;
}

bool ManifestHandler::StartArray() {
  Slot s;
  if (!Deeper() || !Begin(&s)) return false;
  switch (s) {
    case Slot::kIgnore:
      m_.Ignore.clear();
      break;
    case Slot::kPresenceOnly:
      m_.PresenceOnly.clear();
      break;
    case Slot::kFiles:
      m_.Files.clear();
      break;
    case Slot::kEntries:
      Archive().Entries.clear();
      break;
    case Slot::kEntry:
      entry_ = PendingEntry{};
      break;
    case Slot::kSkip:
      break;
    default:
      Mismatch(s, "array");
      s = Slot::kSkip;
      break;
  }
  Push(s);
  // Called, like End, before the bracket is taken.
  if (s == Slot::kEntries) entryStart_ = in_.Tell() + 1;
  return true;
}

// The document's bytes from begin to end, read again from the start; at most `most`
// of them, the cut marked.
std::string ReadRange(ChunkSource& src, size_t begin, size_t end, size_t most) {
  const bool cut = end - begin > most;
  if (cut) end = begin + most;
  src.Rewind();
  std::string out;
  size_t pos = 0;
  for (std::string_view piece = src.Next(); !piece.empty() && pos < end; piece = src.Next()) {
    size_t from = std::max(begin, pos);
    size_t to = std::min(end, pos + piece.size());
    if (from < to) out.append(piece.substr(from - pos, to - from));
    pos += piece.size();
  }
  if (cut) out += "...";
  return out;
}

Error ManifestHandler::Problem(ChunkSource& src) const {
  if (bad_) {
    // The range starts after the previous element: drop the separator before the value.
    std::string text = ReadRange(src, badBegin_, badEnd_, bounds_.StringBytes);
    return Errorf("bad grf entry %s", TrimChars(text, " \t\r\n,"));
  }
  return fatal_ ? fatal_ : saved_;
}

Error SyntaxError(rj::ParseErrorCode code, size_t offset) {
  return Errorf("syntax error at byte %d: %s", offset, rj::GetParseError_En(code));
}

}  // namespace

Error readManifestJSON(ChunkSource& src, Manifest& m, const ManifestBounds& bounds, bool* pastBound) {
  SourceStream in(src);
  PastBound past;
  ManifestHandler handler(m, in, bounds, past);
  BoundedStackAllocator stack(in, past, bounds.StringBytes);
  rj::GenericReader<rj::UTF8<>, rj::UTF8<>, BoundedStackAllocator> reader(&stack);
  // Iterative: nesting depth is the document's to choose, and a recursive descent
  // would let a deeply nested manifest overflow the stack.
  rj::ParseResult r = reader.Parse<rj::kParseIterativeFlag>(in, handler);
  *pastBound = static_cast<bool>(past.err);
  if (past.err) return past.err;
  if (r.IsError()) return SyntaxError(r.Code(), r.Offset());
  if (!in.AtEnd()) return SyntaxError(rj::kParseErrorDocumentRootNotSingular, in.Tell());
  return handler.Problem(src);
}

}  // namespace velmar
