// io.hpp: the asset loaders that are not images: ByteArray (a file's bytes), URLRequest and
// Sound (recorded, never played: this framework has no audio), and the one guarded file
// reader every loader goes through. Decoding images is bitmap.hpp's; fonts are text.hpp's.
//
// Outcomes, one per loader:
//   ByteArray::readFile throws rt::Error "cannot read <path tried>: <reason>" for a file that is
//     missing, not a regular file (a directory, a FIFO, a device), larger than kMaxFileBytes
//     or unreadable; an empty file gives an empty ByteArray.
//   URLRequest and Sound record what they are given and never touch the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/object.hpp"

namespace nme {

// Files larger than this are refused rather than read.
inline constexpr size_t kMaxFileBytes = size_t(256) << 20;

// Reads the whole file `name` (relative names resolve beside the executable) into out.
// Opens without blocking (a FIFO never stalls the caller), refuses anything but a regular
// file, and caps the size. False with a short reason ("no such file", "not a regular
// file", ...) in why.
bool readWholeFile(std::string_view name, std::vector<uint8_t>& out, std::string& why);
// The file readWholeFile tries for `name`, as messages name it: the absolute path beside
// the executable, or `name` itself when that cannot be known (empty, or no directory).
std::string pathTried(std::string_view name);

class ByteArray : public rt::Object {
    RT_CLASS(ByteArray)
public:
    ByteArray() = default;
    explicit ByteArray(rt::BlankTag) {}
    explicit ByteArray(std::vector<uint8_t> b) : bytes(std::move(b)) {}

    static rt::Ref<ByteArray> readFile(std::string_view name);

    int32_t length() const { return static_cast<int32_t>(bytes.size()); }
    // The next len bytes from position, taken as they are (no decoding), as a string; the
    // position moves past them. len is clamped to what remains; negative reads nothing.
    std::string readUTFBytes(int32_t len);

    std::vector<uint8_t> bytes;
    uint32_t position = 0;
};

class URLRequest : public rt::Object {
    RT_CLASS(URLRequest)
public:
    URLRequest() = default;
    explicit URLRequest(rt::BlankTag) {}
    explicit URLRequest(std::string u) : url(std::move(u)) {}
    std::string url;
};

class Sound : public rt::Object {
    RT_CLASS(Sound)
public:
    Sound() = default;
    explicit Sound(rt::BlankTag) {}
    Sound(rt::Ref<URLRequest> req, rt::Value ctx, bool music)
        : request(std::move(req)), context(std::move(ctx)), isMusic(music) {}
    void references(rt::RefVisitor& visit) override {
        rt::Object::references(visit);
        visit(request);
        visit(context);
    }

    rt::Ref<URLRequest> request;
    rt::Value context;  // the loader context as given (usually null)
    bool isMusic = false;
};

// Registers this file's classes (registerDrawingClasses in module.hpp calls it).
void registerIoClasses();

}  // namespace nme
