// collector_test.cpp: the cycle collector: cycles through fields, lists, tables and bound
// function values are freed once nothing outside holds them, and never while something does;
// what garbage held but others still hold survives; long cycles free without deep calls; a
// class whose references do not add up is reported rather than trusted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "tests/runtime/test_support.hpp"
#include "tests/support/errors.hpp"

namespace {

using rt::Value;

int g_alive = 0;

// An object with one counted field, declared to the collector, and one operation.
class Node final : public rt::Object {
    RT_CLASS(Node)
public:
    Node() { ++g_alive; }
    explicit Node(rt::BlankTag) { ++g_alive; }
    ~Node() override { --g_alive; }
    void references(rt::RefVisitor& visit) override {
        Object::references(visit);
        visit(next);
    }
    Value next;
};

// The mistake a subclass makes easily: its override calls the base's first, as it should,
// then names the base's field again. The object holds one count and names two.
class Holder : public rt::Object {
public:
    void references(rt::RefVisitor& visit) override {
        Object::references(visit);
        visit(held);
    }
    Value held;
};
class Renamer final : public Holder {
    RT_CLASS(Renamer)
public:
    Renamer() { ++g_alive; }
    explicit Renamer(rt::BlankTag) { ++g_alive; }
    ~Renamer() override { --g_alive; }
    void references(rt::RefVisitor& visit) override {
        Holder::references(visit);
        if (renames) visit(held);
    }
    bool renames = true;
};

class Collector : public ::testing::Test {
protected:
    void SetUp() override {
        rt::registerRuntimeClasses();
        rt::ClassBuilder<Node>("test.gc.Node", "Node", nullptr)
            .field("next", [](Node& n) { return n.next; }, [](Node& n, const Value& v) { n.next = v; })
            .method("poke", [](Node&, const rt::Args&) {})
            .defaultCreation()
            .done();
        rt::ClassBuilder<Renamer>("test.gc.Renamer", "Renamer", nullptr).defaultCreation().done();
        rt::collectCycles();
        g_alive = 0;
    }
    void TearDown() override { rt::collectCycles(); }
};

TEST_F(Collector, ACycleNobodyHoldsIsFreed) {
    struct Row {
        const char* why;
        std::function<void()> build;  // builds a cycle and drops every outside reference
        int nodes;
    };
    const std::vector<Row> rows = {
        {"a node that holds itself", [] {
             auto a = rt::make<Node>();
             a->next = Value(a);
         }, 1},
        {"two nodes that hold each other", [] {
             auto a = rt::make<Node>(), b = rt::make<Node>();
             a->next = Value(b);
             b->next = Value(a);
         }, 2},
        {"a node holding a bound operation of its own, read by name", [] {
             auto a = rt::make<Node>();
             a->setField("next", a->getField("poke"));
         }, 1},
        {"through a list", [] {
             auto a = rt::make<Node>();
             auto list = rt::make<rt::DynamicArray>();
             list->push(Value(a));
             a->next = Value(list);
         }, 1},
        {"through a list of one class", [] {
             auto a = rt::make<Node>();
             auto list = rt::make<rt::ObjectArray<Node>>();
             list->push(Value(a));
             a->next = Value(list);
         }, 1},
        {"through a table", [] {
             auto a = rt::make<Node>();
             auto map = rt::make<rt::StringMap>();
             map->set("a", Value(a));
             a->next = Value(map);
         }, 1},
        {"made by name through the class", [] {
             Value a(Node::staticClass().createInstance({}));
             a.asObject()->setField("next", a);
         }, 1},
        {"a ring of ten thousand nodes", [] {
             auto first = rt::make<Node>();
             rt::Ref<Node> at = first;
             for (int i = 1; i < 10000; ++i) {
                 auto n = rt::make<Node>();
                 at->next = Value(n);
                 at = n;
             }
             at->next = Value(first);
         }, 10000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        r.build();
        EXPECT_EQ(g_alive, r.nodes) << "counting alone frees none of it";
        EXPECT_GE(rt::collectCycles(), static_cast<size_t>(r.nodes));
        EXPECT_EQ(g_alive, 0);
    }
}

TEST_F(Collector, ACycleHeldFromOutsideStaysWhole) {
    auto a = rt::make<Node>(), b = rt::make<Node>();
    a->next = Value(b);
    b->next = Value(a);
    rt::Ref<Node> keep = b;
    a = nullptr;
    b = nullptr;
    EXPECT_EQ(rt::collectCycles(), 0u);
    ASSERT_EQ(g_alive, 2);
    ASSERT_TRUE(keep->next.isObject()) << "what is kept still holds what it held";
    EXPECT_EQ(rt::cast<Node>(rt::cast<Node>(keep->next)->next).get(), keep.get());
    keep = nullptr;
    rt::collectCycles();
    EXPECT_EQ(g_alive, 0);
}

// Garbage that held a live object lets go of it; the live object stays and works.
TEST_F(Collector, WhatGarbageHeldButOthersHoldSurvives) {
    auto survivor = rt::make<Node>();
    {
        auto a = rt::make<Node>();
        auto list = rt::make<rt::DynamicArray>(std::vector<Value>{Value(a), Value(survivor)});
        a->next = Value(list);
    }
    rt::collectCycles();
    EXPECT_EQ(g_alive, 1);
    EXPECT_EQ(survivor->refCount(), 1u) << "the garbage's reference to it is gone";
    survivor->next = Value(7);
    EXPECT_EQ(survivor->getField("next"), Value(7));
}

// A closure's captures are invisible to the collector: it keeps what it captured alive,
// never frees it early. Freeing the function that owns the closure lets the captures go.
TEST_F(Collector, AClosureKeepsItsCapturesAlive) {
    auto a = rt::make<Node>();
    a->next = Value(rt::function([a](const rt::Args&) { return Value(a); }));
    Node* raw = a.get();
    a = nullptr;
    rt::collectCycles();
    EXPECT_EQ(g_alive, 1) << "held through a capture it cannot see: kept, not freed early";
    raw->next = Value();  // the program's own way out: drop the closure
    EXPECT_EQ(g_alive, 0);
}

// A renamer and a node in a cycle. Held by the cycle alone, the node's trial count goes
// below zero: found while counting, before anything is let go. Held from outside as well,
// the counts come out even and the node is taken for garbage; only once the cycle has let
// go does the count left on it show that it was held all along.
TEST_F(Collector, AReferenceNamedButNotCountedIsReportedNotTrusted) {
    struct Row {
        const char* why;
        bool heldFromOutside;
        const char* message;
        int aliveAfter;
    };
    const std::vector<Row> rows = {
        {"named twice by its only holder", false, "cycle collector: test.gc.Renamer names a reference it does not count",
         2},
        {"named twice and held from outside as well", true,
         "cycle collector: a test.gc.Node was still held after its cycle let go of it", 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        auto renamer = rt::make<Renamer>();
        auto node = rt::make<Node>();
        renamer->held = Value(node);
        node->next = Value(renamer);
        Renamer* raw = renamer.get();
        rt::Ref<Node> keep = r.heldFromOutside ? node : nullptr;
        renamer = nullptr;
        node = nullptr;

        EXPECT_THAT(testsupport::errorOf([] { rt::collectCycles(); }), ::testing::HasSubstr(r.message));
        ASSERT_EQ(g_alive, r.aliveAfter) << "what is held is never freed";
        if (keep) {
            EXPECT_EQ(keep->refCount(), 1u) << "the outside reference is the one left";
        } else {
            EXPECT_GE(rt::cycleCandidates(), 1u) << "the cycle waits for the next collection";
            raw->renames = false;
            EXPECT_EQ(rt::collectCycles(), 2u) << "counted right, it is freed";
        }
        keep = nullptr;
        EXPECT_EQ(g_alive, 0);
    }
}

TEST_F(Collector, DueOnlyAfterManyCandidates) {
    auto a = rt::make<Node>();
    a->next = Value(a);
    a = nullptr;
    EXPECT_GE(rt::cycleCandidates(), 1u);
    EXPECT_EQ(rt::collectCyclesIfDue(), 0u) << "one candidate is not worth a walk";
    EXPECT_EQ(g_alive, 1);
    rt::collectCycles();
    EXPECT_EQ(rt::cycleCandidates(), 0u);
    EXPECT_EQ(g_alive, 0);
}

}  // namespace
