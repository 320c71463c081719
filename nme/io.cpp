// io.cpp: the guarded file reader, ByteArray, URLRequest and Sound, with their faces.
#include "nme/io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.hpp"
#include "runtime/convert.hpp"
#include "runtime/error.hpp"

namespace nme {

// Clears out first, and every false return leaves it empty; why gets a short reason only on
// failure.
bool readWholeFile(std::string_view name, std::vector<uint8_t>& out, std::string& why) {
    out.clear();
    if (name.empty()) {
        why = "empty file name";
        return false;
    }
    // open takes the name through c_str, so an embedded NUL would cut it short and open a
    // different file.
    if (name.find('\0') != std::string_view::npos) {
        why = "file name holds a NUL byte";
        return false;
    }
    const std::string path = platform::resolveBesideExecutable(name);
    // An empty result is taken to mean the executable's directory is unknown, and is reported with
    // platform::kNoExecutableDir.
    if (path.empty()) {
        why = platform::kNoExecutableDir;
        return false;
    }
    // O_NONBLOCK: opening a FIFO with no writer would otherwise wait forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = errno == ENOENT ? "no such file" : std::strerror(errno);
        return false;
    }
    // Closes the descriptor on every return after a successful open, including the fstat and read
    // failures.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
        return false;
    }
    // kMaxFileBytes is 256 << 20, so the message shifts it back by 20 and reads "more than 256
    // MiB".
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
        why = "file too large (more than " + std::to_string(kMaxFileBytes >> 20) + " MiB)";
        return false;
    }
    // Read what fstat promised and no more: a file that grows meanwhile is taken as it was,
    // one that shrinks as it now is.
    out.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // EINTR restarts the read; a zero return ends the loop early when the file shrank, and the
    // resize below trims out to the bytes actually read.
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            why = std::strerror(errno);
            out.clear();
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    out.resize(got);
    return true;
}

// Builds the path the same way readWholeFile does, falling back to the name as given so error
// messages always name something.
std::string pathTried(std::string_view name) {
    std::string path = name.empty() ? std::string() : platform::resolveBesideExecutable(name);
    return path.empty() ? std::string(name) : path;
}

rt::Ref<ByteArray> ByteArray::readFile(std::string_view name) {
    auto b = rt::make<ByteArray>();
    std::string why;
    // Any readWholeFile failure becomes an rt::Error carrying the tried path and the reason.
    if (!readWholeFile(name, b->bytes, why)) throw rt::Error("cannot read " + pathTried(name) + ": " + why);
    return b;
}

std::string ByteArray::readUTFBytes(int32_t len) {
    // A position at or past the end reads nothing, which can happen because the position setter
    // does not clamp to length.
    if (len <= 0 || position >= bytes.size()) return {};
    // Example: with 10 bytes, position 8 and len 5, n is 2, the string holds bytes 8 and 9, and
    // position becomes 10.
    const size_t n = std::min(static_cast<size_t>(len), bytes.size() - position);
    std::string s(reinterpret_cast<const char*>(bytes.data()) + position, n);
    position += static_cast<uint32_t>(n);
    return s;
}

void registerIoClasses() {
    rt::ClassBuilder<ByteArray>("nme.utils.ByteArray", "ByteArray", nullptr)
        .staticMethod("readFile", [](const rt::Args& a) { return ByteArray::readFile(rt::toTextOrEmpty(a[0])); })
        .field("length", [](ByteArray& b) { return b.length(); })
        .field("position", [](ByteArray& b) { return static_cast<int32_t>(b.position); },
               [](ByteArray& b, const rt::Value& v) {
                   const int32_t p = rt::toInt(v);
                   // Negative positions become 0; values past the end are kept as they are.
                   b.position = p < 0 ? 0u : static_cast<uint32_t>(p);
               })
        .method("readUTFBytes", [](ByteArray& b, const rt::Args& a) { return b.readUTFBytes(rt::toInt(a[0])); })
        .defaultCreation()
        .done();

    rt::ClassBuilder<URLRequest>("nme.net.URLRequest", "URLRequest", nullptr)
        .field("url", [](URLRequest& r) { return r.url; },
               [](URLRequest& r, const rt::Value& v) { r.url = rt::toTextOrEmpty(v); })
        .create([](const rt::Args& a) { return rt::make<URLRequest>(rt::toTextOrEmpty(a[0])); })
        .createEmpty([] { return rt::make<URLRequest>(rt::blank); })
        .done();

    // url is read-only and comes from the request; with no request it is a null value.
    rt::ClassBuilder<Sound>("nme.media.Sound", "Sound", nullptr)
        .field("url", [](Sound& s) { return s.request ? rt::Value(s.request->url) : rt::Value(); })
        .field("isMusic", [](Sound& s) { return s.isMusic; })
        .create([](const rt::Args& a) { return rt::make<Sound>(rt::cast<URLRequest>(a[0]), a[1], rt::toBool(a[2])); })
        .createEmpty([] { return rt::make<Sound>(rt::blank); })
        .done();
}

}  // namespace nme
