// no_memory.hpp: running code as if memory had run out. Linking no_memory.cpp replaces the
// global operator new of the whole executable, so it goes into an executable of its own,
// which no other test shares.
#pragma once

namespace testsupport {

// Every operator new refuses (std::bad_alloc, or null for the nothrow forms) for as long as
// one of these lives. Nothing that reports a failure should run inside it: check after.
class NoMemory {
public:
    NoMemory();
    ~NoMemory();
    NoMemory(const NoMemory&) = delete;
    NoMemory& operator=(const NoMemory&) = delete;
};

}  // namespace testsupport
