// GoogleTest lists each case of a parameterised test, and names it in a failure, by
// printing its parameter; a struct it knows nothing of comes out as its bytes. A case struct
// with a Name prints as that name, once the test file brings this printer into the namespace
// its cases live in (where GoogleTest looks for a PrintTo):
//
//   namespace {
//   using CaseNames::PrintTo;
//   struct DragCase { const char* Name; int FromColumn; int ToColumn; };
//   ...
//   // --gtest_list_tests: Directions/SoundDrag.PlaysTheStretch/forwards  # GetParam() = forwards
#pragma once
#include <concepts>
#include <ostream>

namespace CaseNames {

template <class Case>
    requires requires(const Case& c) {
        { c.Name } -> std::convertible_to<const char*>;
    }
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.Name;
}

} // namespace CaseNames
