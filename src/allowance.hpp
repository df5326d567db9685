#ifndef ALLOWANCE_HPP
#define ALLOWANCE_HPP

// The numbers of children that the schedule covers.
inline constexpr int min_children = 0;
inline constexpr int max_children = 12;

// Total allowance for `count` children, min_children <= count <= max_children.
int total_allowance(int count);

#endif
