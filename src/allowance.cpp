#include "allowance.hpp"

namespace {

// The first two children bring 18 each, the third 35, the fourth 47 and every later child 73.
constexpr int each_of_first_two = 18;
constexpr int total_for_three = 71;
constexpr int total_for_four = 118;
constexpr int each_after_four = 73;

} // namespace

int total_allowance(int count)
{
    if (count <= 2) {
        return each_of_first_two * count;
    }
    if (count == 3) {
        return total_for_three;
    }
    return total_for_four + each_after_four * (count - 4);
}
