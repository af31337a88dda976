// Recursive-descent parser emitting postfix code directly, with the evaluation-stack depth
// tracked at every emission so that evaluation can never overflow its fixed stack.
//
// [SECTION] Bracket groups
// [SECTION] Parser: values
// [SECTION] Parser: names, calls and definitions
// [SECTION] Parser: sums, products, integrals, derivatives
// [SECTION] Parser: conditions, restrictions, piecewise values
// [SECTION] Entry points
//
// User definitions (definitions.h) enter only where a name is none of the language's (or one of the
// names the language took on later, see NameInfo::yields): a parameter becomes a read of its slot, a
// derived parameter or a function call is replaced by the definition's program, the call's argument
// programs substituted for the function's parameters. So the evaluators and the optimiser only ever see
// the parser instructions.
//
// Grammar, lowest first (the brace forms, comparisons, loops and derivatives came after the rest; no text
// the rest accepts reads them):
//
//   expression     = additive { "{" condition "}" }                    restrictions
//   additive       = multiplicative { ("+" | "-") multiplicative }
//   multiplicative = unary { ("*" | "/" | "%") unary | implicit-factor }
//   unary          = { "+" | "-" } power
//   power          = primary [ "^" unary ]
//   primary        = number | "(" expression ")" | name | call | piecewise
//   piecewise      = "{" condition ":" expression { "," condition ":" expression } [ "," expression ] "}"
//                  | "{" condition "}"                                  1 where the condition holds
//   call           = name { "'" } "(" expression { "," expression } ")"
//                  | ("sum" | "prod" | "int") "(" expression "," local "," expression "," expression ")"
//                  | "diff" "(" expression "," variable [ "," expression ] ")"
//   condition      = conjunction { "or" conjunction }
//   conjunction    = negation { "and" negation }
//   negation       = { "not" } ( "(" condition ")" | expression relation expression { relation expression } )
//   relation       = "<" | "<=" | ">" | ">=" | "=" | "!="
//
// Inside braces (and in a whole-row condition) "and", "or" and "not" are words of the grammar, never names.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "expr/body.h"
#include "expr/definitions.h"
#include "expr/expr.h"
#include "expr/lexer.h"
#include "expr/names.h"
#include "expr/program.h"
#include "expr/text.h"

namespace expr {

namespace {

using detail::Calculus;
using detail::NameInfo;
using detail::Token;
using detail::TokKind;

// Bracket groups, calls and exponents recurse; beyond this many open levels the text is refused
// so that no input can exhaust the native stack. Hand-written formulas stay far below it.
constexpr int MAX_NESTING = 256;

const char* const TOO_DEEP = "expression too deeply nested";

// Expansion can multiply a program's length (g(g(g(x))) with g using x twice); past this many
// instructions a text is refused. A megabyte of plain text makes about as many.
constexpr size_t MAX_EXPANDED_OPS = 1'000'000;

// The highest order diff(expression, variable, n) and f''…'(x) take.
constexpr int MAX_DIFF_ORDER = 20;

// The names besides the language's that a text may use: the definitions, and inside a function body
// that function's parameters.
struct Scope {
    const Definitions* definitions = nullptr;
    const std::vector<std::string>* params = nullptr;
    // A definition's right side: the row's name, for the messages that refuse its expansion, and what
    // expanding may still copy in its table (each splice takes what it copies).
    std::string_view row;
    size_t* budget = nullptr;
};

//-----------------------------------------------------------------------------
// [SECTION] Bracket groups
//-----------------------------------------------------------------------------

// What the top level of a bracket group, or of one item of a brace group, holds.
enum GroupFlag : uint8_t { HAS_COLON = 1, HAS_COMMA = 2, HAS_RELATION = 4, HAS_LOGIC = 8 };

bool is_relation(TokKind kind) { return kind >= TokKind::Less && kind <= TokKind::NotEqual; }

bool is_logic_word(std::string_view name) { return name == "and" || name == "or" || name == "not"; }

// Facts about the bracket groups that decide how a group is read before it is read: whether "(" opens a
// condition or a value, whether "{" after a value is a restriction, where a sum's local variable is.
// Worked out in one pass, and only for texts that need them.
struct Groups {
    std::vector<uint32_t> first_comma; // per "(": its first top-level ",", or its ")" (or the end)
    std::vector<uint8_t> group;        // per "(" and "{": GroupFlags of its top level
    std::vector<uint8_t> item;         // per "{" and per "," at the top of a brace group: of the item after it

    explicit Groups(const std::vector<Token>& tokens) {
        const size_t n = tokens.size();
        first_comma.assign(n, static_cast<uint32_t>(n));
        group.assign(n, 0);
        item.assign(n, 0);
        struct Open {
            size_t at, item;
        };
        std::vector<Open> open;
        for (size_t i = 0; i < n; ++i) {
            const TokKind kind = tokens[i].kind;
            if (kind == TokKind::LParen || kind == TokKind::LBrace) {
                open.push_back({i, i});
                continue;
            }
            if (open.empty()) continue;
            Open& top = open.back();
            const bool brace = tokens[top.at].kind == TokKind::LBrace;
            uint8_t flag = 0;
            switch (kind) {
            case TokKind::RParen:
            case TokKind::RBrace:
                if (first_comma[top.at] == n) first_comma[top.at] = static_cast<uint32_t>(i);
                open.pop_back();
                continue;
            case TokKind::Comma:
                group[top.at] |= HAS_COMMA;
                if (first_comma[top.at] == n) first_comma[top.at] = static_cast<uint32_t>(i);
                if (brace) top.item = i;
                continue;
            case TokKind::Colon:
                flag = HAS_COLON;
                break;
            case TokKind::Ident:
                flag = is_logic_word(tokens[i].name()) ? HAS_LOGIC : 0;
                break;
            default:
                flag = is_relation(kind) ? HAS_RELATION : 0;
                break;
            }
            group[top.at] |= flag;
            if (brace) item[top.item] |= flag;
        }
    }
};

//-----------------------------------------------------------------------------
// [SECTION] Parser: values
//-----------------------------------------------------------------------------

class Parser {
public:
    Parser(const std::vector<Token>& tokens, Scope scope) : tokens_(tokens), scope_(scope) {
        root_.ops.reserve(tokens.size() + 4);
    }

    // expression, with nothing left over
    Result<Expr> run() {
        if (!expression()) return std::move(error_);
        return finish();
    }

    // condition, with nothing left over: a whole-row condition
    Result<detail::ConditionRow> run_condition() {
        keywords_ = true;
        if (!condition()) return std::move(error_);
        Result<Expr> field = finish();
        if (!is_ok(field)) return error_of(field);
        return detail::ConditionRow{std::move(std::get<0>(field)), any_strict_, any_equality_};
    }

    bool used_definition() const { return used_definition_; }

private:
    const std::vector<Token>& tokens_;
    Scope scope_;
    size_t pos_ = 0;
    Expr root_;          // the program, and the bodies of all its loops
    Expr* prog_ = &root_; // the program being emitted: root_, or a loop body being read
    int depth_ = 0;      // values on the simulated evaluation stack of *prog_
    int nesting_ = 0;    // open recursive levels
    std::string error_;
    bool used_definition_ = false;
    bool spliced_ = false;  // a program was spliced in: the read sets are counted again at the end
    size_t total_ops_ = 0;  // instructions spliced in, bodies included
    std::unique_ptr<Groups> groups_;
    bool keywords_ = false; // "and", "or", "not" are words of the grammar (inside braces, whole-row conditions)
    int braces_ = 0;        // open brace groups
    int loops_ = 0;         // loop bodies around the current position: the level of a new loop's local
    struct Local {
        std::string_view name;
        uint8_t var;
    };
    std::vector<Local> locals_; // innermost last
    bool any_strict_ = false, any_equality_ = false;

    // Counts one recursive level for the lifetime of a scope.
    struct Nest {
        int& level;
        explicit Nest(int& l) : level(++l) {}
        ~Nest() { --level; }
        bool ok() const { return level <= MAX_NESTING; }
    };

    Result<Expr> finish() {
        if (pos_ < tokens_.size())
            return "unexpected token '" + std::string(detail::display_text(tokens_[pos_])) + "'";
        // An argument a function ignores was read by the parse but is no longer in the program.
        if (used_definition_ || spliced_) detail::recount_reads(root_);
        return std::move(root_);
    }

    const Groups& groups() {
        if (!groups_) groups_ = std::make_unique<Groups>(tokens_);
        return *groups_;
    }

    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }
    bool at(TokKind kind) const { return pos_ < tokens_.size() && tokens_[pos_].kind == kind; }
    bool at_word(std::string_view word) const {
        return (keywords_ || braces_ > 0) && at(TokKind::Ident) && tokens_[pos_].name() == word;
    }

    bool push(OpTag tag, uint8_t arg, double value) {
        if (depth_ + 1 > MAX_STACK_DEPTH) return fail(TOO_DEEP);
        ++depth_;
        prog_->ops.push_back(Op{tag, arg, value});
        return true;
    }
    // An instruction that consumes `pops` values and pushes one (pops = 1 for unary ones).
    bool reduce(OpTag tag, int pops, uint8_t arg = 0, double value = 0.0) {
        int after = depth_ - pops + 1;
        if (after < 0 || after > MAX_STACK_DEPTH) return fail(TOO_DEEP);
        depth_ = after;
        prog_->ops.push_back(Op{tag, arg, value});
        return true;
    }
    bool call_two(TwoArgFn f) { return reduce(OpTag::CallTwo, 2, static_cast<uint8_t>(f)); }

    // expression = additive { restriction }
    bool expression() {
        if (!additive()) return false;
        while (at(TokKind::LBrace))
            if (!restriction()) return false;
        return true;
    }

    // additive = multiplicative { ("+" | "-") multiplicative }
    bool additive() {
        if (!multiplicative()) return false;
        while (at(TokKind::Plus) || at(TokKind::Minus)) {
            OpTag tag = tokens_[pos_++].kind == TokKind::Plus ? OpTag::Add : OpTag::Sub;
            if (!multiplicative() || !reduce(tag, 2)) return false;
        }
        return true;
    }

    // multiplicative = unary { ("*" | "/" | "%") unary | implicit-factor }
    // implicit-factor = power, when the next token is a number, a name or "(" (never "-", never a word
    // of a condition)
    bool multiplicative() {
        if (!unary()) return false;
        while (pos_ < tokens_.size()) {
            switch (tokens_[pos_].kind) {
            case TokKind::Star:
            case TokKind::Slash:
            case TokKind::Percent: {
                TokKind kind = tokens_[pos_++].kind;
                OpTag tag = kind == TokKind::Star    ? OpTag::Mul
                            : kind == TokKind::Slash ? OpTag::Div
                                                     : OpTag::Rem;
                if (!unary() || !reduce(tag, 2)) return false;
                break;
            }
            case TokKind::Ident:
                if (at_word("and") || at_word("or") || at_word("not")) return true;
                [[fallthrough]];
            case TokKind::Number:
            case TokKind::LParen:
                if (!power() || !reduce(OpTag::Mul, 2)) return false;
                break;
            default:
                return true;
            }
        }
        return true;
    }

    // unary = { "+" | "-" } power
    // Written as a loop, not a recursion, so sign chains of any length cost no native stack.
    bool unary() {
        size_t negations = 0;
        for (; at(TokKind::Plus) || at(TokKind::Minus); ++pos_)
            if (tokens_[pos_].kind == TokKind::Minus) ++negations;
        if (!power()) return false;
        // Two negations cancel bit for bit (a sign flip, NaN included), so a chain of any length costs
        // at most one instruction: a megabyte of minus signs must not become a megabyte of program.
        return negations % 2 == 0 || reduce(OpTag::Neg, 1);
    }

    // power = primary [ "^" unary ]   (right-associative through unary)
    bool power() {
        if (!primary()) return false;
        if (!at(TokKind::Caret)) return true;
        ++pos_;
        Nest nest(nesting_);
        if (!nest.ok()) return fail(TOO_DEEP);
        return unary() && reduce(OpTag::Pow, 2);
    }

    // primary = number | "(" expression ")" | variable | constant | call | piecewise
    bool primary() {
        if (pos_ >= tokens_.size()) return fail("unexpected end of expression");
        const Token& tok = tokens_[pos_];
        switch (tok.kind) {
        case TokKind::Number:
            ++pos_;
            return push(OpTag::Const, 0, tok.number);
        case TokKind::LParen: {
            ++pos_;
            Nest nest(nesting_);
            if (!nest.ok()) return fail(TOO_DEEP);
            if (!expression()) return false;
            if (!at(TokKind::RParen)) return fail("expected ')'");
            ++pos_;
            return true;
        }
        case TokKind::Ident:
            return name(tok);
        case TokKind::LBrace:
            return piecewise();
        default:
            return fail("unexpected '" + std::string(detail::display_text(tok)) + "'");
        }
    }

    //-----------------------------------------------------------------------------
    // [SECTION] Parser: names, calls and definitions
    //-----------------------------------------------------------------------------

    bool name(const Token& tok) {
        ++pos_;
        if (at(TokKind::Prime)) return derivative_call(tok.name());
        // Loop locals hide everything else, the innermost first; a function's parameters hide the
        // variables of the same name inside its body.
        for (auto it = locals_.rbegin(); it != locals_.rend(); ++it)
            if (it->name == tok.name()) return push(OpTag::Var, it->var, 0.0);
        if (scope_.params != nullptr)
            for (size_t i = 0; i < scope_.params->size(); ++i)
                if ((*scope_.params)[i] == tok.name())
                    return push(OpTag::Var, static_cast<uint8_t>(detail::ARG_PLACEHOLDER + i), 0.0);
        NameInfo info = detail::lookup_name(tok.name());
        if (info.yields && defined(tok.name()) != nullptr) return defined_name(tok.name());
        // min(L) and max(L) of a list (min and max otherwise take two or more values).
        if (info.kind == NameInfo::Function2 && (tok.name() == "min" || tok.name() == "max"))
            if (const Definition* list = list_argument())
                return list_statistic(tok.name() == "min" ? ListStat::Min : ListStat::Max, *list);
        switch (info.kind) {
        case NameInfo::Variable:
            prog_->vars_used |= static_cast<uint16_t>(1u << info.id);
            return push(OpTag::Var, info.id, 0.0);
        case NameInfo::Constant:
            return push(OpTag::Const, 0, info.value);
        case NameInfo::Function1:
        case NameInfo::Function2:
        case NameInfo::Function3:
            return call(tok.name(), info);
        case NameInfo::CalculusCall:
            return static_cast<Calculus>(info.id) == Calculus::Diff ? diff(tok.name())
                                                                    : loop(tok.name(), static_cast<Calculus>(info.id));
        case NameInfo::Unknown:
            break;
        }
        return defined_name(tok.name());
    }

    const Definition* defined(std::string_view name) const {
        return scope_.definitions != nullptr ? scope_.definitions->find(name) : nullptr;
    }

    // When the tokens ahead are "(" list ")": that list (its name is not looked at again).
    const Definition* list_argument() {
        if (pos_ + 2 >= tokens_.size() || tokens_[pos_].kind != TokKind::LParen ||
            tokens_[pos_ + 1].kind != TokKind::Ident || tokens_[pos_ + 2].kind != TokKind::RParen)
            return nullptr;
        const Definition* def = defined(tokens_[pos_ + 1].name());
        if (def == nullptr || def->kind != Definition::Kind::List) return nullptr;
        if (detail::lookup_name(tokens_[pos_ + 1].name()).kind != NameInfo::Unknown) return nullptr;
        pos_ += 3;
        used_definition_ = true;
        return def;
    }

    // A statistic of a list: a constant.
    bool list_statistic(ListStat stat, const Definition& list) {
        return push(OpTag::Const, 0, scope_.definitions->lists()->stat(stat, list.members));
    }

    // length(L), total(L), mean(L), median(L), stdev(L); sort(L) is a list and only a definition's whole
    // right side. True with `handled` false when `name` is none of them or its argument is no list.
    bool list_function(std::string_view name, bool& handled) {
        static constexpr std::pair<std::string_view, ListStat> STATS[] = {
            {"length", ListStat::Length}, {"total", ListStat::Total},   {"mean", ListStat::Mean},
            {"median", ListStat::Median}, {"stdev", ListStat::Stdev}};
        const auto found = std::find_if(std::begin(STATS), std::end(STATS), [&](const auto& e) { return e.first == name; });
        handled = found != std::end(STATS) || name == "sort";
        if (!handled) return true;
        const Definition* list = list_argument();
        if (list == nullptr) {
            handled = false;
            return true;
        }
        if (name == "sort") return fail("'sort' gives a list: define one, as 'm = sort(l)'");
        return list_statistic(found->second, *list);
    }

    // L[k]: k a constant whole number from 1 to the list's length.
    bool list_member(std::string_view name, const Definition& list) {
        ++pos_;
        const size_t start = prog_->ops.size();
        const int depth_before = depth_;
        if (!expression()) return false;
        if (!at(TokKind::RBracket)) return fail("expected ']' after the index of '" + std::string(name) + "'");
        ++pos_;
        Expr index;
        index.ops.assign(prog_->ops.begin() + static_cast<std::ptrdiff_t>(start), prog_->ops.end());
        prog_->ops.resize(start);
        depth_ = depth_before;
        for (const Op& op : index.ops)
            if (op.tag == OpTag::Var || is_loop(op.tag))
                return fail("the index of '" + std::string(name) + "' must be a constant");
        const double k = eval_reference(index, EvalVars{});
        const size_t n = list.members.size();
        if (!(k >= 1.0 && k <= static_cast<double>(n) && k == std::floor(k)))
            return fail(fmt::format("'{}' has members 1 to {}; there is no member {}", name, n, k));
        return push(OpTag::Const, 0, list.members[static_cast<size_t>(k) - 1]);
    }

    // A name the language does not know: a definition's, or an unknown identifier as without any.
    bool defined_name(std::string_view name) {
        const Definition* def = defined(name);
        if (def == nullptr && scope_.definitions != nullptr && scope_.definitions->lists() != nullptr) {
            bool handled = false;
            const bool ok = list_function(name, handled);
            if (handled) return ok;
        }
        if (def == nullptr) return fail("unknown identifier '" + std::string(name) + "'");
        used_definition_ = true;
        if (!def->ok()) return fail("uses '" + std::string(name) + "', which has an error");
        switch (def->kind) {
        case Definition::Kind::Slider:
            prog_->params_used |= 1ull << def->slot;
            return push(OpTag::Var, static_cast<uint8_t>(VAR_PARAM + def->slot), 0.0);
        case Definition::Kind::Derived:
            return splice(name, def->body, {}, {});
        case Definition::Kind::Function:
            return user_call(name, def->body, def->params.size());
        case Definition::Kind::List:
            if (at(TokKind::LBracket)) return list_member(name, *def);
            prog_->params_used |= 1ull << def->slot;
            return push(OpTag::Var, static_cast<uint8_t>(VAR_PARAM + def->slot), 0.0);
        case Definition::Kind::Empty:
        case Definition::Kind::Invalid: // a row not compiled yet: only a cycle could lead here
            break;
        }
        return fail("uses '" + std::string(name) + "', which has an error");
    }

    // user-call = name "(" expression { "," expression } ")"   with exactly `arity` arguments
    bool user_call(std::string_view fn, const Expr& body, size_t arity) {
        if (!at(TokKind::LParen)) return fail("expected '(' after function '" + std::string(fn) + "'");
        ++pos_;
        Nest nest(nesting_);
        if (!nest.ok()) return fail(TOO_DEEP);
        const size_t start = prog_->ops.size();
        const int depth_before = depth_;
        std::vector<size_t> bounds{0}; // argument k is args[bounds[k] .. bounds[k + 1])
        if (!expression()) return false;
        bounds.push_back(prog_->ops.size() - start);
        while (at(TokKind::Comma)) {
            ++pos_;
            if (!expression()) return false;
            bounds.push_back(prog_->ops.size() - start);
        }
        if (!at(TokKind::RParen)) return fail("expected ')' after '" + std::string(fn) + "' arguments");
        ++pos_;
        if (bounds.size() - 1 != arity)
            return fail("'" + std::string(fn) + "' expects " + std::to_string(arity) +
                        (arity == 1 ? " argument" : " arguments"));
        std::vector<Op> args(prog_->ops.begin() + static_cast<std::ptrdiff_t>(start), prog_->ops.end());
        prog_->ops.resize(start);
        depth_ = depth_before;
        return splice(fn, body, args, bounds);
    }

    // Appends `piece` (a parser program whose loops name bodies in piece.bodies, with placeholders for a
    // function's parameters) to the program being emitted: argument k's program in place of each read of
    // parameter k, the piece's bodies added to the list, its loops and locals moved up by the loops around
    // the call. The stack depth of the result is checked instruction by instruction.
    bool splice(std::string_view name, const Expr& piece, const std::vector<Op>& args,
                const std::vector<size_t>& bounds, int shift = -1) {
        if (shift < 0) shift = loops_;
        // Without arguments (a derived parameter, a derivative inside a function's body) placeholders stay.
        const auto argument = [&](const Op& op) { return bounds.empty() ? -1 : detail::placeholder_index(op); };
        const auto length_of = [&](const std::vector<Op>& ops) {
            size_t length = 0;
            for (const Op& op : ops) {
                const int k = argument(op);
                length += k < 0 ? 1 : bounds[k + 1] - bounds[k];
            }
            return length;
        };
        size_t length = length_of(piece.ops), body_length = 0;
        for (const Expr& body : piece.bodies) body_length += length_of(body.ops);
        if (prog_->ops.size() + length > MAX_EXPANDED_OPS || total_ops_ + body_length > MAX_EXPANDED_OPS)
            return fail(scope_.row.empty()
                            ? "expression too long after expanding '" + std::string(name) + "'"
                            : fmt::format("'{}' expands beyond {} instructions", scope_.row, MAX_EXPANDED_OPS));
        if (scope_.budget != nullptr) {
            if (length + body_length > *scope_.budget)
                return fail(fmt::format("'{}' expands beyond {} instructions in all definitions", scope_.row,
                                        MAX_TABLE_OPS));
            *scope_.budget -= length + body_length;
        }
        total_ops_ += body_length;
        const std::string too_deep = std::string(TOO_DEEP) + " after expanding '" + std::string(name) + "'";
        const double offset = static_cast<double>(root_.bodies.size());
        bool nested_too_deeply = false;
        const auto moved = [&](Op op) {
            if (is_loop(op.tag)) {
                nested_too_deeply = nested_too_deeply || op.arg + shift >= MAX_LOCALS;
                op.arg = static_cast<uint8_t>(op.arg + shift);
                op.value += offset;
            } else if (op.tag == OpTag::Var && op.arg >= VAR_LOCAL && op.arg < VAR_LOCAL + MAX_LOCALS) {
                op.arg = static_cast<uint8_t>(op.arg + shift);
            }
            return op;
        };
        for (const Expr& body : piece.bodies) {
            Expr copy;
            copy.ops.reserve(length_of(body.ops));
            for (const Op& op : body.ops) {
                const int k = argument(op);
                if (k < 0)
                    copy.ops.push_back(moved(op));
                else
                    copy.ops.insert(copy.ops.end(), args.begin() + static_cast<std::ptrdiff_t>(bounds[k]),
                                    args.begin() + static_cast<std::ptrdiff_t>(bounds[k + 1]));
            }
            if (detail::max_depth(copy.ops.data(), copy.ops.size()) > MAX_STACK_DEPTH) return fail(too_deep);
            root_.bodies.push_back(std::move(copy));
        }
        if (nested_too_deeply) return fail(NESTED_LOOPS);
        int depth = depth_;
        auto append = [&](const Op& op) {
            depth += stack_effect(op.tag);
            prog_->ops.push_back(op);
            return depth <= MAX_STACK_DEPTH;
        };
        prog_->ops.reserve(prog_->ops.size() + length);
        for (const Op& op : piece.ops) {
            const int k = argument(op);
            if (k < 0) {
                if (!append(moved(op))) return fail(too_deep);
                continue;
            }
            for (size_t i = bounds[k]; i < bounds[k + 1]; ++i)
                if (!append(args[i])) return fail(too_deep);
        }
        if (nested_too_deeply) return fail(NESTED_LOOPS);
        spliced_ = spliced_ || !piece.bodies.empty();
        ++depth_;
        return true;
    }

    // call = name "(" expression { "," expression } ")"   with the arity of the name
    bool call(std::string_view fn, const NameInfo& info) {
        if (!at(TokKind::LParen)) return fail("expected '(' after function '" + std::string(fn) + "'");
        ++pos_;
        Nest nest(nesting_);
        if (!nest.ok()) return fail(TOO_DEEP);
        if (!expression()) return false;

        if (info.variadic) {
            // min(a, b, c) folds to min(min(a, b), c).
            int count = 1;
            while (at(TokKind::Comma)) {
                ++pos_;
                if (!expression() || !reduce(OpTag::CallTwo, 2, info.id)) return false;
                ++count;
            }
            if (count < 2) return fail(fmt::format("'{}' expects at least 2 arguments", fn));
        } else {
            for (int i = 1; i < info.arity; ++i) {
                if (!at(TokKind::Comma))
                    return fail("function '" + std::string(fn) + "' expects " + std::to_string(info.arity) +
                                " arguments");
                ++pos_;
                if (!expression()) return false;
            }
        }
        if (!at(TokKind::RParen)) return fail("expected ')' after '" + std::string(fn) + "' arguments");
        ++pos_;
        switch (info.kind) {
        case NameInfo::Function1:
            return reduce(OpTag::CallOne, 1, info.id);
        case NameInfo::Function2:
            return info.variadic || reduce(OpTag::CallTwo, 2, info.id);
        default:
            return reduce(OpTag::CallThree, 3, info.id);
        }
    }

    //-----------------------------------------------------------------------------
    // [SECTION] Parser: sums, products, integrals, derivatives
    //-----------------------------------------------------------------------------

    static constexpr const char* NESTED_LOOPS = "sums, products and integrals nested too deeply";

    // loop = ("sum" | "prod" | "int") "(" expression "," local "," expression "," expression ")"
    // The body is read with the local variable in scope, into a program of its own; the bounds are
    // read as part of the program around it.
    bool loop(std::string_view fn, Calculus kind) {
        const std::string name(fn);
        if (!at(TokKind::LParen)) return fail("expected '(' after function '" + name + "'");
        const size_t open = pos_;
        const size_t comma = groups().first_comma[open];
        // The local variable's name stands after the body; it is looked for first.
        if (comma >= tokens_.size() || tokens_[comma].kind != TokKind::Comma)
            return fail("function '" + name + "' expects 4 arguments");
        if (comma + 1 >= tokens_.size() || tokens_[comma + 1].kind != TokKind::Ident)
            return fail("expected a variable name as the second argument of '" + name + "'");
        const std::string_view local = tokens_[comma + 1].name();
        const NameInfo known = detail::lookup_name(local);
        const bool reserved = (known.kind != NameInfo::Unknown && known.kind != NameInfo::Variable) ||
                              is_logic_word(local);
        if (reserved) return fail("'" + std::string(local) + "' cannot be the variable of '" + name + "'");
        if (loops_ >= MAX_LOCALS) return fail(NESTED_LOOPS);
        ++pos_;
        Nest nest(nesting_);
        if (!nest.ok()) return fail(TOO_DEEP);

        const uint8_t level = static_cast<uint8_t>(loops_);
        Expr body;
        {
            Expr* const outer = prog_;
            const int outer_depth = depth_;
            prog_ = &body;
            depth_ = 0;
            locals_.push_back(Local{local, static_cast<uint8_t>(VAR_LOCAL + level)});
            ++loops_;
            const bool ok = expression();
            --loops_;
            locals_.pop_back();
            prog_ = outer;
            depth_ = outer_depth;
            if (!ok) return false;
        }
        if (!at(TokKind::Comma)) return fail("expected ')' after '" + name + "' arguments");
        pos_ += 3; // ",", the local's name, ","
        if (pos_ > tokens_.size() || tokens_[pos_ - 1].kind != TokKind::Comma)
            return fail("function '" + name + "' expects 4 arguments");
        const size_t from = prog_->ops.size();
        if (!expression()) return false;
        if (!at(TokKind::Comma)) return fail("function '" + name + "' expects 4 arguments");
        ++pos_;
        const size_t to = prog_->ops.size();
        if (!expression()) return false;
        if (!at(TokKind::RParen)) return fail("expected ')' after '" + name + "' arguments");
        ++pos_;

        // Constant bounds are checked now; others give NaN where they span too many terms.
        const size_t end = prog_->ops.size();
        if (kind != Calculus::Int && detail::is_constant(prog_->ops, from, end)) {
            const double terms = std::round(constant_value(to, end)) - std::round(constant_value(from, to)) + 1.0;
            if (terms > MAX_LOOP_TERMS)
                return fail(fmt::format("too many terms in '{}' (at most {:.0f})", name, MAX_LOOP_TERMS));
        }
        total_ops_ += body.ops.size();
        if (total_ops_ > MAX_EXPANDED_OPS) return fail("expression too long");
        prog_->vars_used |= body.vars_used;
        prog_->params_used |= body.params_used;
        const double index = static_cast<double>(root_.bodies.size());
        root_.bodies.push_back(std::move(body));
        const OpTag tag = kind == Calculus::Sum ? OpTag::Sum : kind == Calculus::Prod ? OpTag::Prod : OpTag::Integral;
        return reduce(tag, 2, level, index);
    }

    // The value of ops[from, to) of the program being emitted, a constant.
    double constant_value(size_t from, size_t to) const {
        Expr program;
        program.ops.assign(prog_->ops.begin() + static_cast<std::ptrdiff_t>(from),
                           prog_->ops.begin() + static_cast<std::ptrdiff_t>(to));
        return eval_reference(program, EvalVars{});
    }

    // diff = "diff" "(" expression "," variable [ "," order ] ")"
    bool diff(std::string_view fn) {
        if (!at(TokKind::LParen)) return fail("expected '(' after function '" + std::string(fn) + "'");
        ++pos_;
        Nest nest(nesting_);
        if (!nest.ok()) return fail(TOO_DEEP);
        const size_t start = prog_->ops.size();
        const int depth_before = depth_;
        if (!expression()) return false;
        if (!at(TokKind::Comma)) return fail("function 'diff' expects 2 or 3 arguments");
        ++pos_;
        if (!at(TokKind::Ident)) return fail("expected a variable name as the second argument of 'diff'");
        uint8_t var = 0;
        if (!differentiation_variable(tokens_[pos_++].name(), var)) return false;
        int order = 1;
        if (at(TokKind::Comma)) {
            ++pos_;
            const size_t order_start = prog_->ops.size();
            if (!expression()) return false;
            if (!constant_order(order_start, order)) return false;
            prog_->ops.resize(order_start);
            --depth_;
        }
        if (!at(TokKind::RParen)) return fail("expected ')' after 'diff' arguments");
        ++pos_;
        Expr piece;
        piece.ops.assign(prog_->ops.begin() + static_cast<std::ptrdiff_t>(start), prog_->ops.end());
        piece.bodies = root_.bodies;
        prog_->ops.resize(start);
        depth_ = depth_before;
        return spliced_derivative("diff", piece, var, order, loops_, {}, {}, 0);
    }

    // The order of diff(e, x, n): a constant whole number 0 .. MAX_DIFF_ORDER.
    bool constant_order(size_t from, int& order) {
        const std::string message = fmt::format("the order of 'diff' must be a whole number from 0 to {}", MAX_DIFF_ORDER);
        if (!detail::is_constant(prog_->ops, from, prog_->ops.size())) return fail(message);
        const double n = constant_value(from, prog_->ops.size());
        if (!(n >= 0.0 && n <= MAX_DIFF_ORDER && n == std::floor(n))) return fail(message);
        order = static_cast<int>(n);
        return true;
    }

    // The variable of diff(e, v): a local, a function's parameter, a variable other than r and rho (which
    // follow x, y and z), or a slider.
    bool differentiation_variable(std::string_view name, uint8_t& var) {
        for (auto it = locals_.rbegin(); it != locals_.rend(); ++it)
            if (it->name == name) {
                var = it->var;
                return true;
            }
        if (scope_.params != nullptr)
            for (size_t i = 0; i < scope_.params->size(); ++i)
                if ((*scope_.params)[i] == name) {
                    var = static_cast<uint8_t>(detail::ARG_PLACEHOLDER + i);
                    return true;
                }
        const NameInfo info = detail::lookup_name(name);
        const Definition* def = defined(name);
        if (info.kind == NameInfo::Variable && !(info.yields && def != nullptr)) {
            if (info.id == VAR_R || info.id == VAR_RHO)
                return fail("cannot differentiate with respect to '" + std::string(name) + "'");
            var = info.id;
            return true;
        }
        if (def != nullptr && (info.kind == NameInfo::Unknown || info.yields)) {
            used_definition_ = true;
            if (def->kind == Definition::Kind::Slider) {
                var = static_cast<uint8_t>(VAR_PARAM + def->slot);
                return true;
            }
            return fail("cannot differentiate with respect to '" + std::string(name) + "'");
        }
        if (info.kind == NameInfo::Unknown) return fail("unknown identifier '" + std::string(name) + "'");
        return fail("expected a variable name as the second argument of 'diff'");
    }

    // name "'"... "(" expression ")": the derivative of a function of one variable at the argument.
    bool derivative_call(std::string_view fn) {
        int order = 0;
        for (; at(TokKind::Prime); ++pos_) ++order;
        if (order > MAX_DIFF_ORDER) return fail(fmt::format("at most {} primes", MAX_DIFF_ORDER));
        const std::string one_variable = "'" + std::string(fn) + "' is not a function of one variable";
        const NameInfo info = detail::lookup_name(fn);
        const Definition* def = defined(fn);
        Expr body;
        const Expr* program = &body;
        if (def != nullptr && (info.kind == NameInfo::Unknown || info.yields)) {
            used_definition_ = true;
            if (!def->ok()) return fail("uses '" + std::string(fn) + "', which has an error");
            if (def->kind != Definition::Kind::Function || def->params.size() != 1) return fail(one_variable);
            program = &def->body;
        } else if (info.kind == NameInfo::Function1) {
            body.ops = {Op{OpTag::Var, detail::ARG_PLACEHOLDER, 0.0}, Op{OpTag::CallOne, info.id, 0.0}};
        } else if (info.kind == NameInfo::Unknown) {
            return fail("unknown identifier '" + std::string(fn) + "'");
        } else {
            return fail(one_variable);
        }
        Result<Expr> d = detail::derivative(*program, detail::ARG_PLACEHOLDER, order, 0, MAX_EXPANDED_OPS);
        if (!is_ok(d)) return fail(error_of(d));
        return user_call(fn, value_of(d), 1);
    }

    bool spliced_derivative(std::string_view fn, const Expr& piece, uint8_t var, int order, int level,
                            const std::vector<Op>& args, const std::vector<size_t>& bounds, int shift) {
        Result<Expr> d = detail::derivative(piece, var, order, level, MAX_EXPANDED_OPS);
        if (!is_ok(d)) return fail(error_of(d));
        spliced_ = true;
        return splice(fn, value_of(d), args, bounds, shift);
    }

    //-----------------------------------------------------------------------------
    // [SECTION] Parser: conditions, restrictions, piecewise values
    //-----------------------------------------------------------------------------

    // restriction = "{" condition "}": the value where the condition holds, NaN elsewhere
    bool restriction() {
        if (groups().group[pos_] & (HAS_COLON | HAS_COMMA)) return fail("expected an operator before '{'");
        ++pos_;
        Nest nest(nesting_);
        if (!nest.ok()) return fail(TOO_DEEP);
        if (at(TokKind::RBrace)) return fail("empty '{}'");
        ++braces_;
        if (!condition()) return false;
        if (!at(TokKind::RBrace)) return fail("expected '}'");
        ++pos_;
        --braces_;
        return call_two(TwoArgFn::Restrict);
    }

    // piecewise = "{" condition ":" value { "," condition ":" value } [ "," value ] "}" | "{" condition "}"
    // Compiled to Select(c1, v1, Select(c2, v2, … default)), NaN as the default when there is none.
    bool piecewise() {
        const size_t open = pos_++;
        Nest nest(nesting_);
        if (!nest.ok()) return fail(TOO_DEEP);
        if (at(TokKind::RBrace)) return fail("empty '{}'");
        ++braces_;
        int branches = 0;
        bool has_default = false;
        for (;;) {
            const uint8_t item = groups().item[pos_ - 1];
            if (item & HAS_COLON) {
                if (!condition()) return false;
                if (!at(TokKind::Colon)) return fail("expected ':' after a condition");
                ++pos_;
                if (!expression()) return false;
                ++branches;
            } else if (item & (HAS_RELATION | HAS_LOGIC)) {
                // A condition alone stands for 1 where it holds.
                if (pos_ - 1 != open || (groups().group[open] & HAS_COMMA)) return fail("expected ':' after a condition");
                if (!condition() || !push(OpTag::Const, 0, 1.0)) return false;
                ++branches;
            } else {
                if (!expression()) return false;
                if (!at(TokKind::RBrace)) return fail("only the last value of '{...}' may go without a condition");
                if (branches == 0) return fail("expected a comparison");
                has_default = true;
            }
            if (!at(TokKind::Comma)) break;
            ++pos_;
        }
        if (!at(TokKind::RBrace)) return fail("expected '}'");
        ++pos_;
        --braces_;
        if (!has_default && !push(OpTag::Const, 0, std::numeric_limits<double>::quiet_NaN())) return false;
        for (int i = 0; i < branches; ++i)
            if (!reduce(OpTag::CallThree, 3, static_cast<uint8_t>(ThreeArgFn::Select))) return false;
        return true;
    }

    // condition = conjunction { "or" conjunction }
    bool condition() {
        Nest nest(nesting_);
        if (!nest.ok()) return fail(TOO_DEEP);
        if (!conjunction()) return false;
        while (at_word("or")) {
            ++pos_;
            if (!conjunction() || !call_two(TwoArgFn::Or)) return false;
        }
        return true;
    }

    // conjunction = negation { "and" negation }
    bool conjunction() {
        if (!negation()) return false;
        while (at_word("and")) {
            ++pos_;
            if (!negation() || !call_two(TwoArgFn::And)) return false;
        }
        return true;
    }

    // negation = { "not" } ( "(" condition ")" | chain ); "not" flips the sign of the field.
    bool negation() {
        size_t nots = 0;
        for (; at_word("not"); ++pos_) ++nots;
        if (at(TokKind::LParen) && (groups().group[pos_] & (HAS_RELATION | HAS_LOGIC))) {
            ++pos_;
            if (!condition()) return false;
            if (!at(TokKind::RParen)) return fail("expected ')'");
            ++pos_;
        } else if (!chain()) {
            return false;
        }
        return nots % 2 == 0 || reduce(OpTag::Neg, 1);
    }

    // chain = expression relation expression { relation expression }: a < b < c is (a < b) and (b < c),
    // the middle value's program written twice (the optimiser computes it once).
    bool chain() {
        if (!expression()) return false;
        if (!is_relation_here()) return fail("expected a comparison");
        size_t right = 0, right_end = 0;
        for (int links = 0; is_relation_here(); ++links) {
            const TokKind kind = tokens_[pos_++].kind;
            if (links > 0 && !copy(right, right_end)) return false;
            right = prog_->ops.size();
            if (!expression()) return false;
            right_end = prog_->ops.size();
            if (!call_two(relation_fn(kind))) return false;
            if (links > 0 && !call_two(TwoArgFn::And)) return false;
        }
        return true;
    }

    bool is_relation_here() const { return pos_ < tokens_.size() && is_relation(tokens_[pos_].kind); }

    TwoArgFn relation_fn(TokKind kind) {
        switch (kind) {
        case TokKind::Less:
            any_strict_ = true;
            return TwoArgFn::Less;
        case TokKind::LessEqual:
            return TwoArgFn::LessEqual;
        case TokKind::Greater:
            any_strict_ = true;
            return TwoArgFn::Greater;
        case TokKind::GreaterEqual:
            return TwoArgFn::GreaterEqual;
        case TokKind::Equal:
            any_equality_ = true;
            return TwoArgFn::Equal;
        default:
            any_equality_ = true;
            any_strict_ = true;
            return TwoArgFn::NotEqual;
        }
    }

    // Appends a copy of ops[from, to) of the program being emitted, a complete value.
    bool copy(size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const Op op = prog_->ops[i];
            if (stack_effect(op.tag) > 0) {
                if (!push(op.tag, op.arg, op.value)) return false;
            } else if (!reduce(op.tag, 1 - stack_effect(op.tag), op.arg, op.value)) {
                return false;
            }
        }
        return true;
    }
};

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Entry points
//-----------------------------------------------------------------------------

Result<Expr> parse(std::string_view text) { return parse(text, ParseOptions{}); }

Result<Expr> parse(std::string_view text, ParseOptions options) {
    // Lower-casing A-Z keeps every byte offset, so identifier tokens can view into this copy.
    const std::string lowered = ascii_lower(text);
    std::vector<Token> tokens;
    const bool brackets = options.definitions != nullptr && options.definitions->list_slots() != 0;
    std::string error = detail::lex(text, lowered, tokens, detail::LexMode::Value, brackets);
    if (!error.empty()) return error;
    if (tokens.empty()) return std::string("empty expression");
    Result<Expr> program = Parser(tokens, Scope{options.definitions, nullptr, {}, nullptr}).run();
    if (!options.optimize || !is_ok(program)) return program;
    return optimize(value_of(program), options.reduce_powers);
}

bool same_program(const Expr& a, const Expr& b) {
    if (a.vars_used != b.vars_used || a.params_used != b.params_used || a.ops.size() != b.ops.size() ||
        a.bodies.size() != b.bodies.size())
        return false;
    for (size_t i = 0; i < a.ops.size(); ++i) {
        const Op& p = a.ops[i];
        const Op& q = b.ops[i];
        if (p.tag != q.tag || p.arg != q.arg || std::memcmp(&p.value, &q.value, sizeof p.value) != 0)
            return false;
    }
    for (size_t i = 0; i < a.bodies.size(); ++i)
        if (!same_program(a.bodies[i], b.bodies[i])) return false;
    return true;
}

bool has_conditions(const Expr& e) {
    for (const Op& op : e.ops)
        if ((op.tag == OpTag::CallTwo && op.arg == static_cast<uint8_t>(TwoArgFn::Restrict)) ||
            (op.tag == OpTag::CallThree && op.arg == static_cast<uint8_t>(ThreeArgFn::Select)))
            return true;
    for (const Expr& body : e.bodies)
        if (has_conditions(body)) return true;
    return false;
}

namespace detail {

Result<Expr> parse_body(std::string_view text, const Definitions& definitions,
                        const std::vector<std::string>& params, bool& used_definition, size_t& budget,
                        std::string_view name) {
    const std::string lowered = ascii_lower(text);
    std::vector<Token> tokens;
    std::string error = detail::lex(text, lowered, tokens, detail::LexMode::Value, definitions.list_slots() != 0);
    if (!error.empty()) return error;
    if (tokens.empty()) return std::string("empty expression");
    Parser parser(tokens, Scope{&definitions, &params, name, &budget});
    Result<Expr> program = parser.run();
    used_definition = parser.used_definition();
    return program;
}

Result<ConditionRow> parse_condition_row(std::string_view text, ParseOptions options) {
    const std::string lowered = ascii_lower(text);
    std::vector<Token> tokens;
    const bool brackets = options.definitions != nullptr && options.definitions->list_slots() != 0;
    std::string error = detail::lex(text, lowered, tokens, LexMode::Condition, brackets);
    if (!error.empty()) return error;
    if (tokens.empty()) return std::string("empty expression");
    Result<ConditionRow> row = Parser(tokens, Scope{options.definitions, nullptr, {}, nullptr}).run_condition();
    if (!options.optimize || !is_ok(row)) return row;
    ConditionRow& r = std::get<0>(row);
    r.field = optimize(r.field, options.reduce_powers);
    return row;
}

} // namespace detail

} // namespace expr
