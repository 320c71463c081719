// collector.hpp: reclaims cycles of references that counting alone never frees (an object
// listening on itself, a bound function held by its receiver). What each class holds is its
// own Object::references; when to collect is the caller's: at safe points between frames and
// at the end of the program, never inside a frame's work.
#pragma once

#include <cstddef>

namespace rt {

// Trial deletion over the objects whose count dropped since the last collection (the
// candidates) and everything they reach: references from inside that graph are subtracted,
// whatever keeps a count above them is held from outside and keeps alive all it reaches, and
// the rest is garbage. Garbage lets go of its references and is freed. Answers how many
// objects it freed. Calls made while a collection runs do nothing and answer 0.
// A class whose references() name one it holds no count for would have a held object
// freed: that raises "cycle collector: <class> names a reference it does not count". Found
// while counting, nothing is freed and the candidates wait for the next collection; found
// only once the garbage has let go (the object was also held from outside), the message
// names the object's class.
size_t collectCycles();

// Collects when enough candidates have gathered to be worth a walk; cheap otherwise.
size_t collectCyclesIfDue();

// Objects waiting to be looked at by the next collection.
size_t cycleCandidates() noexcept;

}  // namespace rt
