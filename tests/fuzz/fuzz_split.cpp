// fuzz_split.cpp: the field splitter against its defining properties. The first byte gives the
// delimiter's length (0 to 3), the next bytes the delimiter, the rest is the line.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/table.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t dlen = std::min<size_t>(data[0] % 4, size - 1);
    const std::string delim(reinterpret_cast<const char*>(data + 1), dlen);
    // the line in a buffer of its own size, so a read past its end is caught
    const size_t n = size - 1 - dlen;
    std::vector<char> buf(data + 1 + dlen, data + size);
    const std::string_view line(buf.data(), n);

    std::vector<std::string_view> fields;
    split(line, delim, fields);
    if (fields.empty()) finding("no field");
    if (delim.empty()) {
        if (fields.size() != 1 || fields[0] != line) finding("empty delimiter must give the line");
        return 0;
    }
    // the fields are consecutive pieces of the line, joined by the delimiter, none holding it
    const char* expect = line.data();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].data() != expect) finding("field " + std::to_string(i) + " is not where it should be");
        if (fields[i].find(delim) != std::string_view::npos) finding("field holds the delimiter");
        expect += fields[i].size();
        if (i + 1 < fields.size()) {
            if (size_t(line.data() + n - expect) < dlen || std::memcmp(expect, delim.data(), dlen) != 0)
                finding("fields not separated by the delimiter");
            expect += dlen;
        }
    }
    if (expect != line.data() + n) finding("fields do not cover the line");
    // reusing the vector gives the same result
    std::vector<std::string_view> again = fields;
    split(line, delim, again);
    if (again != fields) finding("second split differs");
    return 0;
}
