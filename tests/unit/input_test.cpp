// Reading gzip inputs: the block reader and the line reader on top of it, against gzip(1) as
// the reference encoder and decoder; gzip outputs of the writer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/input.h"
#include "core/table.h"

namespace {
// Builds gzip and plain fixtures in /tmp, reads them through InputFile and LineReader, and checks
// what Writer leaves on disk. Most read tests compare a packed file with the text it came from,
// over block or chunk sizes from one byte up to more than the whole sample, so that boundaries
// fall inside headers, lines and trailers. The helpers run gzip through the shell, so it must be
// on the PATH. The death tests run the failing code in a child process and check how it ends.
// Tests unlink their files as their last step, so an ASSERT that fails earlier leaves them behind.
std::string tempName() {
    char name[] = "/tmp/tarven_input_testXXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    close(fd);
    return name;
}

// A fresh name with the given ending, for files the code under test creates.
std::string tempPath(const std::string& suffix) {
    std::string base = tempName();
    // Only the name is kept. The suffix is added afterwards because mkstemp() needs its template
    // to end in the six X characters.
    unlink(base.c_str());
    return base + suffix;
}

std::string tempFile(const std::string& content) {
    std::string name = tempName();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its name is returned.
    std::ofstream(name, std::ios::binary) << content;
    return name;
}

// A file that can't be opened gives an empty string, not an error, so a missing output shows up as
// a content mismatch in the caller.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// gzip(1) output for content: one member, no name and no time in the header.
std::string gzipped(const std::string& content, const char* level = "-6") {
    std::string plain = tempFile(content), packed = tempName();
    // The input comes by redirection and the paths are unquoted, which works because they hold
    // only the template's characters and the letters and digits mkstemp() fills in.
    std::string cmd = std::string("gzip -n -c ") + level + " < " + plain + " > " + packed;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::string bytes = slurp(packed);
    unlink(plain.c_str());
    unlink(packed.c_str());
    return bytes;
}

// What gzip -dc makes of a file; status is its exit status.
std::string gunzipped(const std::string& path, int& status) {
    std::string out = tempName();
    // std::system() gives a wait status, so callers compare it with zero only. Whatever gzip
    // decoded before an error is still returned, which is why the bytes alone don't prove that the
    // file is complete.
    status = std::system(("gzip -dc < " + path + " > " + out + " 2>/dev/null").c_str());
    std::string bytes = slurp(out);
    unlink(out.c_str());
    return bytes;
}

// The same member with a bgzip-style header: extra field (BC subfield), file name and comment.
std::string withFullHeader(const std::string& member) {
    std::string h = member.substr(0, 10);
    // Replacing the whole flag byte relies on gzip -n having set no flags. The format fixes the
    // order of the optional fields: extra, then name, then comment.
    h[3] = char(0x04 | 0x08 | 0x10);  // FEXTRA, FNAME, FCOMMENT
    // A length of 6, then the subfield: two identifier letters, its own length of 2 and two value
    // bytes. The literal is split so that B and C aren't read as more hex digits, and the count of
    // 8 keeps the zero bytes.
    h += std::string("\x06\x00" "BC\x02\x00\x00\x00", 8);
    // The count takes in the zero byte that ends the field: 8 characters and the zero make 9.
    h += std::string("part.gen\0", 9);
    h += std::string("a comment\0", 10);
    // The trailer needs no change, since its checksum and length cover the uncompressed content
    // and not the header.
    return h + member.substr(10);
}

// The empty member bgzip writes at the end of every file.
const std::string kBgzipEof(
    "\x1f\x8b\x08\x04\x00\x00\x00\x00\x00\xff\x06\x00\x42\x43\x02\x00\x1b\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00",
    28);

std::vector<std::string> readLines(const std::string& path, size_t block) {
    LineReader in;
    EXPECT_TRUE(in.open(path));
    in.setBlockSize(block);
    std::vector<std::string> lines;
    while (auto l = in.next()) lines.emplace_back(*l);
    return lines;
}

std::string readBytes(InputFile& in, size_t chunk) {
    std::string all;
    std::vector<char> buf(chunk);
    while (size_t n = in.read(buf.data(), buf.size())) all.append(buf.data(), n);
    return all;
}

// Content with the line-end forms a reader must keep apart, and a long line across many blocks.
std::string sampleText() {
    std::string text = "1 rs1 100 A G 1 0 0 0 0.5 0.5\r\n\n2 rs2 200 C T 0 1 0 0 0 1\n  \n";
    // 3000 tokens of two characters make a line of 6000 bytes, longer than the 4096-byte block.
    for (int i = 0; i < 3000; ++i) text += std::to_string(i % 7) + ' ';
    return text + "\nlast line without a feed";
}

const size_t kBlocks[] = {1, 2, 3, 7, 64, 4096, size_t(1) << 20};
}  // namespace

TEST(GzipInput, LinesMatchThePlainFileAtEveryBlockSize) {
    std::string text = sampleText();
    std::string plain = tempFile(text), packed = tempFile(gzipped(text));
    for (size_t block : kBlocks) EXPECT_EQ(readLines(packed, block), readLines(plain, block)) << block;
    // Neither temporary name ends in .gz, so compression has to be recognised from the content.
    LineReader in(packed);
    EXPECT_TRUE(in.compressed());
    LineReader pin(plain);
    EXPECT_FALSE(pin.compressed());
    unlink(plain.c_str());
    unlink(packed.c_str());
}

TEST(GzipInput, EveryMemberOfAMultiMemberFileIsRead) {
    std::string text = sampleText();
    // members split inside lines, one with a full header, empty ones inside and at the end
    std::string parts[] = {text.substr(0, 17), text.substr(17, 40), text.substr(57, 5000), text.substr(5057)};
    // The cuts fall at bytes 17, 57 and 5057: inside the first line, just before the line feed of
    // the third, and inside the long line. Lines must therefore be joined across members, and a
    // member that yields no bytes must not be taken for the end of the file.
    std::string file = gzipped(parts[0], "-1") + withFullHeader(gzipped(parts[1])) + gzipped("") +
                       gzipped(parts[2], "-9") + kBgzipEof + gzipped(parts[3]) + kBgzipEof;
    std::string packed = tempFile(file), plain = tempFile(text);
    int status = 0;
    ASSERT_EQ(gunzipped(packed, status), text);  // the reference decoder agrees on the fixture
    for (size_t block : kBlocks) EXPECT_EQ(readLines(packed, block), readLines(plain, block)) << block;
    for (size_t chunk : {1, 5, 4096}) {
        InputFile in;
        ASSERT_TRUE(in.open(packed));
        in.setBlockSize(chunk);
        EXPECT_EQ(readBytes(in, chunk), text) << chunk;
    }
    unlink(plain.c_str());
    unlink(packed.c_str());
}

TEST(GzipInput, RewindStartsOverAtEveryBlockSize) {
    std::string text = sampleText();
    std::string packed = tempFile(gzipped(text.substr(0, 100)) + gzipped(text.substr(100)));
    std::string plain = tempFile(text);
    std::vector<std::string> want = readLines(plain, 1 << 20);
    unlink(plain.c_str());
    for (size_t block : kBlocks) {
        LineReader in;
        ASSERT_TRUE(in.open(packed));
        in.setBlockSize(block);
        in.next();
        in.next();
        // The two lines read so far take 32 bytes, short of the cut at byte 100.
        in.rewind();  // in the first member
        std::vector<std::string> lines;
        while (auto l = in.next()) lines.emplace_back(*l);
        EXPECT_EQ(lines, want) << block;
        // The count restarts with the rewind; otherwise it would be two too high here.
        EXPECT_EQ(in.lineNumber(), want.size());
        in.rewind();  // at the end
        EXPECT_EQ(in.lineNumber(), 0u);
        EXPECT_EQ(in.next().value(), want[0]) << block;
        EXPECT_EQ(in.lineNumber(), 1u);
    }
    unlink(packed.c_str());
}

TEST(InputFile, HandsOutTheExactBytesOfPlainAndGzipFiles) {
    std::string text = sampleText();
    for (bool gz : {false, true}) {
        std::string path = tempFile(gz ? gzipped(text) : text);
        for (size_t chunk : {1, 3, 4096, 1 << 20}) {
            InputFile in;
            ASSERT_TRUE(in.open(path));
            EXPECT_EQ(in.compressed(), gz);
            EXPECT_EQ(readBytes(in, chunk), text) << gz << ' ' << chunk;
            char c;
            EXPECT_EQ(in.read(&c, 1), 0u);  // the end stays the end
            // This counts bytes taken from the file, not bytes handed out, so for gzip it is the
            // packed size. Equality also shows that the trailer was consumed.
            EXPECT_EQ(in.fileBytesRead(), in.fileSize());
            in.rewind();
            EXPECT_EQ(readBytes(in, chunk), text) << "after rewind " << gz << ' ' << chunk;
        }
        unlink(path.c_str());
    }
}

TEST(InputFile, ShortAndLookAlikeFilesArePlain) {
    // Each case stops short of a full signature: half of the gzip magic, a wrong second byte, a
    // bzip2 start followed by ordinary text, and two of the four zstd bytes.
    const std::string cases[] = {"", "\x1f", "\x1f\n", "BZh9 is a phenotype name\n", "\x28\xb5 two bytes"};
    for (const std::string& text : cases) {
        std::string path = tempFile(text);
        InputFile in(path);
        ASSERT_TRUE(in.isOpen());
        EXPECT_FALSE(in.compressed());
        EXPECT_EQ(readBytes(in, 2), text);
        unlink(path.c_str());
    }
    InputFile in;
    EXPECT_FALSE(in.open("/nonexistent/file.gz"));
    // The system lets a directory be opened for reading, so refusing one takes more than a
    // successful open().
    EXPECT_FALSE(in.open("/tmp"));
}

TEST(InputFile, EmptyCompressedFileHasNoLines) {
    std::string path = tempFile(gzipped(""));
    // The file itself isn't empty, as it holds a header and a trailer, but no content must mean no
    // lines rather than one empty line.
    EXPECT_TRUE(readLines(path, 16).empty());
    unlink(path.c_str());
}

namespace {
// Reads the whole file with the given block size; fatal() prints on standard output, which the
// death test sees on standard error.
void readToEnd(const std::string& path, size_t block) {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    LineReader in;
    // Status 3 keeps a failed open apart from the status 1 that the death test expects; reaching
    // the end with status 0 fails it too.
    if (!in.open(path)) std::exit(3);
    in.setBlockSize(block);
    while (in.next()) {
    }
    std::exit(0);
}
}  // namespace

TEST(InputFileDeathTest, DamagedCompressedFilesEndTheRunWithAMessage) {
    std::string text = sampleText();
    std::string good = gzipped(text);
    std::string flipped = good;
    // XOR with a nonzero value is sure to change the byte. The damage may surface as invalid data
    // or only at the trailer, so the expected message is just the word they share.
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x55);
    std::string badCrc = good;
    // A gzip file ends with a 4-byte checksum and a 4-byte length, low byte first, so size - 8 is
    // the first checksum byte and size - 4 the lowest length byte.
    badCrc[good.size() - 8] = char(badCrc[good.size() - 8] ^ 1);
    std::string badLength = good;
    badLength[good.size() - 4] = char(badLength[good.size() - 4] ^ 1);
    const struct {
        const char* what;
        std::string bytes;
        const char* message;
    } kCases[] = {
        {"magic only", std::string("\x1f\x8b", 2), "ends early; it is truncated"},
        {"header only", good.substr(0, 10), "ends early; it is truncated"},
        {"cut in the data", good.substr(0, good.size() / 2), "ends early; it is truncated"},
        {"cut in the trailer", good.substr(0, good.size() - 1), "ends early; it is truncated"},
        {"second member cut", good + good.substr(0, 30), "ends early; it is truncated"},
        {"corrupt data", flipped, "damaged"},
        {"wrong checksum", badCrc, "checksum mismatch; the file is damaged"},
        {"wrong length", badLength, "damaged"},
        {"bad method", good.substr(0, 2) + '\x07' + good.substr(3), "damaged"},
        {"text after the member", good + "1 rs9 900 A G 1 0 0\n", "is not gzip; the file is damaged"},
        {"xz", std::string("\xfd" "7zXZ\0\0\x04\xe6\xd6\xb4\x46\x02\x00\x21\x01", 16), "xz-compressed input is not read"},
        {"zstd", std::string("\x28\xb5\x2f\xfd\x24\x05\x29\x00\x00hello", 14), "zstd-compressed input is not read"},
        {"bzip2", "BZh91AY&SY\x01\x02\x03\x04", "bzip2-compressed input is not read"},
    };
    for (const auto& c : kCases) {
        std::string path = tempFile(c.bytes);
        // One byte at a time puts the damage at a block boundary, while 1 MiB takes in the whole
        // file at once.
        for (size_t block : {size_t(1), size_t(1) << 20})
            EXPECT_EXIT(readToEnd(path, block), testing::ExitedWithCode(1),
                        std::string("Error reading ") + path + ": .*" + c.message)
                << c.what << ", block " << block;
        unlink(path.c_str());
    }
}

TEST(GzipOutput, NamesEndingInGzAreCompressedOthersPlain) {
    std::string dir = tempPath("");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    std::string big(3 << 20, 'y');  // larger than the writer's buffer: the direct path
    std::string want = "x\t0.5 12\n" + big + "\nend\n";
    // The middle name contains .gz but doesn't end in it, so it must stay plain.
    for (const char* name : {"/out.gz", "/out.gz.stats", "/out"}) {
        std::string path = dir + name;
        Writer w;
        ASSERT_TRUE(w.open(path));
        w.put("x\t");
        w.putG(0.5);
        w.put(' ');
        w.putInt(12);
        w.put('\n');
        w.put(big);
        w.put("\nend\n");
        bool gz = std::string_view(name) == "/out.gz";
        EXPECT_EQ(w.compressed(), gz) << name;
        // The checks below open the file by its path, so all output, including the gzip trailer,
        // must be written by the time this returns.
        w.close();
        int status = 0;
        if (gz) {
            EXPECT_EQ(gunzipped(path, status), want);
            EXPECT_EQ(status, 0);
            InputFile in(path);
            EXPECT_TRUE(in.compressed());
            EXPECT_EQ(readBytes(in, 1 << 16), want);
        } else {
            EXPECT_EQ(slurp(path), want) << name;
        }
        unlink(path.c_str());
    }
    // rmdir() removes only an empty directory, which is why each pass unlinks its own file.
    rmdir(dir.c_str());
}

TEST(GzipOutput, AppendingAddsAMemberThatReadsAsContinuation) {
    std::string path = tempPath(".gz");
    {
        Writer w;
        ASSERT_TRUE(w.open(path));
        w.put("first\n");
        w.close();
        // The same Writer is opened again after close(), now with the append flag; without
        // appending, the first line would be lost.
        ASSERT_TRUE(w.open(path, true));
        w.put("second\n");
        w.close();
    }
    int status = 0;
    EXPECT_EQ(gunzipped(path, status), "first\nsecond\n");
    EXPECT_EQ(readLines(path, 3), (std::vector<std::string>{"first", "second"}));
    unlink(path.c_str());
}

TEST(GzipOutputDeathTest, AnEndedRunLeavesAValidCompressedFile) {
    // The child never calls close(), and ending the process from fatal() doesn't unwind the block
    // to destroy the Writer. The buffered line and the trailer must therefore be written on the
    // way out.
    std::string path = tempPath(".gz");
    EXPECT_EXIT(
        {
            Writer w;
            if (!w.open(path)) std::exit(3);
            w.put("kept line\n");
            fatal("stopping\n");
        },
        testing::ExitedWithCode(1), "");
    int status = 0;
    EXPECT_EQ(gunzipped(path, status), "kept line\n");
    // The content check could pass on a file without its trailer, since gzip may output the data
    // before it fails; the zero status shows that the member is complete.
    EXPECT_EQ(status, 0);
    unlink(path.c_str());
}
