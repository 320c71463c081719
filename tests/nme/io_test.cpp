// io_test.cpp: the loaders against good and bad files: ByteArray.readFile and readUTFBytes,
// BitmapData.load (a PNG made here, round trip), Font, URLRequest and Sound; every bad file
// (missing, a directory, a FIFO, empty, truncated, garbage) ends in the one defined error.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "draw_support.hpp"
#include "nme/io.hpp"
#include "platform/platform.hpp"
#include "tests/support/errors.hpp"
#include "tests/support/png.hpp"

using testsupport::errorOf;

namespace {

using nme::BitmapData;
using nme::ByteArray;

// Encodes a w by h image from ARGB pixels given row by row, and returns the PNG file's bytes.
std::string makePng(int w, int h, const std::vector<uint32_t>& argb) { return testsupport::encodePng(w, h, argb); }

// Each test gets its own temporary directory. write puts bytes into a file there and fifo makes a
// named pipe there, and TearDown removes it all.
class IoTest : public drawtest::DrawFixture {
protected:
    void SetUp() override {
        DrawFixture::SetUp();
        // A directory of this process's own: tests run in parallel, and from any working
        // directory, so nothing lands in the checkout.
        dir = (std::filesystem::temp_directory_path() / ("zel_io_test." + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // The error_code overload stops remove_all from throwing out of TearDown when the cleanup
        // fails.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        DrawFixture::TearDown();
    }
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir + "/" + name;
        // The temporary stream is flushed and closed at the end of this statement, before the path
        // is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string fifo() {
        const std::string path = dir + "/a.fifo";
        ::unlink(path.c_str());
        EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
        return path;
    }
    std::string dir;
};

// Six ARGB values for a 3 by 2 image. Some alpha values are below full, so the loaded bitmap must
// report itself transparent.
const std::vector<uint32_t> kPixels = {0xFFFF0000u, 0x8000FF00u, 0x000000FFu, 0xFFFFFFFFu, 0x40102030u, 0xFF000000u};

TEST_F(IoTest, PngRoundTrip) {
    const std::string path = write("good.png", makePng(3, 2, kPixels));
    auto b = BitmapData::load(path);
    ASSERT_EQ(b->width(), 3);
    ASSERT_EQ(b->height(), 2);
    EXPECT_TRUE(b->transparent());
    // Pixel i sits at column i % 3 and row i / 3, so i = 4 is (1, 1). Each pixel must come back
    // exactly, alpha and colour alike.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(b->getPixel32(i % 3, i / 3), kPixels[size_t(i)]) << i;
}

// The file is written beside the executable rather than in the temporary directory, because a bare
// name is looked for there. It is therefore unlinked by hand at the end.
TEST_F(IoTest, RelativeNamesResolveBesideTheExecutable) {
    const std::string name = "io_beside_test.png";
    const std::string path = platform::executableDir() + "/" + name;
    std::ofstream(path, std::ios::binary) << makePng(3, 2, kPixels);
    EXPECT_EQ(BitmapData::load(name)->width(), 3);
    EXPECT_EQ(ByteArray::readFile(name)->length(), int32_t(makePng(3, 2, kPixels).size()));
    ::unlink(path.c_str());
}

TEST_F(IoTest, BadImagesAllEndInTheOneError) {
    const std::string png = makePng(3, 2, kPixels);
    struct Case {
        const char* name;
        std::string path;
        const char* start;  // the message begins "<start> <path>: "
    } cases[] = {
        {"missing", dir + "/nothing-here.png", "cannot read"},
        {"directory", dir, "cannot read"},
        {"fifo without writer", fifo(), "cannot read"},
        {"empty", write("empty.png", ""), "cannot decode"},
        {"truncated", write("truncated.png", png.substr(0, png.size() / 2)), "cannot decode"},
        {"header only", write("header.png", png.substr(0, 8)), "cannot decode"},
        {"garbage", write("garbage.png", std::string(300, '\x5a')), "cannot decode"},
    };
    for (const Case& k : cases) {
        const std::string msg = errorOf([&] { BitmapData::load(k.path); });
        // rfind at position 0 returns 0 only when the message starts with the prefix. Files that
        // cannot be opened give "cannot read", while files that open but hold no valid PNG give
        // "cannot decode".
        EXPECT_EQ(msg.rfind(std::string(k.start) + " " + k.path + ": ", 0), 0u) << k.name << ": " << msg;
    }
}

TEST_F(IoTest, ReadFileGivesEveryByte) {
    std::string bytes = "line one\nzero \0 byte and \xff high";
    // The constructor that takes a length keeps the leading NUL, which a plain C string would end
    // at.
    bytes += std::string("\0tail", 5);
    auto b = ByteArray::readFile(write("bytes.bin", bytes));
    ASSERT_EQ(b->length(), int32_t(bytes.size()));
    EXPECT_EQ(b->readUTFBytes(b->length()), bytes) << "taken as they are";
    // The first read moved the position to the end, so a further read returns nothing rather than
    // failing.
    EXPECT_EQ(b->readUTFBytes(4), "") << "nothing left";
    EXPECT_EQ(ByteArray::readFile(write("empty.bin", ""))->length(), 0) << "an empty file is no error";
}

TEST_F(IoTest, ReadUTFBytesClampsItsLength) {
    auto b = rt::make<ByteArray>(std::vector<uint8_t>{'a', 'b', 'c'});
    // A negative length reads nothing. 2 reads "ab" and moves on, and 100, past the end, is cut
    // down to the one byte left, "c".
    EXPECT_EQ(b->readUTFBytes(-1), "");
    EXPECT_EQ(b->readUTFBytes(2), "ab");
    EXPECT_EQ(b->readUTFBytes(100), "c");
    auto fn = rt::make<ByteArray>(std::vector<uint8_t>{'x', 'y'})->getField("readUTFBytes");
    EXPECT_EQ(rt::call(fn, {rt::Value(2)}), rt::Value("xy"));
}

TEST_F(IoTest, UnreadableFilesAllEndInTheOneError) {
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {{"missing", dir + "/nothing-here.bin"}, {"directory", dir}, {"fifo without writer", fifo()}};
    for (const Case& k : cases) {
        const std::string msg = errorOf([&] { ByteArray::readFile(k.path); });
        EXPECT_EQ(msg.rfind("cannot read " + k.path + ": ", 0), 0u) << k.name << ": " << msg;
    }
    // An empty path still gets the prefix, with nothing between "read" and the colon.
    EXPECT_EQ(errorOf([] { ByteArray::readFile(""); }).rfind("cannot read : ", 0), 0u);
}

// A relative name is looked for beside the executable, so that is the path the message
// names; a program that cannot find its own directory says so rather than guessing.
TEST_F(IoTest, MessagesNameThePathTried) {
    // A relative name is joined to executableDir, so the message shows the joined path followed by
    // the reason "no such file".
    const std::string tried = platform::executableDir() + "/no-such-dir/asset.png";
    EXPECT_EQ(errorOf([] { ByteArray::readFile("no-such-dir/asset.png"); }), "cannot read " + tried + ": no such file");
    EXPECT_EQ(errorOf([] { BitmapData::load("no-such-dir/asset.png"); }), "cannot read " + tried + ": no such file");
    // An empty override gives the case of an unknown executable directory. std::nullopt removes
    // the override before the checks, so later tests resolve names normally.
    platform::testing::overrideExecutableDir(std::string());
    const std::string a = errorOf([] { ByteArray::readFile("img/tileset.png"); });
    const std::string b = errorOf([] { BitmapData::load("img/tileset.png"); });
    platform::testing::overrideExecutableDir(std::nullopt);
    for (const std::string& msg : {a, b})
        EXPECT_EQ(msg, std::string("cannot read img/tileset.png: ") + platform::kNoExecutableDir);
}

// The class-level loaders, called by name, return objects that cast back to BitmapData and
// ByteArray, and the length read by name equals the direct length.
TEST_F(IoTest, ByNameLoadersAnswerTheirObjects) {
    const std::string path = write("named.png", makePng(3, 2, kPixels));
    auto* bd = const_cast<rt::Class*>(&BitmapData::staticClass());
    auto b = rt::cast<BitmapData>(rt::call(bd->getField("load"), {rt::Value(path)}));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->width(), 3);
    auto* ba = const_cast<rt::Class*>(&ByteArray::staticClass());
    auto bytes = rt::cast<ByteArray>(rt::call(ba->getField("readFile"), {rt::Value(path)}));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->getField("length"), rt::Value(bytes->length()));
}

TEST_F(IoTest, SoundRecordsItsRequestAndNeverOpensIt) {
    // Both classes are found by their registered names. The URL names no existing file, so
    // building the Sound without an error shows that it never opens the request.
    const rt::Class* req = rt::Registry::get().find("nme.net.URLRequest");
    const rt::Class* snd = rt::Registry::get().find("nme.media.Sound");
    ASSERT_NE(req, nullptr);
    ASSERT_NE(snd, nullptr);
    auto r = req->createInstance({rt::Value("no/such/file.ogg")});
    EXPECT_EQ(r->getField("url"), rt::Value("no/such/file.ogg"));
    // The arguments are the request, a null context and true, which are stored as request, context
    // and isMusic.
    auto s = rt::cast<nme::Sound>(rt::Value(snd->createInstance({rt::Value(r), rt::Value(), rt::Value(true)})));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->request.get(), r.get());
    EXPECT_TRUE(s->isMusic);
    EXPECT_TRUE(s->context.isNull());
}

}  // namespace
