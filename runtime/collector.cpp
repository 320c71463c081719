// collector.cpp: the candidate list and the trial deletion. Every walk is iterative (an
// explicit stack), so a deep list of objects cannot exhaust the C++ stack.
//
// Index: [SECTION] Candidate list, [SECTION] Object hooks, [SECTION] Collector
#include "runtime/collector.hpp"

#include <string>
#include <vector>

#include "runtime/error.hpp"
#include "runtime/object.hpp"

namespace rt {

// [SECTION] Candidate list ------------------------------------------------------------
// Candidates in the order they came, linked through the objects themselves. Objects become
// candidates in release(), which is noexcept and runs inside destructors, so joining the
// list must not allocate; an object that goes while a candidate unlinks itself. Plain
// pointers with no constructor, so the list works before and after static objects live.
class CandidateList {
public:
    static void append(Object* o) noexcept {
        o->gcFlags_ |= Object::kCandidate;
        o->gcPrev_ = tail_;
        o->gcNext_ = nullptr;
        (tail_ ? tail_->gcNext_ : head_) = o;
        tail_ = o;
        ++size_;
    }
    static void remove(Object* o) noexcept {
        (o->gcPrev_ ? o->gcPrev_->gcNext_ : head_) = o->gcNext_;
        (o->gcNext_ ? o->gcNext_->gcPrev_ : tail_) = o->gcPrev_;
        o->gcPrev_ = o->gcNext_ = nullptr;
        o->gcFlags_ &= static_cast<uint8_t>(~Object::kCandidate);
        --size_;
    }
    static Object* first() noexcept { return head_; }
    static size_t size() noexcept { return size_; }

private:
    static inline Object* head_ = nullptr;
    static inline Object* tail_ = nullptr;
    static inline size_t size_ = 0;
};

namespace {
bool g_collecting = false;
constexpr size_t kDueAt = 4096;

// For messages only; an object of a class never registered still gets a name.
const char* classNameOf(const Object* o) noexcept {
    try {
        return o->getClass().name().c_str();
    } catch (...) {
        return "an unregistered class";
    }
}
}  // namespace

// [SECTION] Object hooks --------------------------------------------------------------
void Object::references(RefVisitor&) {}

Object::~Object() {
    if (gcFlags_ & kCandidate) CandidateList::remove(this);
}

void Object::becomeCandidate() noexcept { CandidateList::append(this); }

// [SECTION] Collector -----------------------------------------------------------------
// Until garbage is chosen nothing changes but the collector's own flags and counts, so a
// failure before then (no memory for a stack, or a class whose references do not add up)
// puts everything back as it was: flags cleared, candidates waiting again, nothing freed.
class Collector {
public:
    size_t run() {
        try {
            takeCandidates();
            gatherGraph();
            subtractInternalReferences();
            markLive();
            garbage_.reserve(graph_.size());
        } catch (...) {
            abandon();
            throw;
        }
        return freeGarbage();
    }

private:
    // Visitors over the references of one object. Reach puts each object it has not met
    // yet (its `bit` unset) on the stack, once; the bit is set only once the object is on
    // the stack, so every flagged object is on the stack or in the graph.
    struct Reach final : RefVisitor {
        std::vector<Object*>* stack;
        uint8_t bit;
        Reach(std::vector<Object*>* s, uint8_t b) : stack(s), bit(b) {}
        void visit(Object* o) override {
            if (o->gcFlags_ & bit) return;
            stack->push_back(o);
            o->gcFlags_ |= bit;
        }
    };
    // A trial count below zero, or a reference to an object the gathering never met, means
    // the class of `current` named a reference it does not hold a count for. Trusting it
    // would free an object that is still held, so the first such class is kept for the
    // message and the collection stops.
    struct Subtract final : RefVisitor {
        Object* current = nullptr;
        Object* culprit = nullptr;
        void visit(Object* o) override {
            const bool met = o->gcFlags_ & Object::kInGraph;
            if ((!met || --o->gcRefs_ < 0) && !culprit) culprit = current;
        }
    };
    struct Clear final : RefVisitor {
        bool clearing() const override { return true; }
        void visit(Object*) override {}
    };

    // The list is emptied before the walk starts, so releases during the walk (none are
    // expected before freeing) would start a list of their own.
    void takeCandidates() {
        taken_.reserve(CandidateList::size());
        while (Object* o = CandidateList::first()) {
            CandidateList::remove(o);
            taken_.push_back(o);
        }
        Reach reach(&stack_, Object::kInGraph);
        for (Object* o : taken_) reach.visit(o);
    }

    // Everything the candidates reach, each object once, with its count as the start.
    void gatherGraph() {
        Reach gather(&stack_, Object::kInGraph);
        while (!stack_.empty()) {
            Object* o = stack_.back();
            graph_.push_back(o);  // before the pop: if it throws, o is still on the stack
            stack_.pop_back();
            o->gcRefs_ = o->refs_;
            o->references(gather);
        }
    }

    void subtractInternalReferences() {
        Subtract subtract;
        for (Object* o : graph_) {
            subtract.current = o;
            o->references(subtract);
        }
        if (subtract.culprit)
            throw Error("cycle collector: " + std::string(classNameOf(subtract.culprit)) +
                        " names a reference it does not count");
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

    void abandon() noexcept {
        constexpr auto kWalkFlags = static_cast<uint8_t>(~(Object::kInGraph | Object::kLive));
        for (Object* o : graph_) o->gcFlags_ &= kWalkFlags;
        for (Object* o : stack_) o->gcFlags_ &= kWalkFlags;
        for (Object* o : taken_)
            if (!(o->gcFlags_ & Object::kCandidate)) CandidateList::append(o);
        graph_.clear();
        stack_.clear();
        taken_.clear();
    }

    // Holds every garbage object once, has each let go of its references (so none is freed
    // from inside another's destructor, and none is freed twice), then drops the holds.
    // Once all have let go, each must be held by that one hold alone: a count more was held
    // from outside all along, which means some class named a reference it does not count
    // (twice the same one, or another object's) and a live object has just been emptied.
    // Nothing can undo that, so it is reported, not passed over.
    size_t freeGarbage() {
        for (Object* o : graph_) {
            const bool live = o->gcFlags_ & Object::kLive;
            o->gcFlags_ &= static_cast<uint8_t>(~(Object::kInGraph | Object::kLive));
            if (!live) garbage_.push_back(o);
        }
        graph_.clear();
        taken_.clear();
        for (Object* o : garbage_) o->retain();
        Clear clear;
        for (Object* o : garbage_) o->references(clear);
        const char* stillHeld = nullptr;
        for (Object* o : garbage_)
            if (o->refs_ != 1 && !stillHeld) stillHeld = classNameOf(o);
        for (Object* o : garbage_) o->release();
        const size_t freed = garbage_.size();
        garbage_.clear();
        if (stillHeld)
            throw Error("cycle collector: a " + std::string(stillHeld) +
                        " was still held after its cycle let go of it: a class names a reference it does not count");
        return freed;
    }

    std::vector<Object*> stack_, graph_, taken_, garbage_;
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
        if (CandidateList::size() == 0) break;
        const size_t n = Collector().run();
        freed += n;
        if (n == 0) break;
    }
    return freed;
}

size_t collectCyclesIfDue() { return CandidateList::size() >= kDueAt ? collectCycles() : 0; }

size_t cycleCandidates() noexcept { return CandidateList::size(); }

}  // namespace rt
