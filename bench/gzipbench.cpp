// gzipbench: gzip decompression and compression speed of the candidate libraries on one file.
//   tarven_gzipbench inflate FILE.gz      zlib (streaming), ISA-L igzip (streaming), libdeflate (whole file)
//   tarven_gzipbench deflate FILE         zlib level 1 and 6, ISA-L level 1 to 3, libdeflate level 1 and 6
//                                         (1 MiB blocks, as a buffered writer hands them out)
//   tarven_gzipbench read FILE            tarven's InputFile and LineReader on the file, from the disk cache
// Each line gives the seconds of the best of three runs and MB/s of uncompressed data (1 MB = 10^6 bytes).
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include "core/input.h"
#include "core/table.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

std::vector<unsigned char> slurp(const char* path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(1);
    }
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Runs fn three times; prints the best time with the rate of the uncompressed bytes it reports.
void timeIt(const char* label, const std::function<size_t()>& fn, size_t inBytes) {
    double best = 1e30;
    size_t plain = 0;
    for (int run = 0; run < 3; ++run) {
        auto t0 = Clock::now();
        plain = fn();
        double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (s < best) best = s;
    }
    std::printf("%-24s %8.3f s  %8.1f MB/s  (in %zu bytes, plain %zu bytes)\n", label, best, plain / best / 1e6,
                inBytes, plain);
}

// The three decoders read from memory, so the figures are decoding speed without the disk.
size_t inflateZlib(const std::vector<unsigned char>& gz) {
    z_stream z{};
    inflateInit2(&z, 15 + 32);
    std::vector<unsigned char> out(1 << 20);
    size_t total = 0;
    z.next_in = const_cast<unsigned char*>(gz.data());
    z.avail_in = uInt(gz.size());
    for (;;) {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        int rc = inflate(&z, Z_NO_FLUSH);
        total += out.size() - z.avail_out;
        if (rc == Z_STREAM_END) {
            if (z.avail_in == 0) break;
            inflateReset(&z);  // the next member
            continue;
        }
        if (rc != Z_OK) {
            std::fprintf(stderr, "zlib error %d\n", rc);
            std::exit(1);
        }
    }
    inflateEnd(&z);
    return total;
}

size_t inflateIsal(const std::vector<unsigned char>& gz) {
    static inflate_state st;
    isal_inflate_init(&st);
    st.crc_flag = ISAL_GZIP;
    std::vector<unsigned char> out(1 << 20);
    size_t total = 0;
    st.next_in = const_cast<unsigned char*>(gz.data());
    st.avail_in = uint32_t(gz.size());
    for (;;) {
        st.next_out = out.data();
        st.avail_out = uint32_t(out.size());
        int rc = isal_inflate(&st);
        total += out.size() - st.avail_out;
        if (rc < 0) {
            std::fprintf(stderr, "isal error %d\n", rc);
            std::exit(1);
        }
        if (st.block_state == ISAL_BLOCK_FINISH) {
            if (st.avail_in == 0) break;
            unsigned char* next = st.next_in;
            uint32_t left = st.avail_in;
            isal_inflate_reset(&st);
            st.crc_flag = ISAL_GZIP;
            st.next_in = next;
            st.avail_in = left;
        }
    }
    return total;
}

// libdeflate needs the whole member in memory and its size in advance: it cannot stream. The
// size is taken from the last trailer, so this reads single-member files (as gzip writes them).
size_t inflateLibdeflate(const std::vector<unsigned char>& gz) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t plain = gz[gz.size() - 4] | gz[gz.size() - 3] << 8 | gz[gz.size() - 2] << 16 | size_t(gz[gz.size() - 1]) << 24;
    std::vector<unsigned char> out(plain);
    size_t inUsed = 0, outUsed = 0, total = 0;
    const unsigned char* p = gz.data();
    size_t left = gz.size();
    while (left > 0) {
        auto rc = libdeflate_gzip_decompress_ex(d, p, left, out.data() + total, out.size() - total, &inUsed, &outUsed);
        if (rc != LIBDEFLATE_SUCCESS) {
            std::fprintf(stderr, "libdeflate error %d\n", int(rc));
            std::exit(1);
        }
        p += inUsed;
        left -= inUsed;
        total += outUsed;
    }
    libdeflate_free_decompressor(d);
    return total;
}

constexpr size_t kBlock = size_t(1) << 20;
size_t compressedSize = 0;  // of the last encoder run

size_t deflateZlib(const std::vector<unsigned char>& in, int level) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> out(2 * kBlock);
    size_t written = 0;
    for (size_t pos = 0; pos < in.size(); pos += kBlock) {
        size_t n = std::min(kBlock, in.size() - pos);
        z.next_in = const_cast<unsigned char*>(in.data() + pos);
        z.avail_in = uInt(n);
        int flush = pos + n == in.size() ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            written += out.size() - z.avail_out;
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    compressedSize = written;
    return in.size();
}

size_t deflateIsal(const std::vector<unsigned char>& in, int level) {
    static isal_zstream z;
    isal_deflate_init(&z);
    z.gzip_flag = IGZIP_GZIP;
    z.level = uint32_t(level);
    static const uint32_t kLevelBuf[] = {0, ISAL_DEF_LVL1_DEFAULT, ISAL_DEF_LVL2_DEFAULT, ISAL_DEF_LVL3_DEFAULT};
    std::vector<unsigned char> levelBuf(kLevelBuf[level]);
    z.level_buf = levelBuf.data();
    z.level_buf_size = uint32_t(levelBuf.size());
    std::vector<unsigned char> out(2 * kBlock);
    size_t written = 0;
    for (size_t pos = 0; pos < in.size(); pos += kBlock) {
        size_t n = std::min(kBlock, in.size() - pos);
        z.next_in = const_cast<unsigned char*>(in.data() + pos);
        z.avail_in = uint32_t(n);
        z.end_of_stream = pos + n == in.size();
        z.flush = NO_FLUSH;
        do {
            z.next_out = out.data();
            z.avail_out = uint32_t(out.size());
            if (isal_deflate(&z) != COMP_OK) std::exit(1);
            written += out.size() - z.avail_out;
        } while (z.avail_in > 0 || (z.end_of_stream && z.internal_state.state != ZSTATE_END));
    }
    compressedSize = written;
    return in.size();
}

// One gzip member per block: the only way to use libdeflate on a stream.
size_t deflateLibdeflate(const std::vector<unsigned char>& in, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::vector<unsigned char> out(libdeflate_gzip_compress_bound(c, kBlock));
    size_t written = 0;
    for (size_t pos = 0; pos < in.size(); pos += kBlock) {
        size_t n = std::min(kBlock, in.size() - pos);
        written += libdeflate_gzip_compress(c, in.data() + pos, n, out.data(), out.size());
    }
    libdeflate_free_compressor(c);
    compressedSize = written;
    return in.size();
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s inflate FILE.gz | deflate FILE\n", argv[0]);
        return 2;
    }
    std::string what = argv[1];
    if (what == "read") {
        std::vector<char> block(1 << 20);
        size_t size = InputFile(argv[2]).fileSize();
        timeIt("InputFile 1 MiB blocks", [&] {
            InputFile in(argv[2]);
            size_t total = 0;
            while (size_t n = in.read(block.data(), block.size())) total += n;
            return total;
        }, size);
        timeIt("LineReader lines", [&] {
            LineReader in(argv[2]);
            size_t total = 0;
            while (auto line = in.next()) total += line->size() + 1;
            return total;
        }, size);
        return 0;
    }
    auto data = slurp(argv[2]);
    if (what == "inflate") {
        timeIt("zlib inflate", [&] { return inflateZlib(data); }, data.size());
        timeIt("isa-l igzip inflate", [&] { return inflateIsal(data); }, data.size());
        timeIt("libdeflate (whole file)", [&] { return inflateLibdeflate(data); }, data.size());
    } else if (what == "deflate") {
        auto report = [] { std::printf("%24s compressed to %zu bytes\n", "", compressedSize); };
        for (int level : {1, 6}) {
            timeIt(("zlib deflate " + std::to_string(level)).c_str(), [&] { return deflateZlib(data, level); }, data.size());
            report();
        }
        for (int level : {1, 2, 3}) {
            timeIt(("isa-l deflate " + std::to_string(level)).c_str(), [&] { return deflateIsal(data, level); }, data.size());
            report();
        }
        for (int level : {1, 6}) {
            timeIt(("libdeflate " + std::to_string(level)).c_str(), [&] { return deflateLibdeflate(data, level); }, data.size());
            report();
        }
    } else {
        return 2;
    }
    return 0;
}
