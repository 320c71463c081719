// runtime.hpp: the whole object model in one include.
#pragma once
#include "runtime/array.hpp"
#include "runtime/collector.hpp"
#include "runtime/convert.hpp"
#include "runtime/error.hpp"
#include "runtime/object.hpp"
#include "runtime/trace.hpp"
#include "runtime/value.hpp"
