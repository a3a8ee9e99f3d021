#include "cli/number_text.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ratiolab::cli {

namespace {

constexpr int kSignificant = 6;  // the stream's default precision

using u64 = std::uint64_t;
__extension__ using u128 = unsigned __int128;  // exact products of a mantissa and 5^k

// "00" to "99".
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void write_pair(char* out, std::uint32_t pair) { std::memcpy(out, kDigitPairs + 2 * pair, 2); }

// Exactly four digits of n < 10^4, leading zeros included.
void write_four(char* out, std::uint32_t n) {
  write_pair(out, n / 100);
  write_pair(out + 2, n % 100);
}

// Exactly eight digits of n < 10^8, leading zeros included.
void write_eight(char* out, std::uint32_t n) {
  write_four(out, n / 10000);
  write_four(out + 4, n % 10000);
}

char* write_exponent(char* out, int exponent) {
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
  std::memcpy(out, kDigitPairs + 2 * (magnitude % 100), 2);  // at least two digits
  return out + 2;
}

// Digits are copied in blocks of kDigitsCopy characters (one fixed-size copy,
// no call) and the end set after; digit buffers hold kDigitsRoom so that a
// block may start at any digit.
constexpr std::size_t kDigitsCopy = 24;
constexpr std::size_t kDigitsRoom = 48;

// digits[0..count) (no trailing zeros) with the decimal exponent of the first,
// in fixed notation: "123000", "12.3", "0.00123". The fixed notation is only
// chosen below 10^17 and above 10^-5 (shortest) or 10^-11 (never reached), so
// the copies stay within kNumberTextRoom.
char* write_fixed(char* out, const char* digits, int count, int exponent) {
  if (exponent >= 0) {
    const int integer_digits = exponent + 1;
    std::memcpy(out, digits, kDigitsCopy);
    if (count <= integer_digits) {
      out += count;
      for (int i = count; i < integer_digits; ++i) *out++ = '0';
      return out;
    }
    out += integer_digits;
    *out = '.';
    std::memcpy(out + 1, digits + integer_digits, kDigitsCopy);
    return out + 1 + (count - integer_digits);
  }
  *out++ = '0';
  *out++ = '.';
  for (int i = -1; i > exponent; --i) *out++ = '0';
  std::memcpy(out, digits, kDigitsCopy);
  return out + count;
}

// The same in scientific notation: "1.23e+05".
char* write_scientific(char* out, const char* digits, int count, int exponent) {
  *out++ = digits[0];
  if (count > 1) {
    *out++ = '.';
    std::memcpy(out, digits + 1, kDigitsCopy);
    out += count - 1;
  }
  return write_exponent(out, exponent);
}

char* write_text(char* out, const char* text) {
  const std::size_t size = std::strlen(text);
  std::memcpy(out, text, size);
  return out + size;
}

// The powers of ten that are exact doubles.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kLargestExactPower = 22;

// floor(e * log10(2)) for the binary exponents of doubles.
int decimal_exponent_estimate(int binary_exponent) { return (binary_exponent * 78913) >> 18; }

// The six digits of a positive normal double by one scaling: value * 10^k (or
// value / 10^-k) with an exact power of ten is rounded once, so it lies within
// 1.2e-9 of the exact product below 1e7; unless its fraction is that close to
// a half, rounding it gives the same digits as rounding the exact value.
// Writes the digits and the decimal exponent of the first one, or returns
// false when this way cannot decide.
bool six_digits_by_scaling(double value, char* digits, int& exponent) {
  const auto bits = std::bit_cast<u64>(value);
  int decimal_exponent = decimal_exponent_estimate(static_cast<int>(bits >> 52) - 1023);
  int k = kSignificant - 1 - decimal_exponent;
  if (k < -kLargestExactPower || k > kLargestExactPower) return false;
  double scaled = k >= 0 ? value * kExactPowers[k] : value / kExactPowers[-k];
  while (scaled >= 1e6) {  // the estimate was below
    ++decimal_exponent;
    --k;
    if (k < -kLargestExactPower) return false;
    scaled = k >= 0 ? value * kExactPowers[k] : value / kExactPowers[-k];
  }
  if (scaled < 99999) return false;  // never for a correct estimate
  constexpr double kNearHalf = 1e-8;
  auto whole = static_cast<std::uint32_t>(scaled);
  const double fraction = scaled - static_cast<double>(whole);
  if (fraction > 0.5 - kNearHalf && fraction < 0.5 + kNearHalf) return false;
  if (fraction > 0.5) ++whole;
  if (whole >= 1'000'000) {  // 999999.5 and above round to the next power
    whole /= 10;
    ++decimal_exponent;
  }
  write_pair(digits, whole / 10000);
  write_four(digits + 2, whole % 10000);
  exponent = decimal_exponent;
  return true;
}

// Exact rounding of the binary value to six digits, the slow way.
char* write_general_exact(char* out, double value) {
  return std::to_chars(out, out + kNumberTextMax, value, std::chars_format::general, kSignificant)
      .ptr;
}

// The shortest digits by exact integer arithmetic, for normal doubles from
// 1e-11 to 2^53 that are not powers of two (their rounding interval is
// lopsided). With v = m 2^e and S = v 10^k the value scaled to seventeen
// integer digits, S = m 5^k / 2^s exactly (s = -(k + e)), and the doubles
// that read back as v are those within half an ulp, H = 5^k / 2^(s+1) in the
// same units. The shortest text keeps the most trailing zero digits j such
// that a multiple of 10^j lies in [S - H, S + H] (open unless m is even, as
// reading rounds ties to even), and takes the multiple nearest to S, as the
// shortest conversion of the standard library does. Returns false when it
// cannot decide; the caller then asks the library.
constexpr u64 kPowersOfFive[] = {1ULL,
                                 5ULL,
                                 25ULL,
                                 125ULL,
                                 625ULL,
                                 3125ULL,
                                 15625ULL,
                                 78125ULL,
                                 390625ULL,
                                 1953125ULL,
                                 9765625ULL,
                                 48828125ULL,
                                 244140625ULL,
                                 1220703125ULL,
                                 6103515625ULL,
                                 30517578125ULL,
                                 152587890625ULL,
                                 762939453125ULL,
                                 3814697265625ULL,
                                 19073486328125ULL,
                                 95367431640625ULL,
                                 476837158203125ULL,
                                 2384185791015625ULL,
                                 11920928955078125ULL,
                                 59604644775390625ULL,
                                 298023223876953125ULL,
                                 1490116119384765625ULL,
                                 7450580596923828125ULL};
constexpr int kLargestPowerOfFive = 27;
constexpr u64 kPowersOfTen[] = {1ULL,
                                10ULL,
                                100ULL,
                                1000ULL,
                                10000ULL,
                                100000ULL,
                                1000000ULL,
                                10000000ULL,
                                100000000ULL,
                                1000000000ULL,
                                10000000000ULL,
                                100000000000ULL,
                                1000000000000ULL,
                                10000000000000ULL,
                                100000000000000ULL,
                                1000000000000000ULL,
                                10000000000000000ULL,
                                100000000000000000ULL,
                                1000000000000000000ULL};
constexpr int kScaledDigits = 17;

bool shortest_digits(double value, char* digits, int& count, int& exponent) {
  const auto bits = std::bit_cast<u64>(value);
  const int biased = static_cast<int>(bits >> 52);
  const u64 fraction = bits & ((u64{1} << 52) - 1);
  if (biased == 0 || fraction == 0) return false;  // subnormal or a power of two
  const u64 m = fraction | (u64{1} << 52);
  const int e = biased - 1075;
  int decimal_exponent = decimal_exponent_estimate(biased - 1023);
  int k = kScaledDigits - 1 - decimal_exponent;
  u128 n = 0;
  int s = 0;
  u64 scaled = 0;
  for (;;) {
    if (k < 0 || k > kLargestPowerOfFive) return false;
    s = -(k + e);
    if (s < 0 || s > 64) return false;
    n = static_cast<u128>(m) * kPowersOfFive[k];
    scaled = static_cast<u64>(n >> s);
    if (scaled < kPowersOfTen[kScaledDigits]) break;
    ++decimal_exponent;  // the estimate was one below
    --k;
  }
  const u128 half_ulp = kPowersOfFive[k];  // H in units of 2^-(s+1)
  const u128 twice = n << 1;
  const int t = s + 1;
  const bool closed = (m & 1) == 0;
  const u128 lower = twice - half_ulp;
  const u128 upper = twice + half_ulp;
  const u128 mask = (u128{1} << t) - 1;
  u64 low = static_cast<u64>(lower >> t);
  if ((lower & mask) != 0 || !closed) ++low;  // the least integer in the interval
  const u64 high = static_cast<u64>(((upper & mask) == 0 && !closed ? upper - 1 : upper) >> t);
  if (low > high) return false;
  int j = 0;
  while (j + 1 <= kScaledDigits && (high / kPowersOfTen[j + 1]) * kPowersOfTen[j + 1] >= low) ++j;
  // The multiple of 10^j nearest to S.
  const u64 p = kPowersOfTen[j];
  u64 d = scaled / p;
  const u128 remainder = (static_cast<u128>(scaled % p) << s) | (n & ((u128{1} << s) - 1));
  const u128 twice_remainder = remainder << 1;
  const u128 step = static_cast<u128>(p) << s;
  if (twice_remainder == step) return false;  // a tie
  if (twice_remainder > step) ++d;
  const u64 chosen = d * p;
  if (chosen < low || chosen > high) return false;
  // d < 10^18: eighteen digits with leading zeros, then those that count.
  char text[kDigitsRoom] = {};
  write_pair(text, static_cast<std::uint32_t>(d / 10'000'000'000'000'000ULL));
  write_eight(text + 2, static_cast<std::uint32_t>(d / 100'000'000 % 100'000'000));
  write_eight(text + 10, static_cast<std::uint32_t>(d % 100'000'000));
  int length = kScaledDigits + 1;
  while (length > 1 && d < kPowersOfTen[length - 1]) --length;
  const char* const start = text + (kScaledDigits + 1 - length);
  // d has kScaledDigits - j digits, one more when rounding carried.
  exponent = decimal_exponent + (length - (kScaledDigits - j));
  std::memcpy(digits, start, kDigitsCopy);
  while (length > 1 && digits[length - 1] == '0') --length;
  count = length;
  return true;
}

}  // namespace

// The shortest decimal that reads back as a normal double lies within half an
// ulp of it, far closer than half a unit of the sixth digit; so its first six
// digits, rounded on the seventh and what follows, are the correctly rounded
// six digits. The one exception is a shortest text that ends exactly on a 5
// in the seventh place: the binary value may lie on either side of that tie,
// and only the exact conversion can tell.
char* write_general(char* out, double value) {
  if (std::isnan(value)) return write_text(out, std::signbit(value) ? "-nan" : "nan");
  if (std::isinf(value)) return write_text(out, value < 0 ? "-inf" : "inf");
  if (std::signbit(value)) *out++ = '-';
  const double magnitude = std::abs(value);
  char digits[kDigitsRoom] = {};
  int count = kSignificant;
  int exponent = 0;
  if (magnitude >= std::numeric_limits<double>::min()) {
    if (!six_digits_by_scaling(magnitude, digits, exponent)) {
      char buffer[kNumberTextMax];
      const char* const end =
          std::to_chars(buffer, buffer + kNumberTextMax, magnitude, std::chars_format::scientific)
              .ptr;
      // buffer: d[.ddd]e(+|-)dd[d]
      const char* p = buffer;
      count = 0;
      for (; *p != 'e'; ++p) {
        if (*p != '.') digits[count++] = *p;
      }
      ++p;  // 'e'
      const bool exponent_negative = *p == '-';
      for (++p; p < end; ++p) exponent = exponent * 10 + (*p - '0');
      if (exponent_negative) exponent = -exponent;
      if (count > kSignificant) {
        if (count == kSignificant + 1 && digits[kSignificant] == '5') {
          return write_general_exact(out, magnitude);
        }
        const bool round_up = digits[kSignificant] >= '5';
        count = kSignificant;
        if (round_up) {
          int i = count - 1;
          while (i >= 0 && digits[i] == '9') digits[i--] = '0';
          if (i >= 0) {
            ++digits[i];
          } else {
            digits[0] = '1';  // 999999.5 -> 1e+06
            ++exponent;
          }
        }
      }
    }
  } else if (magnitude != 0) {
    // A subnormal has too few bits for the argument above: its shortest
    // text may be far from its six-digit rounding (5e-324 is 4.94066e-324).
    return write_general_exact(out, magnitude);
  } else {
    *out++ = '0';
    return out;
  }
  while (count > 1 && digits[count - 1] == '0') --count;
  if (exponent < -4 || exponent >= kSignificant) {
    return write_scientific(out, digits, count, exponent);
  }
  return write_fixed(out, digits, count, exponent);
}

void append_general(std::string& out, double value) {
  char text[kNumberTextRoom];
  out.append(text, write_general(text, value));
}

std::string general_text(double value) {
  std::string text;
  append_general(text, value);
  return text;
}

// Fixed or scientific notation, whichever is shorter, fixed on a tie.
char* write_shortest(char* out, double value) {
  if (std::isnan(value)) return write_text(out, "nan");
  char digits[kDigitsRoom] = {};
  int count = 0;
  int exponent = 0;
  if (!std::isfinite(value) || value == 0 ||
      !shortest_digits(std::abs(value), digits, count, exponent)) {
    return std::to_chars(out, out + kNumberTextMax, value).ptr;
  }
  if (value < 0) *out++ = '-';
  const int scientific_length =
      count + (count > 1 ? 1 : 0) + 2 + (exponent >= 100 || exponent <= -100 ? 3 : 2);
  const int fixed_length = exponent >= 0 ? (count <= exponent + 1 ? exponent + 1 : count + 1)
                                         : count + 1 - exponent;
  if (fixed_length <= scientific_length) return write_fixed(out, digits, count, exponent);
  return write_scientific(out, digits, count, exponent);
}

void append_shortest(std::string& out, double value) {
  char text[kNumberTextRoom];
  out.append(text, write_shortest(text, value));
}

}  // namespace ratiolab::cli
