// probs.cpp: the table of the fast probability reader.
#include "core/probs.h"

ProbTable::ProbTable() {
    for (int i = 0; i < 20000; ++i) {
        char text[6] = {char('0' + i / 10000), '.', 0, 0, 0, 0};
        int frac = i % 10000;
        for (int k = 5; k >= 2; --k, frac /= 10) text[k] = char('0' + frac % 10);
        value[i] = parseFloat(std::string_view(text, 6));
    }
}

const ProbTable kProbTable;
