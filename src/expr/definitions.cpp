// The definitions table: left sides first (names, parameters, duplicates), then the graph of which row
// names which (cycles), then the right sides compiled so that every row comes after the rows it uses.
//
// [SECTION] Left sides
// [SECTION] Dependencies and cycles
// [SECTION] Right sides
// [SECTION] Table
#include "expr/definitions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>

#include "expr/body.h"
#include "expr/lexer.h"
#include "expr/names.h"
#include "expr/program.h"
#include "expr/text.h"

namespace expr {

namespace {

using detail::NameInfo;
using detail::Token;
using detail::TokKind;

//-----------------------------------------------------------------------------
// [SECTION] Left sides
//-----------------------------------------------------------------------------

// What the left side of a row says, before anything about other rows is known.
struct Header {
    std::string_view left, right; // trimmed sides of the '='
    std::string name;
    std::vector<std::string> params;
    bool function = false;
    std::string error; // the name is kept when only the parameters are wrong
};

// Why `name` cannot be defined (or be a function's parameter, `parameter`), or empty.
std::string name_error(std::string_view name, bool parameter) {
    const std::string quoted = "'" + std::string(name) + "'";
    if (name.size() > MAX_NAME_LENGTH)
        return quoted + " is too long (at most " + std::to_string(MAX_NAME_LENGTH) + " characters)";
    const NameInfo known = detail::lookup_name(name);
    if (known.yields) return {}; // a later built-in: the definition keeps the name
    switch (known.kind) {
    case NameInfo::Variable:
        return parameter ? std::string() : quoted + " is a variable";
    case NameInfo::Constant:
        return quoted + " is a constant";
    case NameInfo::Function1:
    case NameInfo::Function2:
    case NameInfo::Function3:
        return quoted + " is a built-in function";
    case NameInfo::CalculusCall:
    case NameInfo::Unknown:
        break;
    }
    // f(x) = ..., f(x, y) = ... are the explicit equation forms.
    if (!parameter && name == "f") return quoted + " is reserved for equations";
    return {};
}

// name-side = name [ "(" name { "," name } ")" ]
Header read_header(std::string_view text) {
    Header h;
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        h.error = "expected a definition: 'name = value' or 'name(x) = expression'";
        return h;
    }
    if (detail::outside_braces(text).find('=', eq + 1) != std::string::npos) {
        h.error = "expected at most one '='";
        return h;
    }
    h.left = trim_unicode_space(text.substr(0, eq));
    h.right = trim_unicode_space(text.substr(eq + 1));
    if (h.left.empty() || h.right.empty()) {
        h.error = "missing side of '='";
        return h;
    }
    const std::string lowered = ascii_lower(h.left);
    std::vector<Token> tokens;
    h.error = detail::lex(h.left, lowered, tokens);
    if (!h.error.empty()) return h;
    if (tokens.empty() || tokens[0].kind != TokKind::Ident) {
        h.error = "expected a name before '='";
        return h;
    }
    h.error = name_error(tokens[0].name(), false);
    if (!h.error.empty()) return h;
    h.name = std::string(tokens[0].name());
    if (tokens.size() == 1) return h;

    h.function = true;
    const std::string count_error =
        "a function takes 1 to " + std::to_string(MAX_FUNCTION_PARAMS) + " parameters";
    h.error = "invalid left side of a definition";
    if (tokens[1].kind != TokKind::LParen) return h;
    size_t pos = 2;
    if (pos + 1 == tokens.size() && tokens[pos].kind == TokKind::RParen) { // g() = 1
        h.error = count_error;
        return h;
    }
    for (;;) {
        if (pos >= tokens.size() || tokens[pos].kind != TokKind::Ident) return h;
        const std::string_view param = tokens[pos++].name();
        if (std::string problem = name_error(param, true); !problem.empty()) {
            h.error = std::move(problem);
            return h;
        }
        if (std::find(h.params.begin(), h.params.end(), param) != h.params.end()) {
            h.error = "duplicate parameter '" + std::string(param) + "'";
            return h;
        }
        h.params.emplace_back(param);
        if (pos >= tokens.size() || tokens[pos].kind != TokKind::Comma) break;
        ++pos;
    }
    if (pos + 1 != tokens.size() || tokens[pos].kind != TokKind::RParen) return h;
    h.error = h.params.size() > MAX_FUNCTION_PARAMS ? count_error : std::string();
    return h;
}

//-----------------------------------------------------------------------------
// [SECTION] Dependencies and cycles
//-----------------------------------------------------------------------------

// The defined names the right side of `h` mentions (its own parameters hide theirs), first use first.
// Lexing is enough: a name the parse never reaches only adds an edge, never removes one.
std::vector<std::string> names_mentioned(const Header& h,
                                         const std::map<std::string, size_t, std::less<>>& names) {
    std::vector<std::string> out;
    // A list's brackets and dots only separate names.
    std::string right(h.right);
    for (char& ch : right)
        if (ch == '[' || ch == ']' || ch == '.') ch = ' ';
    const std::string lowered = ascii_lower(right);
    std::vector<Token> tokens;
    if (!detail::lex(right, lowered, tokens, detail::LexMode::Value, true).empty()) return out; // the parse reports it
    for (const Token& tok : tokens) {
        if (tok.kind != TokKind::Ident) continue;
        const std::string_view name = tok.name();
        if (std::find(h.params.begin(), h.params.end(), name) != h.params.end()) continue;
        if (names.find(name) == names.end()) continue;
        if (std::find(out.begin(), out.end(), name) == out.end()) out.emplace_back(name);
    }
    return out;
}

// The shortest way from `from` back to itself over `edges`, as "g → h → g"; empty when there is none.
std::string cycle_through(size_t from, const std::vector<std::vector<size_t>>& edges,
                          const std::vector<Definition>& rows) {
    std::vector<size_t> parent(rows.size(), SIZE_MAX);
    std::deque<size_t> queue;
    for (size_t next : edges[from]) {
        if (next == from) return rows[from].name + " \u2192 " + rows[from].name;
        if (parent[next] == SIZE_MAX) {
            parent[next] = from;
            queue.push_back(next);
        }
    }
    while (!queue.empty()) {
        const size_t at = queue.front();
        queue.pop_front();
        for (size_t next : edges[at]) {
            if (next == from) {
                std::vector<size_t> path{from};
                for (size_t k = at; k != from; k = parent[k]) path.push_back(k);
                std::string text = rows[from].name;
                for (auto it = path.rbegin(); it != path.rend(); ++it) text += " \u2192 " + rows[*it].name;
                return text;
            }
            if (parent[next] == SIZE_MAX) {
                parent[next] = at;
                queue.push_back(next);
            }
        }
    }
    return {};
}

//-----------------------------------------------------------------------------
// [SECTION] Right sides
//-----------------------------------------------------------------------------

// The variables only a function's own parameters may name: definitions hold no coordinates.
constexpr uint16_t COORDINATES = (1u << VAR_X) | (1u << VAR_Y) | (1u << VAR_Z) | (1u << VAR_W) | (1u << VAR_U) |
                                 (1u << VAR_V) | (1u << VAR_THETA) | (1u << VAR_R) | (1u << VAR_RHO);
constexpr const char* VAR_NAMES[VAR_COUNT] = {"x", "y", "z", "w", "u", "v", "\u03B8", "r", "\u03C1"};


// The items of a list's inside, split at the commas outside brackets.
std::vector<std::string_view> list_items(std::string_view inside) {
    std::vector<std::string_view> items;
    int depth = 0;
    size_t from = 0;
    for (size_t i = 0; i < inside.size(); ++i) {
        const char ch = inside[i];
        if (ch == '(' || ch == '[' || ch == '{') ++depth;
        else if (ch == ')' || ch == ']' || ch == '}') --depth;
        else if (ch == ',' && depth == 0) {
            items.push_back(trim_unicode_space(inside.substr(from, i - from)));
            from = i + 1;
        }
    }
    items.push_back(trim_unicode_space(inside.substr(from)));
    if (items.size() == 1 && items[0].empty()) items.clear(); // []
    return items;
}

// Where an item holds a range's dots ("..." or "…"): {position, length}, or npos.
std::pair<size_t, size_t> range_dots(std::string_view item) {
    if (const size_t at = item.find("..."); at != std::string_view::npos) return {at, 3};
    if (const size_t at = item.find("\u2026"); at != std::string_view::npos) return {at, 3};
    return {std::string_view::npos, 0};
}

// Shortest text that reads back as exactly `value`.
std::string format_value(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Whether a right side is a list: "[...]", or "sort(name)" while no row defines 'sort'.
bool is_list_text(std::string_view right, const Definitions& d) {
    if (right.front() == '[') return true;
    const std::string lowered = ascii_lower(right);
    if (lowered.rfind("sort", 0) != 0 || d.find("sort") != nullptr) return false;
    const std::string_view rest = trim_unicode_space(std::string_view(lowered).substr(4));
    return rest.size() >= 2 && rest.front() == '(' && rest.back() == ')';
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Table
//-----------------------------------------------------------------------------

Definitions::Definitions() : values_(new double[MAX_PARAMS]()) {}

const Definition* Definitions::find(std::string_view name) const {
    const auto it = names_.find(name);
    return it == names_.end() ? nullptr : &rows_[it->second];
}

int Definitions::row_of(std::string_view name) const {
    const auto it = names_.find(name);
    return it == names_.end() ? -1 : static_cast<int>(it->second);
}

bool Definitions::set_value(size_t row, double value) {
    if (row >= rows_.size() || rows_[row].kind != Definition::Kind::Slider || !std::isfinite(value)) return false;
    rows_[row].value = value;
    values_[rows_[row].slot] = value;
    texts_[row] = left_[row] + " = " + format_value(value);
    return true;
}

size_t Definitions::members(uint64_t params_used) const {
    size_t count = SIZE_MAX;
    for (uint64_t bits = params_used & list_slots_; bits != 0; bits &= bits - 1)
        count = std::min(count, rows_[static_cast<size_t>(list_rows_[static_cast<size_t>(__builtin_ctzll(bits))])].members.size());
    return count == SIZE_MAX ? 0 : count;
}

void Definitions::member_values(uint64_t params_used, size_t k, double* out) const {
    std::copy_n(values_.get(), MAX_PARAMS, out);
    for (uint64_t bits = params_used & list_slots_; bits != 0; bits &= bits - 1) {
        const auto slot = static_cast<size_t>(__builtin_ctzll(bits));
        out[slot] = rows_[static_cast<size_t>(list_rows_[slot])].members[k];
    }
}

Definitions Definitions::compile(std::vector<std::string> texts, const Definitions* previous,
                                 const ListLibrary* lists) {
    Definitions d;
    const size_t n = texts.size();
    d.texts_ = std::move(texts);
    d.left_.resize(n);
    d.rows_.resize(n);
    std::vector<Header> headers(n);

    // Left sides and names; a repeated name belongs to its first row.
    for (size_t i = 0; i < n; ++i) {
        Definition& row = d.rows_[i];
        const std::string_view text = trim_unicode_space(d.texts_[i]);
        if (text.empty()) continue; // Kind::Empty
        headers[i] = read_header(text);
        const Header& h = headers[i];
        d.left_[i] = std::string(h.left);
        row.kind = Definition::Kind::Invalid;
        row.error = h.error;
        row.params = h.params;
        if (h.name.empty()) continue;
        row.name = h.name;
        if (!d.names_.emplace(h.name, i).second) row.error = "'" + h.name + "' is already defined";
    }
    for (size_t i = 0; i < n; ++i) {
        Definition& row = d.rows_[i];
        if (!row.ok()) continue;
        for (const std::string& param : row.params)
            if (d.names_.count(param) != 0) {
                row.error = "'" + param + "' is already defined";
                break;
            }
    }

    // Which rows each row names, and the rows that reach themselves.
    std::vector<std::vector<size_t>> edges(n);
    for (size_t i = 0; i < n; ++i) {
        if (!d.rows_[i].ok() || d.rows_[i].kind == Definition::Kind::Empty) continue;
        d.rows_[i].uses = names_mentioned(headers[i], d.names_);
        for (const std::string& name : d.rows_[i].uses) edges[i].push_back(d.names_.find(name)->second);
    }
    std::vector<std::string> cycles(n);
    for (size_t i = 0; i < n; ++i)
        if (d.rows_[i].ok() && !edges[i].empty()) cycles[i] = cycle_through(i, edges, d.rows_);
    for (size_t i = 0; i < n; ++i)
        if (!cycles[i].empty()) d.rows_[i].error = "recursive definition: " + cycles[i];

    d.lists_ = lists;
    d.list_rows_.assign(MAX_PARAMS, -1);
    size_t budget = MAX_TABLE_OPS; // instructions every expansion of the table may copy, lists included

    // A constant number of a list (a member or a range's end); false with the row's error set.
    const auto constant = [&](Definition& row, std::string_view text, double& value) {
        bool used = false;
        Result<Expr> body = detail::parse_body(text, d, {}, used, budget, row.name);
        if (!is_ok(body)) {
            row.error = error_of(body);
            return false;
        }
        const Expr& e = std::get<0>(body);
        if (e.vars_used != 0 || e.params_used != 0) {
            row.error = "the members of a list must be numbers";
            return false;
        }
        value = eval_reference(e, EvalVars{});
        return true;
    };
    // `[a, b, c]`, `[a ... b]`, `[a, b ... c]` or `sort(L)`: the members, or false with the row's error.
    const auto list_members = [&](Definition& row, std::string_view right) {
        if (right.front() != '[') { // sort(L)
            std::string_view inside = trim_unicode_space(right.substr(4));
            inside = trim_unicode_space(inside.substr(1, inside.size() - 2));
            const Definition* list = d.find(ascii_lower(inside));
            if (list == nullptr || list->kind != Definition::Kind::List || !list->ok()) {
                row.error = "'sort' takes a list";
                return false;
            }
            row.members = lists->sort(list->members);
            return true;
        }
        if (right.back() != ']') {
            row.error = "expected ']' at the end of the list";
            return false;
        }
        const std::vector<std::string_view> items = list_items(right.substr(1, right.size() - 2));
        for (size_t k = 0; k < items.size(); ++k) {
            const auto [at, length] = range_dots(items[k]);
            if (at == std::string_view::npos) {
                double v = 0.0;
                if (!constant(row, items[k], v)) return false;
                row.members.push_back(v);
                continue;
            }
            if (k + 1 != items.size() || items.size() > 2) {
                row.error = "a range is written [a ... b] or [a, b ... c]";
                return false;
            }
            double first = 0.0, last = 0.0, next = 0.0;
            if (!constant(row, items[k].substr(0, at), items.size() == 2 ? next : first) ||
                !constant(row, items[k].substr(at + length), last))
                return false;
            if (items.size() == 2) first = row.members.front();
            auto range = lists->range(first, items.size() == 2 ? std::optional<double>(next) : std::nullopt, last);
            if (const std::string* problem = std::get_if<std::string>(&range)) {
                row.error = *problem;
                return false;
            }
            row.members = std::move(std::get<0>(range));
        }
        if (row.members.size() > lists->max_members) {
            row.error = "a list has at most " + std::to_string(lists->max_members) + " members";
            return false;
        }
        return true;
    };

    std::vector<uint8_t> compiled(n, 0);
    // Compiles row i once. A slider gets its value here and its parameter index in the pass below.
    const auto compile_row = [&](size_t i) {
        Definition& row = d.rows_[i];
        if (compiled[i] || !row.ok() || row.kind == Definition::Kind::Empty) return;
        compiled[i] = 1;
        // A list: its members now, its parameter index in the pass below.
        if (const std::string_view right = headers[i].right; !headers[i].function && is_list_text(right, d)) {
            if (lists == nullptr) {
                row.error = "lists are not available here";
                return;
            }
            if (!list_members(row, right)) return;
            row.kind = Definition::Kind::List;
            return;
        }
        bool used_definition = false;
        // Every expansion's copy counts, so a table costs at most its budget however its rows nest.
        Result<Expr> body = detail::parse_body(headers[i].right, d, row.params, used_definition, budget, row.name);
        if (!is_ok(body)) {
            row.error = error_of(body);
            return;
        }
        row.body = std::move(std::get<0>(body));
        if (const uint16_t coordinates = row.body.vars_used & COORDINATES) {
            row.error = "'" + row.name + "' cannot use the variable '" +
                        VAR_NAMES[__builtin_ctz(coordinates)] + "'";
            row.body = Expr{};
            return;
        }
        if (headers[i].function) {
            row.kind = Definition::Kind::Function;
            return;
        }
        if (used_definition || row.body.vars_used != 0 || row.body.params_used != 0) {
            row.kind = Definition::Kind::Derived;
            return;
        }
        const double value = eval_reference(row.body, EvalVars{});
        row.body = Expr{};
        // A slider holds a number it can show, save and move over; inf or NaN is a mistake in the text.
        if (!std::isfinite(value)) {
            row.error = "'" + row.name + "' is not a finite number";
            return;
        }
        row.kind = Definition::Kind::Slider;
        row.value = value;
    };

    // Sliders name no definition, so they are compiled first; then each gets its parameter index before
    // any row reading it is compiled. A slider of `previous` keeps its index; new sliders take the lowest
    // free one. Only rows that are sliders now hold an index, so a name that stopped being a slider frees
    // its own.
    for (size_t i = 0; i < n; ++i)
        if (d.rows_[i].ok() && !headers[i].function && d.rows_[i].uses.empty()) compile_row(i);
    // Lists made of other lists (sort(L)) follow the lists they name; like sliders, lists hold an index.
    for (bool progress = true; progress;) {
        progress = false;
        for (size_t i = 0; i < n; ++i) {
            const Definition& row = d.rows_[i];
            if (compiled[i] || !row.ok() || headers[i].function || row.uses.empty()) continue;
            bool ready = true;
            for (size_t j : edges[i])
                ready = ready && compiled[j] && d.rows_[j].ok() && d.rows_[j].kind == Definition::Kind::List;
            if (!ready || !is_list_text(headers[i].right, d)) continue;
            compile_row(i);
            progress = true;
        }
    }
    std::vector<bool> taken(MAX_PARAMS, false);
    const auto holds_index = [](const Definition& row) {
        return row.kind == Definition::Kind::Slider || row.kind == Definition::Kind::List;
    };
    const auto is_slider = [&](size_t i) { return d.rows_[i].ok() && holds_index(d.rows_[i]); };
    if (previous != nullptr)
        for (size_t i = 0; i < n; ++i)
            if (const Definition* old = previous->find(d.rows_[i].name);
                is_slider(i) && old != nullptr && holds_index(*old) && !taken[old->slot]) {
                d.rows_[i].slot = old->slot;
                taken[old->slot] = true;
            }
    for (size_t i = 0, p = 0; i < n; ++i) {
        Definition& row = d.rows_[i];
        if (!is_slider(i) || row.slot >= 0) continue;
        while (p < size_t{MAX_PARAMS} && taken[p]) ++p;
        if (p == size_t{MAX_PARAMS}) {
            row.error = "too many parameters (at most " + std::to_string(MAX_PARAMS) + ")";
            row.kind = Definition::Kind::Invalid;
            continue;
        }
        taken[p] = true;
        row.slot = static_cast<int>(p);
    }
    for (size_t i = 0; i < n; ++i) {
        const Definition& row = d.rows_[i];
        if (!row.ok()) continue;
        if (row.kind == Definition::Kind::Slider) d.values_[row.slot] = row.value;
        if (row.kind == Definition::Kind::List) {
            d.values_[row.slot] = std::numeric_limits<double>::quiet_NaN();
            d.list_slots_ |= 1ull << row.slot;
            d.list_rows_[static_cast<size_t>(row.slot)] = static_cast<int>(i);
        }
    }

    // Right sides, every row after the rows it names: a depth-first walk with an explicit stack (a
    // document may chain thousands of rows). Rows on a cycle already have their error, so the walk
    // never comes back to a row in progress.
    std::vector<uint8_t> seen(n, 0);
    std::vector<std::pair<size_t, size_t>> walk; // row, index of the next edge to follow
    for (size_t root = 0; root < n; ++root) {
        if (seen[root]) continue;
        seen[root] = 1;
        walk.emplace_back(root, 0);
        while (!walk.empty()) {
            const size_t i = walk.back().first;
            const size_t next = walk.back().second++;
            if (d.rows_[i].ok() && next < edges[i].size()) {
                const size_t j = edges[i][next];
                if (!seen[j]) {
                    seen[j] = 1;
                    walk.emplace_back(j, 0);
                }
                continue;
            }
            compile_row(i);
            walk.pop_back();
        }
    }
    for (Definition& row : d.rows_)
        if (!row.ok()) row.kind = Definition::Kind::Invalid;
    d.expanded_ = MAX_TABLE_OPS - budget;
    return d;
}

} // namespace expr
