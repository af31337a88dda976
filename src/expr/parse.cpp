// Recursive-descent parser emitting postfix code directly, with the evaluation-stack depth
// tracked at every emission so that evaluation can never overflow its fixed stack.
#include <string>

#include <fmt/format.h>
#include <vector>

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

class Parser {
public:
    explicit Parser(const std::vector<Token>& tokens) : tokens_(tokens) {
        expr_.ops.reserve(tokens.size() + 4);
    }

    // expression = additive, with nothing left over
    Result<Expr> run() {
        if (!additive()) return std::move(error_);
        if (pos_ < tokens_.size())
            return "unexpected token '" + std::string(detail::display_text(tokens_[pos_])) + "'";
        return std::move(expr_);
    }

private:
    const std::vector<Token>& tokens_;
    size_t pos_ = 0;
    Expr expr_;
    int depth_ = 0;   // values on the simulated evaluation stack
    int nesting_ = 0; // open recursive levels
    std::string error_;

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
        NameInfo info = detail::lookup_name(tok.name());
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
        case NameInfo::Unknown:
            break;
        }
        return fail("unknown identifier '" + std::string(tok.name()) + "'");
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
    Result<Expr> program = Parser(tokens).run();
    if (!options.optimize || !is_ok(program)) return program;
    return optimize(value_of(program), options.reduce_powers);
}

} // namespace expr
