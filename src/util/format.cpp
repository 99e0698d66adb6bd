/*
 * Expands %-directives into a string, for plain text and for shown lines that escape and cut their
 * string arguments. Format scans the format once; ParseConversion fills a Conversion for each
 * directive, FormatOne picks the argument's text by verb and kind, and Pad appends it at the
 * wanted width. The shown flag travels in that Conversion down to StringText, the one place that
 * acts on it. An unfinished directive or a missing argument leaves a marker in the output instead
 * of failing.
 */
#include "util/format.h"

#include <cinttypes>
#include <cstdio>

#include "util/utf8.h"

namespace velmar {
namespace {

// The flags, width and precision of one %-conversion.
struct Conversion {
  bool shown = false;  // string arguments are outside text, escaped and cut
  bool minus = false;
  bool zero = false;
  bool plus = false;
  bool space = false;
  // Stays -1 when not given, so Pad adds no fill.
  int width = -1;
  // -1 means not given, which differs from 0: %f prints six decimals, %.0f none.
  int precision = -1;
};

// Appends body filled up to conv.width characters; a longer body is never cut. Minus is tested
// before zero, so it wins when both flags are set.
void Pad(std::string& out, std::string_view body, const Conversion& conv, bool numeric) {
  const int64_t length = static_cast<int64_t>(utf8::CountCodePoints(body));
  const int64_t fill = conv.width > length ? conv.width - length : 0;
  if (fill == 0) {
    out += body;
  } else if (conv.minus) {
    out += body;
    out.append(static_cast<size_t>(fill), ' ');
  } else if (conv.zero && numeric) {
    // Zeros go after the sign, as printf does.
    size_t sign = (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
    // With width 6, "-FF" becomes "-000FF".
    out += body.substr(0, sign);
    out.append(static_cast<size_t>(fill), '0');
    out += body.substr(sign);
  } else {
    out.append(static_cast<size_t>(fill), ' ');
    out += body;
  }
}

// Plus outranks the blank flag, and a negative value keeps just its own sign.
std::string SignedText(int64_t v, const Conversion& conv) {
  std::string s = std::to_string(v);
  if (v >= 0 && conv.plus)
    s.insert(0, "+");
  else if (v >= 0 && conv.space)
    s.insert(0, " ");
  return s;
}

std::string HexText(const FormatArg& a) {
  char buf[32];
  if (a.kind() == FormatArg::Kind::kInt && a.intValue() < 0) {
    // Gives sign and magnitude, so -255 prints as "-FF". Subtracting as unsigned stays defined for
    // the lowest int64_t, whose magnitude has no int64_t form.
    std::snprintf(buf, sizeof buf, "-%" PRIX64, static_cast<uint64_t>(0) - static_cast<uint64_t>(a.intValue()));
  } else {
    uint64_t v = a.kind() == FormatArg::Kind::kUint ? a.uintValue() : static_cast<uint64_t>(a.intValue());
    std::snprintf(buf, sizeof buf, "%" PRIX64, v);
  }
  return buf;
}

std::string FloatText(double v, const Conversion& conv, char verb) {
  char buf[64];
  if (verb == 'f') {
    std::snprintf(buf, sizeof buf, "%.*f", conv.precision < 0 ? 6 : conv.precision, v);
  } else {
    std::snprintf(buf, sizeof buf, "%g", v);
  }
  std::string s = buf;
  if (v >= 0 && conv.plus) s.insert(0, "+");
  return s;
}

std::string CutMark(size_t bytes) { return Sprintf("...(cut, %d bytes)", bytes); }

// A string argument as %s or %q prints it; a shown one is cut first and escaped after,
// so that an escape is never cut in half and the mark counts the text as it came.
std::string StringText(std::string_view s, const Conversion& conv, bool quoted) {
  if (conv.precision >= 0) s = utf8::PrefixCodePoints(s, static_cast<size_t>(conv.precision));
  if (!conv.shown) return quoted ? Quote(s) : std::string(s);
  const std::string_view kept = utf8::PrefixCodePoints(s, kShownTextLimit);
  // Quoting comes first, so Escape still catches what Quote lets through, such as U+2028.
  std::string out = utf8::Escape(quoted ? Quote(kept) : kept);
  // Both sizes are in bytes, so this tells whether the limit dropped anything, however long the
  // characters are.
  if (kept.size() < s.size()) out += CutMark(s.size());
  return out;
}

// The value's plain text, used by %s, %v and %w, and as the fallback of other verbs.
std::string DefaultText(const FormatArg& a, const Conversion& conv) {
  switch (a.kind()) {
    case FormatArg::Kind::kString:
    case FormatArg::Kind::kError:
      return StringText(a.str(), conv, false);
    case FormatArg::Kind::kInt:
      return SignedText(a.intValue(), conv);
    case FormatArg::Kind::kUint:
      return std::to_string(a.uintValue());
    case FormatArg::Kind::kBool:
      return a.intValue() ? "true" : "false";
    case FormatArg::Kind::kFloat:
      return FloatText(a.floatValue(), conv, 'g');
  }
  return {};
}

bool IsNumeric(const FormatArg& a) {
  return a.kind() == FormatArg::Kind::kInt || a.kind() == FormatArg::Kind::kUint || a.kind() == FormatArg::Kind::kFloat;
}

// Verbs with their own form for the argument's kind return early; every other pairing falls to the
// default text, so %d of a string prints the string and %q of 5 prints 5.
void FormatOne(std::string& out, char verb, const Conversion& conv, const FormatArg& a) {
  switch (verb) {
    case 'd':
      if (a.kind() == FormatArg::Kind::kFloat) {
        // The cast drops the fraction toward zero: 3.9 prints as 3.
        Pad(out, SignedText(static_cast<int64_t>(a.floatValue()), conv), conv, true);
        return;
      }
      break;
    case 'X':
      if (a.kind() == FormatArg::Kind::kInt || a.kind() == FormatArg::Kind::kUint) {
        Pad(out, HexText(a), conv, true);
        return;
      }
      break;
    case 'f':
      if (IsNumeric(a)) {
        double v = a.kind() == FormatArg::Kind::kFloat ? a.floatValue()
                   : a.kind() == FormatArg::Kind::kInt ? static_cast<double>(a.intValue())
                                                       : static_cast<double>(a.uintValue());
        Pad(out, FloatText(v, conv, 'f'), conv, true);
        return;
      }
      break;
    case 'q':
      if (a.kind() == FormatArg::Kind::kString || a.kind() == FormatArg::Kind::kError) {
        Pad(out, StringText(a.str(), conv, true), conv, false);
        return;
      }
      break;
    default:
      break;
  }
  // A bool is not numeric here, so even with the zero flag it is padded with blanks.
  Pad(out, DefaultText(a, conv), conv, IsNumeric(a));
}

// Reads flags, width and precision after a '%'; returns the index of the verb.
size_t ParseConversion(std::string_view f, size_t i, Conversion& conv) {
  for (; i < f.size(); ++i) {
    char c = f[i];
    if (c == '-')
      conv.minus = true;
    else if (c == '0')
      conv.zero = true;
    else if (c == '+')
      conv.plus = true;
    else if (c == ' ')
      conv.space = true;
    else
      break;
  }
  // Leaves target and i alone unless a digit comes next; then it counts up from 0, not from the -1
  // default.
  auto number = [&](int& target) {
    if (i < f.size() && f[i] >= '0' && f[i] <= '9') {
      target = 0;
      while (i < f.size() && f[i] >= '0' && f[i] <= '9') target = target * 10 + (f[i++] - '0');
    }
  };
  number(conv.width);
  if (i < f.size() && f[i] == '.') {
    ++i;
    // A dot without digits means precision 0, as in printf.
    conv.precision = 0;
    number(conv.precision);
  }
  return i;
}

std::string Format(std::string_view f, std::span<const FormatArg> args, bool shown) {
  std::string out;
  out.reserve(f.size() + 16 * args.size());
  size_t next = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') {
      out += f[i];
      continue;
    }
    Conversion conv;
    conv.shown = shown;
    // For "%04d" this is the index of 'd', with zero set by the flag loop and width 4.
    size_t v = ParseConversion(f, i + 1, conv);
    if (v >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = f[v];
    // The loop's ++i then steps past the verb.
    i = v;
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next >= args.size()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    // Only a directive that prints an argument moves next on; %% does not, and surplus arguments
    // go unprinted.
    FormatOne(out, verb, conv, args[next++]);
  }
  return out;
}

}  // namespace

std::string FormatV(std::string_view f, std::span<const FormatArg> args) { return Format(f, args, false); }

std::string FormatShownV(std::string_view f, std::span<const FormatArg> args) { return Format(f, args, true); }

// A default Conversion has no precision, which leaves kShownTextLimit as the only cut.
std::string ShowText(std::string_view s) {
  Conversion conv;
  conv.shown = true;
  return StringText(s, conv, false);
}

std::string Quote(std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = utf8::ValidSequenceLength(s, i);
    // Lengths 0 and 1 go on below, where an invalid byte or an ASCII character is handled alone: a
    // stray 0xFF becomes \xff.
    if (n > 1) {
      out.append(s.substr(i, n));
      i += n;
      continue;
    }
    ++i;
    // Each continue in this switch goes on with the while loop, so a short escape skips the hex
    // step below.
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c >= 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

}  // namespace velmar
