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

#include "core/numbers.h"
#include "core/text_buffer.h"

namespace convert {

class DosageTexts {
public:
    static constexpr int kMax = 2 * 19999 + 19999;  // the largest dosage in ten-thousandths

    DosageTexts() {
        for (int t = 0; t <= kMax; ++t) {
            char buf[kFixedTextMax];
            const char* e = formatFixed(buf, t / 10000.0, 4);
            while (e[-1] == '0') --e;  // "0.5000" -> "0.5", "2.0000" -> "2."
            if (e[-1] == '.') --e;
            of_[t].len = uint8_t(e - buf);
            std::memcpy(of_[t].text, buf, of_[t].len);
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

inline const DosageTexts kDosageTexts;

}  // namespace convert
