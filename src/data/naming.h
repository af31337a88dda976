// How the data module makes up column names (internal): the numbered names of a graphing table and
// names derived from a header text that may not name a column.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace data::detail {

// True when a name may be given (its check passes and no column has it).
using NameFree = std::function<bool(const std::string& name)>;

// x1 for the first column (index 0), y1, y2, ... for the others: the first free one from x1, or from
// y<index>.
std::string numbered_name(size_t index, const NameFree& is_free);

// A free name close to `text`: its letters, digits and '_' (cut to nine characters, or with a number
// added), or numbered_name when nothing of it can start a name.
std::string name_from_text(std::string_view text, size_t index, const NameFree& is_free);

} // namespace data::detail
