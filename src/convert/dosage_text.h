// dosage_text.h: the text of a dosage whose probabilities were read by the fast path.
//
// A dosage is the single-precision sum b + b + h of two probabilities; read as "d.dddd" texts
// (readProbTenThousandths), they are mb and mh ten-thousandths, and the exact dosage is
// 2 mb + mh ten-thousandths (0 ... 30000 as b, h <= 1, with room for "1.9999" texts). The sum's
// rounding errors (a few 1e-8) stay far below half a unit of its sixth significant digit (5e-7
// at the least), so the text formatGFloat gives the sum, six significant digits without
// trailing zeros, is that exact decimal: a table lookup instead of a formatting, the same text
// (checked for every pair of such probabilities).
#pragma once
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/text_buffer.h"

namespace convert {

class DosageTexts {
public:
    static constexpr int kMax = 2 * 19999 + 19999;  // the largest dosage in ten-thousandths

    DosageTexts() {
        for (int t = 0; t <= kMax; ++t) {
            char* p = of_[t].text;
            *p++ = char('0' + t / 10000);
            int frac = t % 10000, digits = 4;
            for (; digits > 0 && frac % 10 == 0; --digits) frac /= 10;  // no trailing zeros
            if (digits > 0) {
                *p++ = '.';
                for (int k = digits - 1; k >= 0; --k, frac /= 10) p[k] = char('0' + frac % 10);
                p += digits;
            }
            of_[t].len = uint8_t(p - of_[t].text);
        }
    }
    // The text of t ten-thousandths, 0 <= t <= kMax, put with one 8-byte copy.
    template <class Out>
    void put(Out& out, int t) const {
        char* at = out.room(sizeof(Text));
        std::memcpy(at, &of_[t], sizeof(Text));
        out.commit(at + of_[t].len);
    }
    std::string_view text(int t) const { return {of_[t].text, of_[t].len}; }

private:
    struct Text {
        char text[7];  // at most "5.9997"
        uint8_t len;
    };
    Text of_[kMax + 1];
};

// The table, made at its first use.
inline const DosageTexts& dosageTexts() {
    static const DosageTexts texts;
    return texts;
}

}  // namespace convert
