// collect_cycles.cpp: linked into every test executable. When the last test is done, the
// cycle collector frees what the tests dropped, so the leak checker that runs at exit sees
// only real leaks.
#include <gtest/gtest.h>

#include "runtime/collector.hpp"

namespace {
class CollectCyclesAtEnd final : public ::testing::Environment {
public:
    void TearDown() override { rt::collectCycles(); }
};

[[maybe_unused]] const ::testing::Environment* const g_collectAtEnd =
    ::testing::AddGlobalTestEnvironment(new CollectCyclesAtEnd);
}  // namespace
