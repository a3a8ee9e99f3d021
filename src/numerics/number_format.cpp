#include "numerics/number_format.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ratiolab {

namespace {

constexpr int kSignificant = 6;  // the stream's default precision

using u64 = std::uint64_t;
__extension__ using u128 = unsigned __int128;  // products with the 128-bit powers of ten

// "00" to "99".
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// "000" to "999", the first digit in the lowest byte.
constexpr auto kDigitTriples = [] {
  std::array<std::uint32_t, 1000> triples{};
  for (std::uint32_t i = 0; i < 1000; ++i) {
    triples[i] = ('0' + i / 100) | (('0' + i / 10 % 10) << 8) | (('0' + i % 10) << 16);
  }
  return triples;
}();

static_assert(std::endian::native == std::endian::little,
              "the digit bytes below are laid out for a little-endian machine");

constexpr u64 kZeroBytes = 0x3030303030303030ULL;  // '0' in every byte

char* write_exponent(char* out, int exponent) {
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
  std::memcpy(out, kDigitPairs + 2 * (magnitude % 100), 2);  // at least two digits
  return out + 2;
}

// The sixteen digits of high and low (each below 10^8) at out; returns how
// many of them at the end are zeros.
#if defined(__SSE2__)
// Four groups of four digits, each spread over four 16-bit lanes as the
// prefixes a, ab, abc, abcd (exact quotients by 1000, 100, 10, 1 from two
// high multiplications), less ten times the prefix before: one digit a lane.
int write_sixteen_digits(char* out, std::uint32_t high, std::uint32_t low) {
  const __m128i numbers = _mm_set_epi64x(low, high);
  const __m128i quotients =
      _mm_srli_epi64(_mm_mul_epu32(numbers, _mm_set1_epi32(static_cast<int>(0xd1b71759u))), 45);
  const __m128i remainders =
      _mm_sub_epi32(numbers, _mm_mul_epu32(quotients, _mm_set1_epi32(10000)));
  const __m128i groups = _mm_or_si128(quotients, _mm_slli_epi64(remainders, 32));
  const __m128i packed = _mm_packs_epi32(groups, groups);
  const __m128i times_four = _mm_slli_epi16(_mm_unpacklo_epi16(packed, packed), 2);
  const __m128i dividers = _mm_setr_epi16(8389, 5243, 13108, -32768, 8389, 5243, 13108, -32768);
  const __m128i shifts =
      _mm_setr_epi16(1 << 7, 1 << 11, 1 << 13, -32768, 1 << 7, 1 << 11, 1 << 13, -32768);
  const auto digits_of = [&](__m128i spread) {
    const __m128i prefixes = _mm_mulhi_epu16(_mm_mulhi_epu16(spread, dividers), shifts);
    const __m128i tens = _mm_mullo_epi16(prefixes, _mm_set1_epi16(10));
    return _mm_sub_epi16(prefixes, _mm_slli_epi64(tens, 16));
  };
  const __m128i digits = _mm_packus_epi16(digits_of(_mm_unpacklo_epi32(times_four, times_four)),
                                          digits_of(_mm_unpackhi_epi32(times_four, times_four)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi8(digits, _mm_set1_epi8('0')));
  const auto nonzero = static_cast<std::uint32_t>(
      ~_mm_movemask_epi8(_mm_cmpeq_epi8(digits, _mm_setzero_si128())) & 0xFFFF);
  return __builtin_clz((nonzero << 16) | 0x8000);
}
#else
// The eight digits of n < 10^8 as the values 0..9 of eight bytes, the first
// digit in the lowest byte: both halves, then their pairs, then the pairs'
// digits are split side by side in one integer (each quotient by a
// multiplication exact for its range).
u64 eight_digit_bytes(std::uint32_t n) {
  const u64 halves = (n / 10000) | (u64{n % 10000} << 32);
  const u64 hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007FULL;
  const u64 pairs = hundreds | ((halves - hundreds * 100) << 16);
  const u64 tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;
  return tens | ((pairs - tens * 10) << 8);
}

int write_sixteen_digits(char* out, std::uint32_t high, std::uint32_t low) {
  const u64 high_bytes = eight_digit_bytes(high);
  const u64 low_bytes = eight_digit_bytes(low);
  const u64 high_text = high_bytes | kZeroBytes;
  const u64 low_text = low_bytes | kZeroBytes;
  std::memcpy(out, &high_text, 8);
  std::memcpy(out + 8, &low_text, 8);
  if (low_bytes != 0) return __builtin_clzll(low_bytes) / 8;
  if (high_bytes != 0) return 8 + __builtin_clzll(high_bytes) / 8;
  return 16;
}
#endif

// Digits are copied in blocks of kDigitsCopy characters (one fixed-size copy,
// no call) and the end set after; digit buffers hold kDigitsRoom so that a
// block may start at any digit.
constexpr std::size_t kDigitsCopy = 24;
constexpr std::size_t kDigitsRoom = 48;

// digits[0..count) (no trailing zeros) with the decimal exponent of the first,
// in fixed notation: "123000", "12.3", "0.00123". The fixed notation is only
// written below 10^16 and from 10^-4 on, so the copies stay within
// kNumberTextRoom.
[[gnu::always_inline]] inline char* write_fixed(char* out, const char* digits, int count,
                                                int exponent) {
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
constexpr int decimal_exponent_estimate(int binary_exponent) {
  return (binary_exponent * 78913) >> 18;
}

// Powers of ten as doubles, 10^-17 to 10^28: exact from 10^0 to 10^22, the
// nearest double elsewhere (used only as decade thresholds there).
constexpr int kLeastPower = -17;
constexpr double kPowersOfTenAsDoubles[] = {
    1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6,
    1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,  1e4,  1e5,  1e6,
    1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15, 1e16, 1e17, 1e18,
    1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27, 1e28};
constexpr int kGreatestPower = kLeastPower + std::ssize(kPowersOfTenAsDoubles) - 1;

// For each biased binary exponent, the decade d of its smallest doubles and
// 10^(d+1), where the next decade starts (0 where no power is at hand).
struct Decade {
  double next_power;
  int decade;
};
constexpr auto kDecades = [] {
  std::array<Decade, 2048> decades{};
  for (int biased = 0; biased < 2048; ++biased) {
    const int decade = decimal_exponent_estimate(biased - 1023);
    const bool at_hand = decade + 1 >= kLeastPower && decade + 1 <= kGreatestPower;
    decades[biased] = {at_hand ? kPowersOfTenAsDoubles[decade + 1 - kLeastPower] : 0.0, decade};
  }
  return decades;
}();

// The six digits of a positive double by one scaling. Its decade d is that
// of its binary exponent or the next (one comparison with 10^(d+1); a value
// within an ulp below that power may be put in the next decade, where it
// rounds to 100000 as it should). value * 10^(5-d), or value / 10^(d-5), with
// an exact power of ten is one correctly rounded operation, so the scaled
// double lies on the same side of every half-integer as the exact product
// (rounding is monotonic and half-integers below 2^52 are doubles); only a
// scaled value that is itself a half leaves the rounding open. Gives the
// digits as the characters of one word, the first in its lowest byte,
// followed by two '0' (their count without trailing zeros), and the decimal
// exponent of the first one; or returns false for zeros, subnormals,
// infinities, NaN, magnitudes the exact powers cannot scale, and halves.
[[gnu::always_inline]] inline bool six_digits_by_scaling(double value, u64& text, int& count,
                                                   int& exponent) {
  const Decade& decade = kDecades[std::bit_cast<u64>(value) >> 52];
  int decimal_exponent = decade.decade;
  // d + 1 and 5 - d must stay within the exact powers for both decades.
  if (static_cast<unsigned>(decimal_exponent - (kSignificant - 1 - kLargestExactPower)) >
      static_cast<unsigned>(2 * kLargestExactPower - 1)) {
    return false;
  }
  if (value >= decade.next_power) ++decimal_exponent;
  const int k = kSignificant - 1 - decimal_exponent;
  const double scaled = k >= 0 ? value * kExactPowers[k] : value / kExactPowers[-k];
  // Rounded to nearest by truncating scaled + 1/2: the sum is exact, or
  // rounded by less than an ulp of scaled, which can only land it on an
  // integer, not past one. A sum that is an integer (scaled a half, or so
  // rounded) is left open.
  const double shifted = scaled + 0.5;
  auto whole = static_cast<std::uint32_t>(shifted);
  if (static_cast<double>(whole) == shifted) return false;
  if (whole == 1'000'000) {  // 999999.5 and above, or 10^6 itself, round to the next power
    whole = 100'000;
    ++decimal_exponent;
  }
  // Two groups of three digits from the table, side by side in one word,
  // with two '0' after them; the digits that count end with the last byte
  // that is not '0' (the first digit is not 0).
  const std::uint32_t first_three = whole / 1000;
  const std::uint32_t last_three = whole - first_three * 1000;
  text = u64{kDigitTriples[first_three]} | (u64{kDigitTriples[last_three]} << 24) |
         (u64{0x3030} << 48);
  const u64 digits = text - kZeroBytes;  // 0..9 per byte, the zero digits 0
  count = (std::bit_width(digits) + 7) / 8;
  exponent = decimal_exponent;
  return true;
}

// Exact rounding of the binary value to six digits, the slow way.
char* write_general_exact(char* out, double value) {
  return std::to_chars(out, out + kNumberTextMax, value, std::chars_format::general, kSignificant)
      .ptr;
}

// 10^e for e from -292 to 324 as 128-bit numbers, scaled so that the highest
// bit is set and rounded up: floor(10^e / 2^r) + 1 with
// r = floor(log2(10^e)) - 127. Made by scripts/make_number_format_powers.py.
struct Power128 {
  u64 high;
  u64 low;
};
constexpr Power128 kPowersOfTen128[] = {
#include "number_format_powers.inc"
};
constexpr int kLeastPower128 = -292;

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
constexpr int kShortestDigits = 17;  // no shortest text of a double has more

// floor(q log10(2)), floor(q log10(2) - log10(4/3)) and floor(e log2(10)),
// exact for |q| < 1100 and |e| < 400.
constexpr int floor_log10_pow2(int q) { return (q * 315653) >> 20; }
constexpr int floor_log10_three_quarters_pow2(int q) { return (q * 315653 - 131237) >> 20; }
constexpr int floor_log2_pow10(int e) { return (e * 1741647) >> 19; }

// g * cp / 2^128 rounded to odd: its integer part with the lowest bit set
// when it has a fraction. g is 10^e with a relative error below 2^-127, which
// leaves the result exact in that sense for every cp below 2^60.
[[gnu::always_inline]] inline u64 round_to_odd(const Power128& g, u64 cp) {
  const u128 low = static_cast<u128>(g.low) * cp;
  const u128 high = static_cast<u128>(g.high) * cp + static_cast<u64>(low >> 64);
  return static_cast<u64>(high >> 64) | (static_cast<u64>(high) > 1 ? 1 : 0);
}

// The shortest decimal d 10^e that reads back as the positive normal double
// c 2^q, the nearest to it among those, ties to an even d. With the value
// and the ends of its rounding interval scaled by 10^-k (k from the binary
// exponent) and by 4, rounded to odd so that comparing them with multiples
// of 4 is exact: the interval holds at most one multiple of 10 of the scaled
// units; if it holds exactly one of sp and sp + 1 tens, that one has the
// fewest digits; otherwise one of s and s + 1 does, the nearest if both.
[[gnu::always_inline]] inline void shortest_decimal(u64 bits, u64& d, int& e) {
  const int biased = static_cast<int>(bits >> 52);
  const u64 fraction = bits & ((u64{1} << 52) - 1);
  const u64 c = fraction | (u64{1} << 52);
  const int q = biased - 1075;
  const bool lopsided = fraction == 0 && biased > 1;  // the next double below is closer
  const int k = lopsided ? floor_log10_three_quarters_pow2(q) : floor_log10_pow2(q);
  const int h = q + floor_log2_pow10(-k) + 1;  // 1 to 4
  const Power128& g = kPowersOfTen128[-k - kLeastPower128];
  const u64 cb = c << 2;
  const u64 open = c & 1;  // an odd c reads back only from inside its interval
  const u64 vb = round_to_odd(g, cb << h);
  const u64 vbl = round_to_odd(g, (cb - (lopsided ? 1 : 2)) << h);
  const u64 vbr = round_to_odd(g, (cb + 2) << h);
  const u64 lower = vbl + open;
  const u64 upper = vbr - open;
  const u64 s = vb >> 2;
  const u64 sp = s / 10;
  const bool sp_in = lower <= 40 * sp;
  const bool tp_in = 40 * sp + 40 <= upper;
  if (sp_in != tp_in) {
    d = sp + (tp_in ? 1 : 0);
    e = k + 1;
    return;
  }
  const bool s_in = lower <= 4 * s;
  const bool t_in = 4 * s + 4 <= upper;
  if (s_in != t_in) {
    d = s + (t_in ? 1 : 0);
  } else {
    const u64 middle = 4 * s + 2;
    d = s + ((vb > middle || (vb == middle && (s & 1) != 0)) ? 1 : 0);
  }
  e = k;
}

// The shortest digits of a positive normal double (subnormals are left to
// the library): digits[0..count) without trailing zeros and the decimal
// exponent of the first. d has 15 to 17 digits; it is brought to 17, whose
// first is one character and the other sixteen two words of eight.
[[gnu::always_inline]] inline void shortest_digits(u64 bits, char* digits, int& count,
                                                   int& exponent) {
  u64 d = 0;
  int e = 0;
  shortest_decimal(bits, d, e);
  const int length = d >= kPowersOfTen[16] ? 17 : d >= kPowersOfTen[15] ? 16 : 15;
  d *= kPowersOfTen[kShortestDigits - length];
  const u64 first = d / kPowersOfTen[16];
  const u64 rest = d - first * kPowersOfTen[16];
  const auto high = static_cast<std::uint32_t>(rest / 100'000'000);
  const auto low = static_cast<std::uint32_t>(rest - u64{high} * 100'000'000);
  digits[0] = static_cast<char>('0' + first);
  const int trailing = write_sixteen_digits(digits + 1, high, low);
  count = kShortestDigits - trailing;
  exponent = e + length - 1;
}

// The stream's layout of six digits given as one word (see
// six_digits_by_scaling): the word is stored whole and the text's end set
// after, the decimal point merged in by shifts. kNumberTextRoom leaves room
// for the stores past the end.
[[gnu::always_inline]] inline char* write_six_digits(char* out, u64 text, int count, int exponent) {
  if (exponent >= 0 && exponent < kSignificant) {
    const int integer_digits = exponent + 1;
    if (count <= integer_digits) {  // the digits after the count are '0'
      std::memcpy(out, &text, 8);
      return out + integer_digits;
    }
    // integer_digits < count <= 6: the digits after the point are the word
    // shifted by the integer digits, stored once more past the point.
    std::memcpy(out, &text, 8);
    out[integer_digits] = '.';
    const u64 fraction_digits = text >> (8 * integer_digits);
    std::memcpy(out + integer_digits + 1, &fraction_digits, 8);
    return out + count + 1;
  }
  if (exponent < 0 && exponent >= -4) {
    std::memcpy(out, "0.000000", 8);
    std::memcpy(out + 1 - exponent, &text, 8);
    return out + 1 - exponent + count;
  }
  if (count == 1) {
    *out++ = static_cast<char>(text);
  } else {
    const u64 with_point = (text & 0xFF) | (u64{'.'} << 8) | ((text >> 8) << 16);
    std::memcpy(out, &with_point, 8);
    out += count + 1;
  }
  return write_exponent(out, exponent);
}

}  // namespace

// The shortest decimal that reads back as a normal double lies within half an
// ulp of it, far closer than half a unit of the sixth digit; so its first six
// digits, rounded on the seventh and what follows, are the correctly rounded
// six digits. The one exception is a shortest text that ends exactly on a 5
// in the seventh place: the binary value may lie on either side of that tie,
// and only the exact conversion can tell.
[[gnu::noinline]] static char* write_general_by_shortest(char* out, double value) {
  const double magnitude = std::abs(value);
  int count = kSignificant;
  int exponent = 0;
  if (std::isnan(value)) return write_text(out, std::signbit(value) ? "-nan" : "nan");
  if (std::isinf(value)) return write_text(out, value < 0 ? "-inf" : "inf");
  if (std::signbit(value)) *out++ = '-';
  char digits[kDigitsRoom] = {};
  if (magnitude >= std::numeric_limits<double>::min()) {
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

// Normal doubles whose six digits one scaling decides take the path above
// without a call; the rest, and the values without digits, the one before.
char* write_general(char* out, double value) {
  u64 text = 0;
  int count = 0;
  int exponent = 0;
  if (six_digits_by_scaling(std::abs(value), text, count, exponent)) {
    *out = '-';
    out += std::signbit(value) ? 1 : 0;
    return write_six_digits(out, text, count, exponent);
  }
  return write_general_by_shortest(out, value);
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
  const auto bits = std::bit_cast<u64>(value);
  const unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7FF;
  if (biased == 0 || biased == 0x7FF) {  // zeros, subnormals, infinities, NaN
    if (std::isnan(value)) return write_text(out, "nan");
    return std::to_chars(out, out + kNumberTextMax, value).ptr;
  }
  *out = '-';
  out += bits >> 63;
  char digits[kDigitsRoom];  // copied in blocks: what lies past the digits is never shown
  int count = 0;
  int exponent = 0;
  shortest_digits(bits & ~(u64{1} << 63), digits, count, exponent);
  const int scientific_length =
      count + (count > 1 ? 1 : 0) + 2 + (exponent >= 100 || exponent <= -100 ? 3 : 2);
  const int fixed_length = exponent >= 0 ? (count <= exponent + 1 ? exponent + 1 : count + 1)
                                         : count + 1 - exponent;
  if (fixed_length > scientific_length) return write_scientific(out, digits, count, exponent);
  // Past 10^16 the library writes a whole number with every digit of its
  // exact value, not the shortest digits padded with zeros.
  if (exponent >= kShortestDigits - 1) {
    return std::to_chars(out, out + kNumberTextMax, std::abs(value)).ptr;
  }
  return write_fixed(out, digits, count, exponent);
}

void append_shortest(std::string& out, double value) {
  char text[kNumberTextRoom];
  out.append(text, write_shortest(text, value));
}

}  // namespace ratiolab
