// model_id.hpp: the identity by which holders of derived state (the renderer's textures and
// rasters) know a model object: a number never reused in the process, and a notice to every
// holder when the object goes. Who the holders are and what they keep is theirs.
#pragma once

#include <cstdint>

namespace nme {

// Addresses are reused as soon as an object is freed, so a table keyed by address could
// hand a new bitmap the texture of a dead one; this number is never handed out twice.
class ModelId {
public:
    ModelId() noexcept;
    // A copy is another object with its own identity.
    ModelId(const ModelId&) noexcept : ModelId() {}
    ModelId& operator=(const ModelId&) noexcept { return *this; }
    ~ModelId();

    uint64_t value() const noexcept { return value_; }
    // A holder keeps something for this object: tell the holders when it goes. Objects that
    // nobody derived anything from go without a word.
    void markHeld() const noexcept { held_ = true; }

private:
    uint64_t value_;
    mutable bool held_ = false;
};

// What keeps state for model objects: hears of each held object that goes. Registers itself
// for as long as it lives.
class ModelIdHolder {
public:
    ModelIdHolder();
    virtual ~ModelIdHolder();
    ModelIdHolder(const ModelIdHolder&) = delete;
    ModelIdHolder& operator=(const ModelIdHolder&) = delete;

    virtual void modelGone(uint64_t id) noexcept = 0;
};

}  // namespace nme
