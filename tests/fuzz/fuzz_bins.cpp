// fuzz_bins.cpp: the bin options and the borders of one phenotype. The first byte picks the
// source of the bins, the method, the bin type and the delimiter of a bin file; the rest up to a
// NUL byte is the option value or bin file, what follows it the phenotype values (one per byte,
// with a few special values). Every problem must end the run with a message; bins that are
// accepted must give testgroups borders with lower <= upper for each bin of an exact relative run.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "scan/bins.h"
#include "core/options.h"
#include "core/guard.h"
#include "scan/settings.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    catchFatal();
    quietStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t how = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t cut = std::min(rest.find('\0'), rest.size());
    const std::string value(rest.substr(0, cut));
    const std::string_view phenoBytes = cut < rest.size() ? rest.substr(cut + 1) : std::string_view();

    resetGuard();
    resetBins();
    Switches.clear();
    method = (how >> 2) & 1;
    Delim = (how & 0x10) ? "," : " ";
    const std::string binFile = scratchDir() + "/bins.txt";
    switch (how & 3) {
        case 0: Switches = {"-manualbins", value}; break;
        case 1:
            writeFile(binFile, reinterpret_cast<const uint8_t*>(value.data()), value.size());
            Switches = {"-binfile", binFile};
            break;
        case 2: Switches = {"-autobins", value}; break;
        case 3: Switches = {"-autobins", value, "-manualbins", "0:0.5,0.5:1"}; break;
    }
    if (how & 0x20) Switches.insert(Switches.end(), {"-bintype", "absolute"});

    if (!runsToEnd([] { readBinOptions(); })) return 0;
    std::vector<double> values;
    for (unsigned char c : phenoBytes) {
        switch (c) {
            case 0xff: values.push_back(NAN); break;
            case 0xfe: values.push_back(INFINITY); break;
            case 0xfd: values.push_back(-INFINITY); break;
            case 0xfc: values.push_back(kPhenoMissing); break;
            default: values.push_back(double(c) / 16 - 4);
        }
    }
    if (!runsToEnd([&] { findBins(values); })) return 0;
    if (border1.size() != size_t(testgroups) || border2.size() != size_t(testgroups))
        finding("border lists do not have one entry per bin");
    if (bintype == 1 && method == 1 && !values.empty())
        for (size_t k = 0; k < border1.size(); ++k)
            if (border1[k] > border2[k] && groups == 0) finding("automatic bin with lower above upper border");
    size_t inSome = 0;
    for (double x : values)
        for (size_t k = 0; k < border1.size(); ++k) inSome += inBin(k, x, kPhenoMissing);
    (void)inSome;
    return 0;
}
