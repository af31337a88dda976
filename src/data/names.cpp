// The language's rule for column names, asked of the language's own definitions compiler.
#include <string>
#include <vector>

#include "data/table.h"
#include "data/text.h"
#include "expr/definitions.h"

namespace data {

namespace {

bool is_identifier(std::string_view name) {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (name.empty() || !letter(name.front())) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

} // namespace

std::string definition_name_error(std::string_view name) {
    if (!is_identifier(name))
        return quoted(name) + " is not a name: a name is a letter or '_', then letters, digits or '_'";
    if (read_cell(name).kind != CellRead::Bad) return quoted(name) + " reads as a cell value, not a name";
    // A one-row table "name = 0" meets every rule a definition's name meets, in the language's words.
    const expr::Definitions table = expr::Definitions::compile({std::string(name) + " = 0"});
    return table.row(0).error;
}

} // namespace data
