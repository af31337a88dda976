// Equation classification: splits an equation text into vector, relation or '=' form and parses
// the pieces; plus the short badges the equation lists show per row.
#include <optional>
#include <string>
#include <vector>

#include "expr/definitions.h"
#include "expr/expr.h"
#include "expr/program.h"
#include "expr/text.h"

namespace expr {

namespace {

// "(lhs) - (rhs)": the function whose sign or zero set the equation describes.
std::string difference_text(std::string_view lhs, std::string_view rhs) {
    std::string text;
    text.reserve(lhs.size() + rhs.size() + 7);
    text += '(';
    text += lhs;
    text += ") - (";
    text += rhs;
    text += ')';
    return text;
}

// Parses `text` into exprs[slot]; the parser's message on failure.
bool parse_into(std::string_view text, EquationForm& form, int slot, std::string& error,
                ParseOptions options) {
    Result<Expr> parsed = parse(text, options);
    if (!is_ok(parsed)) {
        error = error_of(parsed);
        return false;
    }
    form.exprs[slot] = std::move(std::get<0>(parsed));
    return true;
}

Result<EquationForm> single(FormKind kind, std::string_view text, ParseOptions options) {
    EquationForm form;
    form.kind = kind;
    std::string error;
    if (!parse_into(text, form, 0, error, options)) return error;
    return form;
}

// The position of the ']' closing the '[' at text[0], counting () [] {}; npos when there is none.
size_t closing_bracket(std::string_view text) {
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '(' || ch == '[' || ch == '{') {
            ++depth;
        } else if (ch == ')' || ch == ']' || ch == '}') {
            if (--depth == 0) return ch == ']' ? i : std::string_view::npos;
            if (depth < 0) return std::string_view::npos;
        }
    }
    return std::string_view::npos;
}

// [x(u), y(u)] or [x, y, z]: split at the commas outside any bracket. Restrictions after the ']'
// ([cos(u), sin(u)] {0 < u < pi}) restrict every component.
Result<EquationForm> classify_vector(std::string_view text, ParseOptions options) {
    std::string_view restrictions;
    if (text.back() != ']') {
        const size_t close = closing_bracket(text);
        const std::string_view rest =
            close == std::string_view::npos ? std::string_view() : trim_unicode_space(text.substr(close + 1));
        if (rest.empty() || rest.front() != '{') return std::string("missing closing ']' in parametric vector");
        restrictions = rest;
        text = text.substr(0, close + 1);
    }
    std::string_view inner = text.substr(1, text.size() - 2);
    std::vector<std::string_view> parts;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < inner.size(); ++i) {
        char ch = inner[i];
        if (ch == '(' || ch == '[' || ch == '{')
            ++depth;
        else if (ch == ')' || ch == ']' || ch == '}') {
            if (--depth < 0) return std::string("unbalanced parentheses in '[...]'");
        } else if (ch == ',' && depth == 0) {
            parts.push_back(inner.substr(start, i - start));
            start = i + 1;
        }
    }
    if (depth != 0) return std::string("unbalanced parentheses in '[...]'");
    parts.push_back(inner.substr(start));
    if (parts.size() != 2 && parts.size() != 3)
        return std::string("parametric vector must have 2 ('[x(u), y(u)]') or 3 ('[x, y, z]') components");

    EquationForm form;
    form.kind = parts.size() == 2 ? FormKind::Parametric2 : FormKind::Parametric3;
    std::string error;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string_view part = trim_unicode_space(parts[i]);
        const std::string restricted =
            restrictions.empty() ? std::string() : "(" + std::string(part) + ") " + std::string(restrictions);
        if (!parse_into(restrictions.empty() ? part : std::string_view(restricted), form, static_cast<int>(i), error,
                        options))
            return error;
    }
    return form;
}

// (x, y) or (x, y, z) when the text is one parenthesis with commas at its top level; nothing for any
// other text (a parenthesised value, "(x) + 1").
std::optional<Result<EquationForm>> classify_point(std::string_view text, ParseOptions options) {
    if (text.back() != ')') return std::nullopt;
    std::vector<std::string_view> parts;
    int depth = 0;
    size_t start = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '(' || ch == '[' || ch == '{') {
            ++depth;
        } else if (ch == ')' || ch == ']' || ch == '}') {
            if (--depth == 0 && i + 1 != text.size()) return std::nullopt; // the first '(' closes early
            if (depth < 0) return std::nullopt;
        } else if (ch == ',' && depth == 1) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (depth != 0 || parts.empty()) return std::nullopt;
    parts.push_back(text.substr(start, text.size() - 1 - start));
    if (parts.size() > 3) return std::string("a point has 2 ('(x, y)') or 3 ('(x, y, z)') coordinates");
    EquationForm form;
    form.kind = parts.size() == 2 ? FormKind::Point2 : FormKind::Point3;
    std::string error;
    for (size_t i = 0; i < parts.size(); ++i)
        if (!parse_into(trim_unicode_space(parts[i]), form, static_cast<int>(i), error, options)) return error;
    return form;
}

// The number of comparison signs other than '=' (<, <=, >, >=, ≤, ≥, !=, ≠), each pair counted once.
int comparison_signs(std::string_view s) {
    int count = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '<' || s[i] == '>' || (s[i] == '!' && i + 1 < s.size() && s[i + 1] == '=')) {
            ++count;
            if (i + 1 < s.size() && s[i + 1] == '=') ++i;
        } else if (s.substr(i, 3) == "\u2264" || s.substr(i, 3) == "\u2265" || s.substr(i, 3) == "\u2260") {
            ++count;
        }
    }
    return count;
}

// Whether "and", "or" or "not" stands in `s` as a word of its own, and is no definition's name (with one,
// a text that fails keeps the message it always had).
bool has_logic_word(std::string_view s, const Definitions* definitions) {
    const auto ident = [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
    };
    for (size_t i = 0; i < s.size();) {
        if (!ident(s[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < s.size() && ident(s[end])) ++end;
        const std::string word = ascii_lower(s.substr(i, end - i));
        if ((word == "and" || word == "or" || word == "not") &&
            (definitions == nullptr || definitions->find(word) == nullptr))
            return true;
        i = end;
    }
    return false;
}

// 0 < x < y < 1, x^2 + y^2 < 1 and y > 0: a region whose field is the condition's (see expr.h).
Result<EquationForm> classify_condition(std::string_view text, ParseOptions options) {
    Result<detail::ConditionRow> row = detail::parse_condition_row(text, options);
    if (!is_ok(row)) return error_of(row);
    const detail::ConditionRow& r = value_of(row);
    if (r.any_equality) return std::string("a region is made of '<', '<=', '>' and '>=' comparisons");
    EquationForm form;
    form.kind = FormKind::Inequality;
    form.relation = r.any_strict ? Relation::Less : Relation::LessEqual;
    form.exprs[0] = r.field;
    return form;
}

struct RelationPattern {
    std::string_view text;
    Relation relation;
};

// Searched in this order, each for its first occurrence: the two-character forms first so that
// "<=" is not read as "<" followed by a stray "=".
constexpr RelationPattern RELATION_PATTERNS[] = {
    {"<=", Relation::LessEqual},        {">=", Relation::GreaterEqual}, {"\u2264", Relation::LessEqual},
    {"\u2265", Relation::GreaterEqual}, {"<", Relation::Less},          {">", Relation::Greater},
};

bool has_relation_sign(std::string_view s) {
    return s.find_first_of("=<>") != std::string_view::npos || s.find("\u2264") != std::string_view::npos ||
           s.find("\u2265") != std::string_view::npos;
}

// White space removed and letters lower-cased. Only A-Z and capital theta matter: every other
// character keeps a left side out of the table whatever its case.
std::string normalise_left(std::string_view s) {
    std::string out;
    for (size_t pos = 0; pos < s.size();) {
        size_t start = pos;
        char32_t cp = decode_utf8(s, pos);
        if (is_unicode_space(cp)) continue;
        if (cp >= U'A' && cp <= U'Z')
            out += static_cast<char>(cp - U'A' + U'a');
        else if (cp == U'\u0398' || cp == U'\u03F4')
            append_utf8(out, U'\u03B8');
        else
            out += s.substr(start, pos - start);
    }
    return out;
}

struct ExplicitSide {
    std::string_view left;
    FormKind kind;
    Var dependent;
};

constexpr ExplicitSide EXPLICIT_SIDES[] = {
    {"y", FormKind::ExplicitY, VAR_Y},          {"f(x)", FormKind::ExplicitY, VAR_Y},
    {"f(x,t)", FormKind::ExplicitY, VAR_Y},     {"z", FormKind::ExplicitZ, VAR_Z},
    {"f(x,y)", FormKind::ExplicitZ, VAR_Z},     {"f(x,y,t)", FormKind::ExplicitZ, VAR_Z},
    {"w", FormKind::ExplicitW, VAR_W},          {"f(x,y,z)", FormKind::ExplicitW, VAR_W},
    {"f(x,y,z,t)", FormKind::ExplicitW, VAR_W}, {"r", FormKind::Polar, VAR_R},
    {"r(th)", FormKind::Polar, VAR_R},          {"r(\u03B8)", FormKind::Polar, VAR_R},
    {"r(theta)", FormKind::Polar, VAR_R},
};

} // namespace

Result<EquationForm> classify(std::string_view text) { return classify(text, ParseOptions{}); }

Result<EquationForm> classify(std::string_view text, ParseOptions options) {
    text = trim_unicode_space(text);
    if (text.empty()) return std::string("empty equation");
    if (text.front() == '[') return classify_vector(text, options);
    if (text.front() == '(')
        if (std::optional<Result<EquationForm>> point = classify_point(text, options)) return std::move(*point);

    // Relation signs and '=' count only outside braces.
    const std::string masked = detail::outside_braces(text);
    if (comparison_signs(masked) >= 2) return classify_condition(text, options);
    for (const RelationPattern& pattern : RELATION_PATTERNS) {
        size_t at = masked.find(pattern.text);
        if (at == std::string_view::npos) continue;
        std::string_view lhs = trim_unicode_space(text.substr(0, at));
        std::string_view rhs = trim_unicode_space(text.substr(at + pattern.text.size()));
        if (lhs.empty() || rhs.empty()) return "missing side of '" + std::string(pattern.text) + "'";
        if (has_relation_sign(std::string_view(masked).substr(at + pattern.text.size())))
            return std::string("chained relations are not supported");
        Result<EquationForm> result = single(FormKind::Inequality, difference_text(lhs, rhs), options);
        if (auto* form = std::get_if<0>(&result)) form->relation = pattern.relation;
        // x < 1 or y > 2 reads as one relation with a right side that does not parse.
        if (!is_ok(result) && has_logic_word(masked, options.definitions)) return classify_condition(text, options);
        return result;
    }

    size_t eq = masked.find('=');
    if (eq == std::string_view::npos) return single(FormKind::Expression, text, options);
    if (masked.find('=', eq + 1) != std::string_view::npos) return std::string("expected at most one '='");
    std::string_view lhs = trim_unicode_space(text.substr(0, eq));
    std::string_view rhs = trim_unicode_space(text.substr(eq + 1));
    if (lhs.empty() || rhs.empty()) return std::string("missing side of '='");

    const std::string left = normalise_left(lhs);
    for (const ExplicitSide& side : EXPLICIT_SIDES) {
        if (left != side.left) continue;
        Result<EquationForm> result = single(side.kind, rhs, options);
        const EquationForm* form = ok_ptr(result);
        // A right side that reads its own left variable (y = y^2 + x) is an implicit curve.
        if (form == nullptr || !form->expr().uses(side.dependent)) return result;
        break;
    }
    return single(FormKind::Implicit, difference_text(lhs, rhs), options);
}

const char* badge_2d(const Result<EquationForm>& result) {
    const EquationForm* form = ok_ptr(result);
    if (form == nullptr) return "ERR";
    switch (form->kind) {
    case FormKind::ExplicitY:
        return "y=f(x)";
    case FormKind::Polar:
        return "r(θ)";
    case FormKind::Implicit:
        return "F=0";
    case FormKind::Inequality:
        return "Ineq";
    case FormKind::Parametric2:
    case FormKind::Parametric3:
        return "[x,y]";
    case FormKind::Point2:
    case FormKind::Point3:
        return "(x,y)";
    case FormKind::Expression:
    case FormKind::ExplicitZ:
    case FormKind::ExplicitW:
        break;
    }
    const Expr& e = form->expr();
    if (e.uses(VAR_THETA) && !e.uses(VAR_X) && !e.uses(VAR_Y)) return "r(θ)";
    if (e.uses(VAR_Y)) return "F=0";
    return "y=f(x)";
}

const char* badge_3d(const Result<EquationForm>& result) {
    const EquationForm* form = ok_ptr(result);
    if (form == nullptr) return "ERR";
    switch (form->kind) {
    case FormKind::Expression:
        return form->expr().uses(VAR_Z) ? "F=0" : "z=f";
    case FormKind::ExplicitY:
    case FormKind::ExplicitZ:
    case FormKind::ExplicitW:
    case FormKind::Polar:
        return "z=f";
    case FormKind::Implicit:
    case FormKind::Inequality:
        return "F=0";
    case FormKind::Parametric2:
        return "2D";
    case FormKind::Parametric3:
        for (const Expr& e : form->exprs)
            if (e.uses(VAR_V)) return "S(u,v)";
        return "C(u)";
    case FormKind::Point2:
        return "2D";
    case FormKind::Point3:
        return "Point";
    }
    return "ERR";
}

} // namespace expr
