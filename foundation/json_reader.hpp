#pragma once
// The one reader of JSON text the program has. It reads the grammar the JSON
// library reads, gives the same values and throws the library's exceptions,
// but it holds nothing of the text it does not hand over: no buffer of what
// it read, no copy of a token, no stack but the bounded one of the levels
// open. A string is decoded once, into a block of its exact size, which the
// handler keeps; a number is converted where it lies in the text. An error
// quotes at most the first few dozen bytes of the token it stopped at, so a
// broken document costs what a sound one of its size does.
//
// A handler takes what is read as it is read:
//   null(), boolean(bool), number_integer(std::int64_t),
//   number_unsigned(std::uint64_t), number_float(double),
//   string(std::size_t length, Decode decode), key(std::size_t length, Decode decode),
//   start_object(), end_object(), start_array(), end_array().
// `decode(text)` fills a std::string of `length` bytes, made by the handler
// before it calls; a handler that needs only the length never calls it.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/json_file.hpp"

namespace corvan::utils::json_reader {

inline constexpr std::size_t kMaxDepth = kMaxJsonDepth;
// The most of a token an error quotes.
inline constexpr std::size_t kMostQuoted = 40;

[[noreturn]] inline void too_deep(const std::filesystem::path& name) {
  throw std::runtime_error(name.string() + " is nested deeper than " + std::to_string(kMaxDepth) + " levels");
}

// The value of a number past the range of a double, which from_chars
// refuses: at least 1.8e308 or under 2.5e-324 in magnitude, so the place of
// its first significant digit tells which, as the library (strtod) gives it:
// infinite, or zero of its sign. No copy of the token is made, however long.
inline double past_range(const char* from, const char* to) {
  const bool negative = *from == '-';
  if (negative) ++from;
  // The power of ten of the first significant digit, give or take one.
  std::int64_t magnitude = 0;
  const char* at = from;
  while (at < to && *at == '0') ++at;
  const char* integral = at;
  while (at < to && *at >= '0' && *at <= '9') ++at;
  magnitude = at - integral;
  if (magnitude == 0 && at < to && *at == '.') {
    ++at;
    while (at < to && *at == '0') {
      ++at;
      --magnitude;
    }
  }
  while (at < to && *at != 'e' && *at != 'E') ++at;
  if (at < to) {
    ++at;
    const bool down = *at == '-';
    if (*at == '+' || *at == '-') ++at;
    std::int64_t exponent = 0;
    for (; at < to; ++at) exponent = std::min<std::int64_t>(exponent * 10 + (*at - '0'), std::int64_t{1} << 40);
    magnitude += down ? -exponent : exponent;
  }
  const double value = magnitude > 0 ? HUGE_VAL : 0.0;
  return negative ? -value : value;
}

template <class Handler>
class Reader {
 public:
  Reader(std::string_view text, Handler& handler, const std::filesystem::path& name)
      : begin_(text.data()), end_(text.data() + text.size()), at_(begin_), handler_(handler), name_(name) {}

  // Reads the first value; with `whole`, only blanks may follow it (a NUL
  // byte ends the text, as it does for the library).
  void read(bool whole) {
    skip_bom();
    std::array<bool, kMaxDepth> in_array{};  // per level open: an array, or an object
    std::size_t depth = 0;
    Token token = scan();
    for (;;) {
      // A value is expected: `token` is its first.
      bool value_done = true;
      switch (token) {
        case Token::begin_object:
          if (depth == kMaxDepth) too_deep(name_);
          handler_.start_object();
          if ((token = scan()) == Token::end_object) {
            handler_.end_object();
            break;
          }
          if (token != Token::value_string) fail(token, Token::value_string, "object key");
          key();
          if ((token = scan()) != Token::name_separator) fail(token, Token::name_separator, "object separator");
          in_array[depth++] = false;
          token = scan();
          value_done = false;
          break;
        case Token::begin_array:
          if (depth == kMaxDepth) too_deep(name_);
          handler_.start_array();
          if ((token = scan()) == Token::end_array) {
            handler_.end_array();
            break;
          }
          in_array[depth++] = true;
          value_done = false;
          break;
        case Token::literal_true:
          handler_.boolean(true);
          break;
        case Token::literal_false:
          handler_.boolean(false);
          break;
        case Token::literal_null:
          handler_.null();
          break;
        case Token::value_string:
          string();
          break;
        case Token::value_unsigned:
          handler_.number_unsigned(unsigned_);
          break;
        case Token::value_integer:
          handler_.number_integer(integer_);
          break;
        case Token::value_float:
          // Refused only where a value may stand, as the library refuses it.
          if (!std::isfinite(float_)) {
            throw nlohmann::json::out_of_range::create(406, "number overflow parsing '" + quoted_token() + "'",
                                                       nullptr);
          }
          handler_.number_float(float_);
          break;
        case Token::parse_error:
          fail(token, Token::uninitialized, "value");
        default:
          fail(token, Token::literal_or_value, "value");
      }
      if (!value_done) continue;
      // A value was read: what follows it closes levels or begins the next.
      for (;;) {
        if (depth == 0) {
          if (whole && (token = scan()) != Token::end_of_input) fail(token, Token::end_of_input, "value");
          return;
        }
        token = scan();
        if (in_array[depth - 1]) {
          if (token == Token::value_separator) {
            token = scan();
            break;
          }
          if (token != Token::end_array) fail(token, Token::end_array, "array");
          handler_.end_array();
          --depth;
          continue;
        }
        if (token == Token::value_separator) {
          if ((token = scan()) != Token::value_string) fail(token, Token::value_string, "object key");
          key();
          if ((token = scan()) != Token::name_separator) fail(token, Token::name_separator, "object separator");
          token = scan();
          break;
        }
        if (token != Token::end_object) fail(token, Token::end_object, "object");
        handler_.end_object();
        --depth;
      }
    }
  }

 private:
  enum class Token {
    uninitialized,
    literal_true,
    literal_false,
    literal_null,
    value_string,
    value_unsigned,
    value_integer,
    value_float,
    begin_array,
    begin_object,
    end_array,
    end_object,
    name_separator,
    value_separator,
    parse_error,
    end_of_input,
    literal_or_value
  };

  static const char* token_name(Token token) {
    switch (token) {
      case Token::literal_true:
        return "true literal";
      case Token::literal_false:
        return "false literal";
      case Token::literal_null:
        return "null literal";
      case Token::value_string:
        return "string literal";
      case Token::value_unsigned:
      case Token::value_integer:
      case Token::value_float:
        return "number literal";
      case Token::begin_array:
        return "'['";
      case Token::begin_object:
        return "'{'";
      case Token::end_array:
        return "']'";
      case Token::end_object:
        return "'}'";
      case Token::name_separator:
        return "':'";
      case Token::value_separator:
        return "','";
      case Token::parse_error:
        return "<parse error>";
      case Token::end_of_input:
        return "end of input";
      case Token::literal_or_value:
        return "'[', '{', or a literal";
      default:
        return "<uninitialized>";
    }
  }

  // ------------------------------------------------------------ characters

  // The byte at `at_`, -1 past the end; reading past the end counts one
  // character, as the library's does.
  int peek() const { return at_ < end_ ? static_cast<unsigned char>(*at_) : -1; }
  int get() {
    const int c = peek();
    if (at_ < end_) {
      ++at_;
    } else {
      past_end_ = true;
    }
    return c;
  }

  void skip_bom() {
    if (peek() != 0xEF) return;
    token_start_ = at_;
    get();
    if (get() != 0xBB || get() != 0xBF) lexer_failed("invalid BOM; must be 0xEF 0xBB 0xBF if given");
  }

  // ------------------------------------------------------------ tokens

  Token scan() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
    token_start_ = at_;
    const int c = get();
    switch (c) {
      case '[':
        return Token::begin_array;
      case ']':
        return Token::end_array;
      case '{':
        return Token::begin_object;
      case '}':
        return Token::end_object;
      case ':':
        return Token::name_separator;
      case ',':
        return Token::value_separator;
      case 't':
        return literal("true", Token::literal_true);
      case 'f':
        return literal("false", Token::literal_false);
      case 'n':
        return literal("null", Token::literal_null);
      case '"':
        return scan_string();
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        return scan_number(c);
      case 0:
      case -1:
        return Token::end_of_input;
      default:
        return lexer_error("invalid literal");
    }
  }

  Token literal(std::string_view text, Token token) {
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (get() != static_cast<unsigned char>(text[i])) return lexer_error("invalid literal");
    }
    return token;
  }

  Token lexer_error(const char* message) {
    error_ = message;
    return Token::parse_error;
  }

  // ------------------------------------------------------------ strings

  static int hex(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // The four hex digits after "\u"; -1 when they are not.
  int code_unit() {
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex(get());
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    return unit;
  }

  static std::size_t utf8_length(std::uint32_t code_point) {
    return code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
  }

  // Whether the next byte lies in [low, high].
  bool next_in(int low, int high) {
    const int c = get();
    return c >= low && c <= high;
  }

  // Checks the string that begins after the quote just read, as the library
  // would read it, and notes where it lies and its decoded length. Nothing is
  // decoded or copied here.
  Token scan_string() {
    std::size_t length = 0;
    escaped_ = false;
    for (;;) {
      // The plain run, most of any string, at one comparison a byte.
      const char* run = at_;
      while (at_ < end_) {
        const auto byte = static_cast<unsigned char>(*at_);
        if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) break;
        ++at_;
      }
      length += static_cast<std::size_t>(at_ - run);
      const int c = get();
      if (c == '"') {
        string_end_ = at_ - 1;
        string_length_ = length;
        return Token::value_string;
      }
      if (c == -1) return lexer_error("invalid string: missing closing quote");
      if (c == '\\') {
        escaped_ = true;
        switch (get()) {
          case '"':
          case '\\':
          case '/':
          case 'b':
          case 'f':
          case 'n':
          case 'r':
          case 't':
            ++length;
            break;
          case 'u': {
            const int unit = code_unit();
            if (unit < 0) return lexer_error("invalid string: '\\u' must be followed by 4 hex digits");
            std::uint32_t code_point = static_cast<std::uint32_t>(unit);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
              if (get() != '\\' || get() != 'u') {
                return lexer_error("invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF");
              }
              const int low = code_unit();
              if (low < 0) return lexer_error("invalid string: '\\u' must be followed by 4 hex digits");
              if (low < 0xDC00 || low > 0xDFFF) {
                return lexer_error("invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF");
              }
              code_point = 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                           (static_cast<std::uint32_t>(low) - 0xDC00);
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
              return lexer_error("invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF");
            }
            length += utf8_length(code_point);
            break;
          }
          default:
            return lexer_error("invalid string: forbidden character after backslash");
        }
        continue;
      }
      if (c < 0x20) return control_character(c);
      // A character of several bytes, as RFC 3629 allows them.
      bool well_formed = false;
      std::size_t bytes = 2;
      if (c >= 0xC2 && c <= 0xDF) {
        well_formed = next_in(0x80, 0xBF);
      } else if (c == 0xE0) {
        well_formed = next_in(0xA0, 0xBF) && next_in(0x80, 0xBF);
        bytes = 3;
      } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        well_formed = next_in(0x80, 0xBF) && next_in(0x80, 0xBF);
        bytes = 3;
      } else if (c == 0xED) {
        well_formed = next_in(0x80, 0x9F) && next_in(0x80, 0xBF);
        bytes = 3;
      } else if (c == 0xF0) {
        well_formed = next_in(0x90, 0xBF) && next_in(0x80, 0xBF) && next_in(0x80, 0xBF);
        bytes = 4;
      } else if (c >= 0xF1 && c <= 0xF3) {
        well_formed = next_in(0x80, 0xBF) && next_in(0x80, 0xBF) && next_in(0x80, 0xBF);
        bytes = 4;
      } else if (c == 0xF4) {
        well_formed = next_in(0x80, 0x8F) && next_in(0x80, 0xBF) && next_in(0x80, 0xBF);
        bytes = 4;
      }
      if (!well_formed) return lexer_error("invalid string: ill-formed UTF-8 byte");
      length += bytes;
    }
  }

  Token control_character(int c) {
    static constexpr const char* kNames[32] = {
        "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT", "LF",  "VT",  "FF", "CR", "SO", "SI",
        "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"};
    static constexpr char kShort[32] = {0, 0, 0, 0, 0, 0, 0, 0, 'b', 't', 'n', 0, 'f', 'r', 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0,   0,   0,   0, 0,   0,   0, 0};
    char code[8];
    std::snprintf(code, sizeof code, "%.4X", static_cast<unsigned>(c));
    control_message_ = std::string("invalid string: control character U+") + code + " (" + kNames[c] +
                       ") must be escaped to \\u" + code;
    if (kShort[c] != 0) control_message_ += std::string(" or \\") + kShort[c];
    return lexer_error(control_message_.c_str());
  }

  // Writes the string last scanned into `out`, which holds its length.
  void decode(std::string& out) const {
    const char* from = token_start_ + 1;
    if (!escaped_) {
      if (string_length_ != 0) std::memcpy(out.data(), from, string_length_);
      return;
    }
    char* to = out.data();
    while (from < string_end_) {
      if (*from != '\\') {
        *to++ = *from++;
        continue;
      }
      ++from;
      const char e = *from++;
      switch (e) {
        case 'b':
          *to++ = '\b';
          break;
        case 'f':
          *to++ = '\f';
          break;
        case 'n':
          *to++ = '\n';
          break;
        case 'r':
          *to++ = '\r';
          break;
        case 't':
          *to++ = '\t';
          break;
        case 'u': {
          std::uint32_t code_point = unit_at(from);
          from += 4;
          if (code_point >= 0xD800 && code_point <= 0xDBFF) {
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (unit_at(from + 2) - 0xDC00);
            from += 6;
          }
          to = put_utf8(to, code_point);
          break;
        }
        default:  // '"', '\\', '/'
          *to++ = e;
          break;
      }
    }
  }

  static std::uint32_t unit_at(const char* at) {
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) unit = unit * 16 + static_cast<std::uint32_t>(hex(static_cast<unsigned char>(at[i])));
    return unit;
  }

  static char* put_utf8(char* to, std::uint32_t code_point) {
    const auto put = [&](std::uint32_t byte) { *to++ = static_cast<char>(byte); };
    if (code_point < 0x80) {
      put(code_point);
    } else if (code_point < 0x800) {
      put(0xC0 | (code_point >> 6));
      put(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
      put(0xE0 | (code_point >> 12));
      put(0x80 | ((code_point >> 6) & 0x3F));
      put(0x80 | (code_point & 0x3F));
    } else {
      put(0xF0 | (code_point >> 18));
      put(0x80 | ((code_point >> 12) & 0x3F));
      put(0x80 | ((code_point >> 6) & 0x3F));
      put(0x80 | (code_point & 0x3F));
    }
    return to;
  }

  void string() {
    handler_.string(string_length_, [this](std::string& out) { decode(out); });
  }
  void key() {
    handler_.key(string_length_, [this](std::string& out) { decode(out); });
  }

  // ------------------------------------------------------------ numbers

  static bool digit(int c) { return c >= '0' && c <= '9'; }

  // Reads the number whose first character `first` was just read, and
  // converts it where it lies.
  Token scan_number(int first) {
    bool integral = true;
    if (first == '-' && !digit(get())) return lexer_error("invalid number; expected digit after '-'");
    const bool zero = at_[-1] == '0';
    if (!zero) {
      while (digit(peek())) ++at_;
    }
    if (peek() == '.') {
      integral = false;
      get();
      if (!digit(get())) return lexer_error("invalid number; expected digit after '.'");
      while (digit(peek())) ++at_;
    }
    if (peek() == 'e' || peek() == 'E') {
      integral = false;
      get();
      const int sign = get();
      if (sign == '+' || sign == '-') {
        if (!digit(get())) return lexer_error("invalid number; expected digit after exponent sign");
      } else if (!digit(sign)) {
        return lexer_error("invalid number; expected '+', '-', or digit after exponent");
      }
      while (digit(peek())) ++at_;
    }
    const char* const from = token_start_;
    if (integral) {
      if (first == '-') {
        if (std::from_chars(from, at_, integer_).ec == std::errc()) return Token::value_integer;
      } else if (std::from_chars(from, at_, unsigned_).ec == std::errc()) {
        return Token::value_unsigned;
      }
    }
    // A float, or an integer past 64 bits.
    if (std::from_chars(from, at_, float_).ec != std::errc()) float_ = past_range(from, at_);
    return Token::value_float;
  }

  // ------------------------------------------------------------ errors

  // The token read so far, from its start to where reading stopped, its
  // control characters written as the library writes them, and only its
  // first bytes when it is long.
  std::string quoted_token() const {
    const std::size_t length = static_cast<std::size_t>(at_ - token_start_);
    std::size_t shown = std::min(length, kMostQuoted);
    // Cut at a character boundary.
    if (shown < length) {
      while (shown > 0 && (static_cast<unsigned char>(token_start_[shown]) & 0xC0) == 0x80) --shown;
    }
    std::string quoted;
    for (std::size_t i = 0; i < shown; ++i) {
      const auto c = static_cast<unsigned char>(token_start_[i]);
      if (c <= 0x1F) {
        char escaped[9];
        std::snprintf(escaped, sizeof escaped, "<U+%.4X>", c);
        quoted += escaped;
      } else {
        quoted += static_cast<char>(c);
      }
    }
    if (shown < length) quoted += "...";
    return quoted;
  }

  // Where reading stopped, as the library counts it: one character more
  // for reading past the end, lines counted by line feeds.
  nlohmann::detail::position_t position() const {
    const std::size_t read = static_cast<std::size_t>(at_ - begin_);
    nlohmann::detail::position_t where;
    where.chars_read_total = read + (past_end_ ? 1 : 0);
    const char* line = begin_;
    for (const char* at = begin_;
         (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(at_ - at))));) {
      ++where.lines_read;
      line = ++at;
    }
    where.chars_read_current_line = static_cast<std::size_t>(at_ - line) + (past_end_ ? 1 : 0);
    return where;
  }

  [[noreturn]] void lexer_failed(const char* message) {
    error_ = message;
    fail(Token::parse_error, Token::uninitialized, "value");
  }

  // The library's syntax error for `token` where `expected` was.
  [[noreturn]] void fail(Token token, Token expected, const char* context) {
    std::string message = std::string("syntax error while parsing ") + context + " - ";
    if (token == Token::parse_error) {
      message += std::string(error_) + "; last read: '" + quoted_token() + "'";
    } else {
      message += std::string("unexpected ") + token_name(token);
    }
    if (expected != Token::uninitialized) message += std::string("; expected ") + token_name(expected);
    throw nlohmann::json::parse_error::create(101, position(), message, nullptr);
  }

  const char* const begin_;
  const char* const end_;
  const char* at_;
  bool past_end_ = false;
  Handler& handler_;
  const std::filesystem::path& name_;

  const char* token_start_ = nullptr;
  const char* error_ = "";
  std::string control_message_;
  // The string last scanned: where its closing quote lies, its decoded
  // length, and whether it holds an escape.
  const char* string_end_ = nullptr;
  std::size_t string_length_ = 0;
  bool escaped_ = false;
  // The number last scanned.
  std::int64_t integer_ = 0;
  std::uint64_t unsigned_ = 0;
  double float_ = 0;
};

}  // namespace corvan::utils::json_reader
