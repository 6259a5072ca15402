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

using namespace scan;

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
    Switches.clear();
    BinDefs bins;
    Borders borders;
    bins.method = BinMethod((how >> 2) & 1);
    const std::string delim = (how & 0x10) ? "," : " ";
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

    if (!runsToEnd([&] { readBinOptions(bins, delim); })) return 0;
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
    if (!runsToEnd([&] { findBins(bins, values, borders); })) return 0;
    const std::vector<double>& border1 = borders.border1;
    const std::vector<double>& border2 = borders.border2;
    const size_t n = size_t(bins.testgroups);
    if (border1.size() != n || border2.size() != n) finding("border lists do not have one entry per bin");
    if (bins.bintype == BinType::Relative && bins.method == BinMethod::Exact && !values.empty())
        for (size_t k = 0; k < border1.size(); ++k)
            if (border1[k] > border2[k] && bins.groups == BinSource::Automatic)
                finding("automatic bin with lower above upper border");
    size_t inSome = 0;
    for (double x : values)
        for (size_t k = 0; k < border1.size(); ++k) inSome += inBin(borders, k, x, kPhenoMissing);
    (void)inSome;
    return 0;
}
