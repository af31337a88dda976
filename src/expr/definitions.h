// User definitions: named parameters (`k = 2.5`, `k = a + 1`) and functions (`g(x) = x^2 - 1`,
// `h(u, v) = u v`) that every other text may use once the table is passed to parse or classify through
// ParseOptions::definitions.
//
// A table is compiled as a whole from its rows' texts, in any order. A parameter whose right side reads
// nothing but numbers, constants and built-in functions is a slider: it gets a parameter index p,
// programs read it from EvalVars::params[p] (values()), so moving it changes no program. Any other
// parameter (one that reads a, b, c, t, ans or a definition) and every function is expanded where it is
// used: the compiled programs hold no calls, and the evaluators run them as any other.
//
// Names are the language's identifiers (letter or '_', then letters, digits, '_'; at most nine
// characters; any case) other than its variables, constants and built-in functions, and other than
// 'f', which the equation forms f(x) = ... keep. A name the language knows never means a definition, so
// no text that parses without definitions changes its meaning with them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "expr/expr.h"

namespace expr {

inline constexpr int MAX_FUNCTION_PARAMS = 4;

// Lists (`L = [1, 2, 3]`, `L = [0, 0.25 ... 2]`, `M = sort(L)`) and what the language asks of them:
// statistics (length(L), mean(L), min(L), ...), sorting and ranges. The data module answers (its
// `list_library()`); a table compiled without a library refuses list rows.
enum class ListStat : uint8_t { Length, Total, Mean, Median, Stdev, Min, Max };
struct ListLibrary {
    double (*stat)(ListStat, std::span<const double>) = nullptr;
    std::vector<double> (*sort)(std::span<const double>) = nullptr;
    // first, next - first, ... up to last; or the message why not.
    std::variant<std::vector<double>, std::string> (*range)(double first, std::optional<double> next,
                                                            double last) = nullptr;
    size_t max_members = 0;
};
inline constexpr size_t MAX_NAME_LENGTH = 9;
// What expanding definitions may copy in all rows of one table; the row that would pass it is refused.
inline constexpr size_t MAX_TABLE_OPS = 4'000'000;

// One compiled row of a definitions table.
struct Definition {
    enum class Kind : uint8_t {
        Empty,    // a blank row: defines nothing, no error
        Invalid,  // see `error`
        Slider,   // a parameter with a constant value: parameter index `slot`
        Derived,  // a parameter computed from others, a, b, c, t or ans: expanded where used
        Function, // expanded where called, its arguments substituted for `params`
        List,     // constant members; a text reading it is drawn once per member (parameter index `slot`)
    };
    Kind kind = Kind::Empty;
    std::string name;                // lower-cased; empty when the row names nothing valid
    std::vector<std::string> params; // Function: its parameter names, lower-cased, in order
    std::string error;               // the message shown on the row; empty when the row is valid
    int slot = -1;                   // Slider: its parameter index
    double value = 0.0;              // Slider: the value its text gives
    std::vector<double> members;     // List
    Expr body;                       // Derived and Function: the parser program (internal form)
    std::vector<std::string> uses;   // names of the definitions the right side names, first use first

    bool ok() const { return error.empty(); }
    bool is_parameter() const { return kind == Kind::Slider || kind == Kind::Derived; }
    // The variables (a, b, c, t, ans) and parameters read, through other definitions too; for a
    // function, besides its arguments.
    uint16_t vars_used() const { return body.vars_used; }
    uint64_t params_used() const {
        return kind == Kind::Slider || kind == Kind::List ? 1ull << slot : body.params_used;
    }
};

class Definitions {
public:
    Definitions();

    // Compiles every row. With `previous` (the table this one replaces), a slider whose name was a
    // slider there keeps its parameter index, so programs reading it stay the same.
    // `lists` (which must outlive the table) makes list rows possible.
    static Definitions compile(std::vector<std::string> texts, const Definitions* previous = nullptr,
                               const ListLibrary* lists = nullptr);

    size_t size() const { return rows_.size(); }
    const std::string& text(size_t row) const { return texts_[row]; }
    const Definition& row(size_t row) const { return rows_[row]; }
    // Instructions that expanding definitions copied while compiling, every row together: at most
    // MAX_TABLE_OPS, whatever the texts.
    size_t expanded() const { return expanded_; }

    // The definition named `name` (lower-cased), or nullptr; the first row of a name when it repeats.
    const Definition* find(std::string_view name) const;
    // Its row index, or -1.
    int row_of(std::string_view name) const;

    // The MAX_PARAMS slider values, for EvalVars::params. Stays valid as long as this table (moves
    // included: the values live on the heap).
    const double* values() const { return values_.get(); }
    // Moves slider `row` to `value` and rewrites its text ("k = 3.25", the left side as written), so the
    // texts stay the table's source; no program changes. False for a row that is no slider or a value
    // that is not finite.
    bool set_value(size_t row, double value);

    // Lists. A list reads as parameter `slot` whose value is NaN, except in the members of a text that
    // reads it: member k reads the k-th element of every list (the shortest list decides the count).
    const ListLibrary* lists() const { return lists_; }
    uint64_t list_slots() const { return list_slots_; }
    bool reads_list(uint64_t params_used) const { return (params_used & list_slots_) != 0; }
    // The members a text reading `params_used` has (only meaningful when it reads a list).
    size_t members(uint64_t params_used) const;
    // The MAX_PARAMS parameter values of member k, written to `out`; allocates nothing.
    void member_values(uint64_t params_used, size_t k, double* out) const;

private:
    std::vector<std::string> texts_;
    std::vector<std::string> left_; // per row: the left side as written, trimmed
    std::vector<Definition> rows_;
    std::map<std::string, size_t, std::less<>> names_; // name -> the row defining it
    std::unique_ptr<double[]> values_;
    size_t expanded_ = 0;
    const ListLibrary* lists_ = nullptr;
    uint64_t list_slots_ = 0;
    std::vector<int> list_rows_; // by parameter index: the row of the list there, or -1
};

} // namespace expr
