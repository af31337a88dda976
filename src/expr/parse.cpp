// Recursive-descent parser emitting postfix code directly, with the evaluation-stack depth
// tracked at every emission so that evaluation can never overflow its fixed stack.
//
// User definitions (definitions.h) enter only where a name is none of the language's: a parameter
// becomes a read of its slot, a derived parameter or a function call is replaced by the definition's
// program, the call's argument programs substituted for the function's parameters. So the evaluators
// and the optimiser only ever see the twelve parser instructions.
#include <cstring>
#include <string>

#include <fmt/format.h>
#include <vector>

#include "expr/body.h"
#include "expr/definitions.h"
#include "expr/expr.h"
#include "expr/lexer.h"
#include "expr/names.h"
#include "expr/text.h"

namespace expr {

namespace {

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

// The names besides the language's that a text may use: the definitions, and inside a function body
// that function's parameters.
struct Scope {
    const Definitions* definitions = nullptr;
    const std::vector<std::string>* params = nullptr;
};

class Parser {
public:
    Parser(const std::vector<Token>& tokens, Scope scope) : tokens_(tokens), scope_(scope) {
        expr_.ops.reserve(tokens.size() + 4);
    }

    // expression = additive, with nothing left over
    Result<Expr> run() {
        if (!additive()) return std::move(error_);
        if (pos_ < tokens_.size())
            return "unexpected token '" + std::string(detail::display_text(tokens_[pos_])) + "'";
        // An argument a function ignores was read by the parse but is no longer in the program.
        if (used_definition_) recount_reads();
        return std::move(expr_);
    }

    bool used_definition() const { return used_definition_; }

private:
    const std::vector<Token>& tokens_;
    Scope scope_;
    size_t pos_ = 0;
    Expr expr_;
    int depth_ = 0;   // values on the simulated evaluation stack
    int nesting_ = 0; // open recursive levels
    std::string error_;
    bool used_definition_ = false;

    // Counts one recursive level for the lifetime of a scope.
    struct Nest {
        int& level;
        explicit Nest(int& l) : level(++l) {}
        ~Nest() { --level; }
        bool ok() const { return level <= MAX_NESTING; }
    };

    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }
    bool at(TokKind kind) const { return pos_ < tokens_.size() && tokens_[pos_].kind == kind; }

    bool push(OpTag tag, uint8_t arg, double value) {
        if (depth_ + 1 > MAX_STACK_DEPTH) return fail(TOO_DEEP);
        ++depth_;
        expr_.ops.push_back(Op{tag, arg, value});
        return true;
    }
    // An instruction that consumes `pops` values and pushes one (pops = 1 for unary ones).
    bool reduce(OpTag tag, int pops, uint8_t arg = 0) {
        int after = depth_ - pops + 1;
        if (after < 0 || after > MAX_STACK_DEPTH) return fail(TOO_DEEP);
        depth_ = after;
        expr_.ops.push_back(Op{tag, arg, 0.0});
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
    // implicit-factor = power, when the next token is a number, a name or "(" (never "-")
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
            case TokKind::Number:
            case TokKind::Ident:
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

    // primary = number | "(" additive ")" | variable | constant | call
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
            if (!additive()) return false;
            if (!at(TokKind::RParen)) return fail("expected ')'");
            ++pos_;
            return true;
        }
        case TokKind::Ident:
            return name(tok);
        default:
            return fail("unexpected '" + std::string(detail::display_text(tok)) + "'");
        }
    }

    bool name(const Token& tok) {
        ++pos_;
        // A function's parameters hide the variables of the same name inside its body.
        if (scope_.params != nullptr)
            for (size_t i = 0; i < scope_.params->size(); ++i)
                if ((*scope_.params)[i] == tok.name())
                    return push(OpTag::Var, static_cast<uint8_t>(detail::ARG_PLACEHOLDER + i), 0.0);
        NameInfo info = detail::lookup_name(tok.name());
        if (info.yields && scope_.definitions != nullptr && scope_.definitions->find(tok.name()) != nullptr)
            return defined_name(tok.name());
        switch (info.kind) {
        case NameInfo::Variable:
            expr_.vars_used |= static_cast<uint16_t>(1u << info.id);
            return push(OpTag::Var, info.id, 0.0);
        case NameInfo::Constant:
            return push(OpTag::Const, 0, info.value);
        case NameInfo::Function1:
        case NameInfo::Function2:
        case NameInfo::Function3:
            return call(tok.name(), info);
        case NameInfo::CalculusCall:
        case NameInfo::Unknown:
            break;
        }
        return defined_name(tok.name());
    }

    // A name the language does not know: a definition's, or an unknown identifier as without any.
    bool defined_name(std::string_view name) {
        const Definition* def = scope_.definitions != nullptr ? scope_.definitions->find(name) : nullptr;
        if (def == nullptr) return fail("unknown identifier '" + std::string(name) + "'");
        used_definition_ = true;
        if (!def->ok()) return fail("uses '" + std::string(name) + "', which has an error");
        switch (def->kind) {
        case Definition::Kind::Slider:
            expr_.params_used |= 1ull << def->slot;
            return push(OpTag::Var, static_cast<uint8_t>(VAR_PARAM + def->slot), 0.0);
        case Definition::Kind::Derived:
            return expand(name, def->body, {}, {});
        case Definition::Kind::Function:
            return user_call(name, *def);
        case Definition::Kind::Empty:
        case Definition::Kind::Invalid: // a row not compiled yet: only a cycle could lead here
            break;
        }
        return fail("uses '" + std::string(name) + "', which has an error");
    }

    // user-call = name "(" additive { "," additive } ")"   with exactly the function's parameter count
    bool user_call(std::string_view fn, const Definition& def) {
        if (!at(TokKind::LParen)) return fail("expected '(' after function '" + std::string(fn) + "'");
        ++pos_;
        Nest nest(nesting_);
        if (!nest.ok()) return fail(TOO_DEEP);
        const size_t start = expr_.ops.size();
        const int depth_before = depth_;
        std::vector<size_t> bounds{0}; // argument k is args[bounds[k] .. bounds[k + 1])
        if (!additive()) return false;
        bounds.push_back(expr_.ops.size() - start);
        while (at(TokKind::Comma)) {
            ++pos_;
            if (!additive()) return false;
            bounds.push_back(expr_.ops.size() - start);
        }
        if (!at(TokKind::RParen)) return fail("expected ')' after '" + std::string(fn) + "' arguments");
        ++pos_;
        const size_t arity = def.params.size();
        if (bounds.size() - 1 != arity)
            return fail("'" + std::string(fn) + "' expects " + std::to_string(arity) +
                        (arity == 1 ? " argument" : " arguments"));
        std::vector<Op> args(expr_.ops.begin() + static_cast<std::ptrdiff_t>(start), expr_.ops.end());
        expr_.ops.resize(start);
        depth_ = depth_before;
        return expand(fn, def.body, args, bounds);
    }

    // Appends `body` with argument k's program in place of each read of parameter k, checking the
    // stack depth of the result instruction by instruction.
    bool expand(std::string_view name, const Expr& body, const std::vector<Op>& args,
                const std::vector<size_t>& bounds) {
        size_t length = 0;
        for (const Op& op : body.ops) {
            const int k = detail::placeholder_index(op);
            length += k < 0 ? 1 : bounds[k + 1] - bounds[k];
        }
        if (expr_.ops.size() + length > MAX_EXPANDED_OPS)
            return fail("expression too long after expanding '" + std::string(name) + "'");
        const std::string too_deep = std::string(TOO_DEEP) + " after expanding '" + std::string(name) + "'";
        int depth = depth_;
        auto append = [&](const Op& op) {
            depth += stack_effect(op.tag);
            expr_.ops.push_back(op);
            return depth <= MAX_STACK_DEPTH;
        };
        expr_.ops.reserve(expr_.ops.size() + length);
        for (const Op& op : body.ops) {
            const int k = detail::placeholder_index(op);
            if (k < 0) {
                if (!append(op)) return fail(too_deep);
                continue;
            }
            for (size_t i = bounds[k]; i < bounds[k + 1]; ++i)
                if (!append(args[i])) return fail(too_deep);
        }
        ++depth_;
        return true;
    }

    // vars_used and params_used from the instructions themselves.
    void recount_reads() {
        expr_.vars_used = 0;
        expr_.params_used = 0;
        for (const Op& op : expr_.ops) {
            if (op.tag != OpTag::Var) continue;
            if (op.arg < VAR_COUNT)
                expr_.vars_used |= static_cast<uint16_t>(1u << op.arg);
            else if (op.arg < VAR_PARAM + MAX_PARAMS)
                expr_.params_used |= 1ull << (op.arg - VAR_PARAM);
        }
    }

    // call = name "(" additive { "," additive } ")"   with the arity of the name
    bool call(std::string_view fn, const NameInfo& info) {
        if (!at(TokKind::LParen)) return fail("expected '(' after function '" + std::string(fn) + "'");
        ++pos_;
        Nest nest(nesting_);
        if (!nest.ok()) return fail(TOO_DEEP);
        if (!additive()) return false;

        if (info.variadic) {
            // min(a, b, c) folds to min(min(a, b), c).
            int count = 1;
            while (at(TokKind::Comma)) {
                ++pos_;
                if (!additive() || !reduce(OpTag::CallTwo, 2, info.id)) return false;
                ++count;
            }
            if (count < 2) return fail(fmt::format("'{}' expects at least 2 arguments", fn));
        } else {
            for (int i = 1; i < info.arity; ++i) {
                if (!at(TokKind::Comma))
                    return fail("function '" + std::string(fn) + "' expects " + std::to_string(info.arity) +
                                " arguments");
                ++pos_;
                if (!additive()) return false;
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
};

} // namespace

Result<Expr> parse(std::string_view text) { return parse(text, ParseOptions{}); }

Result<Expr> parse(std::string_view text, ParseOptions options) {
    // Lower-casing A-Z keeps every byte offset, so identifier tokens can view into this copy.
    const std::string lowered = ascii_lower(text);
    std::vector<Token> tokens;
    std::string error = detail::lex(text, lowered, tokens);
    if (!error.empty()) return error;
    if (tokens.empty()) return std::string("empty expression");
    Result<Expr> program = Parser(tokens, Scope{options.definitions, nullptr}).run();
    if (!options.optimize || !is_ok(program)) return program;
    return optimize(value_of(program), options.reduce_powers);
}

bool same_program(const Expr& a, const Expr& b) {
    if (a.vars_used != b.vars_used || a.params_used != b.params_used || a.ops.size() != b.ops.size())
        return false;
    for (size_t i = 0; i < a.ops.size(); ++i) {
        const Op& p = a.ops[i];
        const Op& q = b.ops[i];
        if (p.tag != q.tag || p.arg != q.arg || std::memcmp(&p.value, &q.value, sizeof p.value) != 0)
            return false;
    }
    return true;
}

namespace detail {

Result<Expr> parse_body(std::string_view text, const Definitions& definitions,
                        const std::vector<std::string>& params, bool& used_definition) {
    const std::string lowered = ascii_lower(text);
    std::vector<Token> tokens;
    std::string error = detail::lex(text, lowered, tokens);
    if (!error.empty()) return error;
    if (tokens.empty()) return std::string("empty expression");
    Parser parser(tokens, Scope{&definitions, &params});
    Result<Expr> program = parser.run();
    used_definition = parser.used_definition();
    return program;
}

} // namespace detail

} // namespace expr
