// model_id.cpp: the counter behind ModelId and the list of holders told when an object goes.
#include "nme/model_id.hpp"

#include <algorithm>
#include <vector>

namespace nme {

namespace {
uint64_t gNextId = 1;

std::vector<ModelIdHolder*>& holders() {
    // Never destroyed: objects in statics may still go during exit.
    static auto* h = new std::vector<ModelIdHolder*>();
    return *h;
}
}  // namespace

ModelId::ModelId() noexcept : value_(gNextId++) {}

ModelId::~ModelId() {
    if (!held_) return;
    // By index: a holder may not add or remove holders while told, but an index never dangles.
    auto& h = holders();
    for (size_t i = 0; i < h.size(); ++i) h[i]->modelGone(value_);
}

ModelIdHolder::ModelIdHolder() { holders().push_back(this); }

ModelIdHolder::~ModelIdHolder() {
    auto& h = holders();
    h.erase(std::remove(h.begin(), h.end(), this), h.end());
}

}  // namespace nme
