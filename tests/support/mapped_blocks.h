#pragma once
// What each block of a mapped object unpacks to when it is decoded alone, as a launcher decodes
// the blocks of the chunks it lacks.

#include <string>
#include <vector>

#include "patch/block_map.h"

namespace orvalis::test {

// The output of each mapped block, decoded alone from `object` (an empty string for a block
// that does not decode to the end).
std::vector<std::string> DecodeEachBlock(const std::string& object, const patch::BlockMap& map);

}  // namespace orvalis::test
