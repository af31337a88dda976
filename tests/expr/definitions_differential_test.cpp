// Definitions never change the meaning of a text the language already accepts or refuses: over a seeded
// corpus of valid and invalid expression and equation texts, parsing and classifying with a table
// gives the program (bit for bit) or the message of parsing without one. The only texts allowed to
// differ are those refused with "unknown identifier 'N'" where the table defines N.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "expr/definitions.h"
#include "expr/expr.h"
#include "expr_samples.h"

namespace {

using namespace expr;

// Defines names the corpus uses (k, g, h, ...), a name of every kind, and rows with errors.
const std::vector<std::string> RICH_ROWS = {
    "k = 2.5",           "m = k + a",         "n = 1/3",   "kk = sin(t)",
    "g(x) = x^2 - k",    "h(p, q) = p q + m", "wave(x, t) = sin(x - t)",
    "tri3(p, q, s) = p", "bad(x) = x +",      "loop = loop", "sin(x) = 0", "x = 1", "f(x) = x"};

// Names and calls spliced into the corpus: defined ones, undefined ones, and near misses.
const char* const NAMES[] = {"k",    "K",      "m",          "n",    "kk",       "g(x)",    "g(",   "g",
                             "h(x, y)", "h(1)", "wave(x, t)", "bad(1)", "loop",   "tri3(1,2,3)", "q", "foo(x)",
                             "k2",   "gx",     "kx",         "ff",   "sin",     "g(1, 2)", "h()", "undefinedname"};
const char ALPHABET[] = " +-*/%^(),=<>[]xyzkgqmh0123.e_";

std::string corpus_text(std::mt19937& rng) {
    auto piece = [&] {
        std::string text = expr_samples::random_text(rng, static_cast<int>(rng() % 5));
        if (rng() % 2 == 0) { // splice in a name
            const size_t at = rng() % (text.size() + 1);
            const char* name = NAMES[rng() % std::size(NAMES)];
            static const char* const joins[] = {"", " ", " + ", "*", " - "};
            text.insert(at, std::string(joins[rng() % std::size(joins)]) + name + joins[rng() % std::size(joins)]);
        }
        for (unsigned edits = rng() % 3 == 0 ? 1 + rng() % 2 : 0; edits > 0 && !text.empty(); --edits) {
            const size_t at = rng() % text.size();
            const char ch = ALPHABET[rng() % (sizeof ALPHABET - 1)];
            switch (rng() % 3) {
            case 0:
                text.erase(at, 1);
                break;
            case 1:
                text[at] = ch;
                break;
            default:
                text.insert(at, 1, ch);
                break;
            }
        }
        return text;
    };
    switch (rng() % 10) {
    case 0:
        return "y = " + piece();
    case 1:
        return piece() + " = " + piece();
    case 2:
        return piece() + (rng() % 2 ? " < " : " >= ") + piece();
    case 3:
        return "[" + piece() + ", " + piece() + (rng() % 2 ? ", " + piece() : "") + "]";
    case 4: {
        static const char* const lefts[] = {"f(x) = ", "z = ", "r(\u03B8) = ", "g(x) = ", "k = ", "w = "};
        return lefts[rng() % std::size(lefts)] + piece();
    }
    default:
        return piece();
    }
}

bool same_parse(const Result<Expr>& a, const Result<Expr>& b) {
    if (is_ok(a) != is_ok(b)) return false;
    return is_ok(a) ? same_program(value_of(a), value_of(b)) : error_of(a) == error_of(b);
}

bool same_form(const Result<EquationForm>& a, const Result<EquationForm>& b) {
    if (is_ok(a) != is_ok(b)) return false;
    if (!is_ok(a)) return error_of(a) == error_of(b);
    const EquationForm& p = value_of(a);
    const EquationForm& q = value_of(b);
    return p.kind == q.kind && p.relation == q.relation && same_program(p.exprs[0], q.exprs[0]) &&
           same_program(p.exprs[1], q.exprs[1]) && same_program(p.exprs[2], q.exprs[2]);
}

// Whether `message` is "unknown identifier 'N'" for a name N that `defs` defines.
bool may_gain_meaning(const std::string& message, const Definitions& defs) {
    const std::string prefix = "unknown identifier '";
    if (message.rfind(prefix, 0) != 0 || message.back() != '\'') return false;
    return defs.find(std::string_view(message).substr(prefix.size(), message.size() - prefix.size() - 1)) != nullptr;
}

TEST(DefinitionsDifferential, KnownTextsKeepTheirMeaning) {
    const Definitions empty = Definitions::compile({});
    const Definitions rich = Definitions::compile(RICH_ROWS);
    ParseOptions with_empty, with_rich, plain_rich;
    with_empty.definitions = &empty;
    with_rich.definitions = &rich;
    plain_rich.definitions = &rich;
    plain_rich.optimize = false;

    std::mt19937 rng(20240611);
    constexpr int TEXTS = 100'000;
    int accepted = 0, refused = 0, gained = 0; // by parse or classify; gained: by parse
    for (int i = 0; i < TEXTS; ++i) {
        const std::string text = corpus_text(rng);

        const Result<Expr> before = parse(text);
        ASSERT_TRUE(same_parse(before, parse(text, with_empty))) << text;
        if (!is_ok(before) && may_gain_meaning(error_of(before), rich)) {
            ++gained;
        } else {
            ASSERT_TRUE(same_parse(before, parse(text, with_rich))) << text;
            // The parser program too, every eighth text (the optimiser only sees what the parser gives).
            if (i % 8 == 0) {
                ParseOptions plain;
                plain.optimize = false;
                ASSERT_TRUE(same_parse(parse(text, plain), parse(text, plain_rich))) << text;
            }
        }

        const Result<EquationForm> form = classify(text);
        ASSERT_TRUE(same_form(form, classify(text, with_empty))) << text;
        if (is_ok(form) || !may_gain_meaning(error_of(form), rich)) {
            ASSERT_TRUE(same_form(form, classify(text, with_rich))) << text;
        }
        ++(is_ok(before) || is_ok(form) ? accepted : refused);
    }
    // The corpus must hold both kinds in bulk, and texts the table does give a meaning.
    EXPECT_GT(accepted, TEXTS / 4);
    EXPECT_GT(refused, TEXTS / 4);
    EXPECT_GT(gained, TEXTS / 50);
}

} // namespace
