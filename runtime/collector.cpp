// collector.cpp: the candidate list and the trial deletion. Every walk is iterative (an
// explicit stack), so a deep list of objects cannot exhaust the C++ stack.
#include "runtime/collector.hpp"

#include <algorithm>
#include <vector>

#include "runtime/object.hpp"

namespace rt {

namespace {
// Candidates in the order they came; an entry is null when its object went meanwhile.
std::vector<Object*>& candidates() {
    static auto* list = new std::vector<Object*>();  // never destroyed: objects go at exit too
    return *list;
}
bool g_collecting = false;
constexpr size_t kDueAt = 4096;
}  // namespace

// [SECTION] Object hooks --------------------------------------------------------------
void Object::references(RefVisitor&) {}

Object::~Object() {
    if (gcFlags_ & kCandidate) candidates()[gcIndex_] = nullptr;
}

void Object::becomeCandidate() noexcept {
    std::vector<Object*>& list = candidates();
    gcFlags_ |= kCandidate;
    gcIndex_ = static_cast<uint32_t>(list.size());
    list.push_back(this);
}

// [SECTION] Collector -----------------------------------------------------------------
class Collector {
public:
    size_t run() {
        takeCandidates();
        gatherGraph();
        subtractInternalReferences();
        markLive();
        return freeGarbage();
    }

private:
    // Visitors over the references of one object. Reach puts each object it has not met
    // yet (its `bit` unset) on the stack, once.
    struct Reach final : RefVisitor {
        std::vector<Object*>* stack;
        uint8_t bit;
        Reach(std::vector<Object*>* s, uint8_t b) : stack(s), bit(b) {}
        void visit(Object* o) override {
            if (o->gcFlags_ & bit) return;
            o->gcFlags_ |= bit;
            stack->push_back(o);
        }
    };
    struct Subtract final : RefVisitor {
        void visit(Object* o) override { --o->gcRefs_; }
    };
    struct Clear final : RefVisitor {
        bool clearing() const override { return true; }
        void visit(Object*) override {}
    };

    void takeCandidates() {
        std::vector<Object*>& list = candidates();
        Reach reach(&stack_, Object::kInGraph);
        for (Object* o : list) {
            if (!o) continue;
            o->gcFlags_ &= static_cast<uint8_t>(~Object::kCandidate);
            reach.visit(o);
        }
        // Stale pointers left in the storage would hide real leaks from a leak checker.
        std::fill(list.begin(), list.end(), nullptr);
        list.clear();
    }

    // Everything the candidates reach, each object once, with its count as the start.
    void gatherGraph() {
        Reach gather(&stack_, Object::kInGraph);
        while (!stack_.empty()) {
            Object* o = stack_.back();
            stack_.pop_back();
            o->gcRefs_ = o->refs_;
            graph_.push_back(o);
            o->references(gather);
        }
    }

    void subtractInternalReferences() {
        Subtract subtract;
        for (Object* o : graph_) o->references(subtract);
    }

    // Held from outside the graph (a count left over): alive, with all it reaches.
    void markLive() {
        Reach mark(&stack_, Object::kLive);
        for (Object* o : graph_)
            if (o->gcRefs_ > 0) mark.visit(o);
        while (!stack_.empty()) {
            Object* o = stack_.back();
            stack_.pop_back();
            o->references(mark);
        }
    }

    // Holds every garbage object once, has each let go of its references (so none is freed
    // from inside another's destructor, and none is freed twice), then drops the holds.
    size_t freeGarbage() {
        std::vector<Object*> garbage;
        for (Object* o : graph_) {
            const bool live = o->gcFlags_ & Object::kLive;
            o->gcFlags_ &= static_cast<uint8_t>(~(Object::kInGraph | Object::kLive));
            if (!live) garbage.push_back(o);
        }
        graph_.clear();
        for (Object* o : garbage) o->retain();
        Clear clear;
        for (Object* o : garbage) o->references(clear);
        for (Object* o : garbage) o->release();
        return garbage.size();
    }

    std::vector<Object*> stack_, graph_;
};

size_t collectCycles() {
    if (g_collecting) return 0;
    g_collecting = true;
    struct Done {
        ~Done() { g_collecting = false; }
    } done;
    size_t freed = 0;
    // Freeing garbage drops counts of what it held, which may leave further cycles behind.
    for (;;) {
        if (candidates().empty()) break;
        const size_t n = Collector().run();
        freed += n;
        if (n == 0) break;
    }
    return freed;
}

size_t collectCyclesIfDue() { return candidates().size() >= kDueAt ? collectCycles() : 0; }

size_t cycleCandidates() noexcept {
    size_t n = 0;
    for (Object* o : candidates()) n += o != nullptr;
    return n;
}

}  // namespace rt
