// The cursor through a model's flat weight list. Each component reads its values in a fixed order
// and leaves the cursor at the first value of the next component; the owning model checks the
// total count before anything is read.
#pragma once

#include <vector>

namespace qor {

using WeightIterator = std::vector<float>::const_iterator;

} // namespace qor
