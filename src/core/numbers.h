// numbers.h: the one rule for reading numbers from text and the one way of writing them.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Decimal integer over the whole text, an optional sign first. Anything else, including
// "1.5", "2.0", " 3", "" and values beyond 64 bits, reads as 0.
long long parseInt(std::string_view text);
// Same as parseInt with ok set to whether the text is such an integer.
long long parseInt(std::string_view text, bool& ok);

// Decimal number over the whole text: optional sign, digits with an optional point, optional
// exponent; "inf" and "nan" are read too. Anything else reads as 0 (also hex forms, blanks
// around the number, ""). Magnitudes beyond the double range read as +-inf, below it as 0.
// Results are correctly rounded, so they equal what strtod gives in the C locale.
double parseDouble(std::string_view text);

// Same as parseDouble with ok set to whether the text is a number.
double parseDouble(std::string_view text, bool& ok);

// The number parseDouble accepts, rounded once to single precision (as strtof rounds it, not
// through a double): what reading a float from a text stream gives. Anything else reads as 0.
float parseFloat(std::string_view text);

// Longest text formatG writes, with room to spare.
inline constexpr size_t kNumberTextMax = 32;

// Writes x as printf("%g") does: 6 significant digits, the shorter of plain and exponent form,
// no trailing zeros; not-a-number is always "nan", infinities "inf" and "-inf". Returns the end.
char* formatG(char* out, double x);

// Same as formatG for a single-precision value. Genotype files repeat few values, so a small
// direct-mapped cache of texts serves most calls inline; the rest take an exact integer-only path.
// out needs kNumberTextMax characters of room.
char* formatGFloatSlow(char* out, float x);

struct FloatTextSlot {
    uint32_t key;  // float bits + 1; 0 marks an empty slot
    uint8_t len;
    char text[11];
};
inline constexpr unsigned kFloatTextSlotBits = 14;
// one per thread: workers format numbers at the same time
inline thread_local FloatTextSlot floatTextCache[1u << kFloatTextSlotBits];

inline char* formatGFloat(char* out, float x) {
    uint32_t bits = std::bit_cast<uint32_t>(x);
    const FloatTextSlot& slot = floatTextCache[(bits * 2654435761u) >> (32 - kFloatTextSlotBits)];
    // bits + 1 is 0, the key of an empty slot, for one NaN pattern, which must not hit
    if (slot.key == bits + 1 && bits != 0xffffffffu) {
        std::memcpy(out, slot.text, sizeof slot.text);
        return out + slot.len;
    }
    return formatGFloatSlow(out, x);
}

// printf("%.*f") and printf("%.*e") without locale; nan and infinities as in formatG.
// decimals must be at most 20; formatFixed needs kFixedTextMax characters of room (the plain
// form of 1e308 has 309 digits), formatExp kNumberTextMax.
inline constexpr size_t kFixedTextMax = 340;
char* formatFixed(char* out, double x, int decimals);
char* formatExp(char* out, double x, int decimals);

// Decimal text of v.
char* formatInt(char* out, long long v);
