// Texts the language accepted or refused before restrictions, piecewise values, comparisons, sums,
// products, integrals, derivatives and the special functions came in keep exactly what they meant: over
// a seeded corpus of valid and invalid expression and equation texts, the parser program (not
// optimised: no library arithmetic is folded into it, so the digests hold on any machine) and the
// classified form, or the error message, hash to the digests recorded from the language before them.
//
// Texts that use the later syntax were all refused before and may gain a meaning or a new message; they
// are left out of the digests (uses_later_syntax). The generator below is a frozen copy: the shared one in
// expr_samples.h may grow with the language, this one must not change, or the digests mean nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "expr/definitions.h"
#include "expr/expr.h"

namespace {

using namespace expr;

// Each call consumes draws from `rng` in a fixed sequence, and every later text in the corpus
// depends on that sequence, so changing a table entry, its order or a modulus here shifts all
// following texts and invalidates every recorded digest.
std::string frozen_random_text(std::mt19937& rng, int depth) {
    static const char* const leaves[] = {
        "x", "y", "z", "w",   "u",   "v",    "theta", "r",      "rho", "t",
        "a", "b", "c", "ans", "pi",  "e",    "tau",   "phi",    "0",   "(-0)",
        "1", "2", "3", "0.5", "2.5", "1e-3", "1e300", "1e-310", "7",   "(-1)",
    };
    // The last entry is a single space, so two sub-texts can also be placed side by side as an
    // implicit product.
    static const char* const binary[] = {" + ", " - ", " * ", " / ", " % ", "^", " "};
    // Besides caret exponents, the superscript two and three are emitted as multibyte UTF-8
    // characters, which the scanners below never treat as identifier bytes.
    static const char* const powers[] = {"^2", "^3", "^0.5", "^-1", "^4", "^(1+1)", "²", "³"};
    static const char* const one[] = {
        "sin",  "cos",  "tan",     "sec",   "csc",   "cot",   "asin", "acos", "atan", "sinh",
        "cosh", "tanh", "asinh",   "acosh", "atanh", "sqrt",  "cbrt", "abs",  "ln",   "log",
        "log2", "exp",  "floor",   "ceil",  "round", "fract", "sign", "sinc", "step", "sq",
        "tri",  "saw",  "sigmoid", "erf",   "gamma", "fact",  "j0",
    };
    static const char* const two[] = {"atan2", "min", "max", "pow", "mod", "hypot"};
    static const char* const three[] = {"clamp", "lerp", "ifpos"};
    // Each pick takes one draw and reduces it modulo the table's length, so the same table gives
    // the same entry for the same draw.
    auto pick = [&](const auto& table) { return std::string(table[rng() % std::size(table)]); };
    // Recursing at depth - 1 bounds the nesting: a call at depth d reaches a leaf after at most d
    // levels.
    auto sub = [&] { return frozen_random_text(rng, depth - 1); };

    // At depth 0 or below, choice is forced to 0, so a leaf comes out and no draw is taken for the
    // choice; otherwise 12 outcomes are weighted as the cases list them, and 11 falls to the
    // shared-pattern default.
    const int choice = depth <= 0 ? 0 : static_cast<int>(rng() % 12);
    switch (choice) {
    case 0:
    case 1:
        return pick(leaves);
    case 2:
    case 3:
    case 4:
        return sub() + pick(binary) + sub();
    case 5:
        return "(" + sub() + ")" + pick(powers);
    case 6:
        return "-" + sub();
    case 7:
    case 8:
        return pick(one) + "(" + sub() + ")";
    case 9: {
        const std::string fn = pick(two);
        std::string text = fn + "(" + sub() + ", " + sub();
        // Short-circuit evaluation means the extra draw for a third argument is taken only after
        // min, max or hypot was picked, so other two-argument names consume no further draw.
        if ((fn == "min" || fn == "max" || fn == "hypot") && rng() % 2) text += ", " + sub();
        return text + ")";
    }
    case 10:
        return pick(three) + "(" + sub() + ", " + sub() + ", " + sub() + ")";
    default: {
        static const char* const patterns[] = {
            "sin(#)*cos(#)",   "cos(#) - sin(#)^2",   "exp(#) + (#)*exp(#)", "(#) + (#)",
            "sin(#) + sin(#)", "cos(#)/(1 + cos(#))", "hypot(#, #)",         "sin(#)^3 + cos(#)^2 * sin(#)"};
        const std::string shared = sub();
        std::string text;
        // Every '#' is replaced by the same sub-text: with shared "x" the pattern "sin(#)*cos(#)"
        // becomes "sin(x)*cos(x)".
        for (const char* p = patterns[rng() % std::size(patterns)]; *p != 0; ++p)
            text += *p == '#' ? shared : std::string(1, *p);
        return text;
    }
    }
}

// Names spliced in: the later built-ins and words, names a table may define, and near misses.
const char* const NAMES[] = {"sum(k, k, 1, 3)", "int(x, t, 0, 1)", "diff(x^2, x)", "prod(2, k, 1, 2)",
                             "and",             "or",              "not",          "zeta(x)",
                             "erfc(x)",         "k",               "g(x)",         "g'(x)",
                             "h(x, y)",         "si(x)",           "besselj(1, x)", "int(x)",
                             "sum(1, 2, 3, 4)", "q",               "kk",            "li"};
// Characters edited in, the later syntax's among them.
const char ALPHABET[] = " +-*/%^(),=<>[]{}:'!xyzkgq0123.e_";

// Builds one corpus text from one to three pieces, each piece a random expression of depth 0 to 4
// that may be damaged to make invalid texts common.
std::string corpus_text(std::mt19937& rng) {
    auto piece = [&] {
        std::string text = frozen_random_text(rng, static_cast<int>(rng() % 5));
        if (rng() % 3 == 0) {
            // The position ranges over 0 to size inclusive, so a name can also be appended at the
            // very end.
            const size_t at = rng() % (text.size() + 1);
            static const char* const joins[] = {"", " ", " + ", "*", " - "};
            const char* name = NAMES[rng() % std::size(NAMES)];
            // The name is wrapped in two independently drawn joins, so it may be glued directly to
            // its neighbours or separated by a space or an operator.
            text.insert(at, std::string(joins[rng() % std::size(joins)]) + name + joins[rng() % std::size(joins)]);
        }
        // One text in three gets one or two single-character edits; the loop stops once the text
        // is empty, because `rng() % text.size()` would then divide by zero.
        for (unsigned edits = rng() % 3 == 0 ? 1 + rng() % 2 : 0; edits > 0 && !text.empty(); --edits) {
            const size_t at = rng() % text.size();
            // Subtracting one keeps the array's terminating NUL out of the draw.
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
    static const char* const relations[] = {" < ", " >= ", " <= ", " > ", " \u2264 ", " = "};
    // Outcomes 7 to 11 fall to the default, so five texts in twelve are a bare piece with no
    // equation or relation around it.
    switch (rng() % 12) {
    case 0:
        return "y = " + piece();
    case 1:
        return piece() + " = " + piece();
    case 2:
    case 3:
        return piece() + relations[rng() % std::size(relations)] + piece();
    case 4: // chains and joined relations: refused before
        return piece() + relations[rng() % std::size(relations)] + piece() + relations[rng() % std::size(relations)] +
               piece();
    case 5:
        return "[" + piece() + ", " + piece() + (rng() % 2 ? ", " + piece() : "") + "]";
    case 6: {
        static const char* const lefts[] = {"f(x) = ", "z = ", "r(\u03B8) = ", "g(x) = ", "k = ", "w = "};
        return lefts[rng() % std::size(lefts)] + piece();
    }
    default:
        return piece();
    }
}

// Identifiers of the later syntax; a table's definition of one of them keeps its meaning.
const char* const LATER_NAMES[] = {"and",     "or",      "not",       "sum",       "prod",     "int",
                                   "diff",    "erfc",    "erfinv",    "besselj",   "bessely",  "besseli",
                                   "besselk", "airyai",  "airybi",    "ei",        "si",       "ci",
                                   "shi",     "chi",     "li",        "lambertw",  "zeta",     "digamma",
                                   "lngamma", "polygamma", "lowergamma", "uppergamma", "ellipk", "ellipe",
                                   "fresnels", "fresnelc"};

// Only ASCII letters, digits and underscore qualify; bytes of a multibyte UTF-8 character fail
// every range whether char is signed or not.
bool is_ident_char(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
}

// Whether `text` uses anything of the later syntax: its characters, a later name that `defs` does not
// define, or (`relation_rows`) two or more of < > <= >= ≤ ≥ in one text.
// A row that is one parenthesis with commas at its top level: a point, (x, y) or (x, y, z).
bool is_point_text(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // After trimming spaces, the text must open with '(' and close with ')': "(x, y)" passes this
    // check, "x, y" does not.
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') return false;
    int depth = 0;
    bool comma = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(') ++depth;
        else if (text[i] == ')' && --depth == 0 && i + 1 != text.size()) return false;
        else if (text[i] == ',' && depth == 1) comma = true;
    }
    // A comma at depth 1 is required, so "(x)" and "((x, y))" are not points.
    return comma;
}

// Scans the text once for forbidden characters, then for numbers and identifiers; only if
// relation_rows is set does it also reject point rows and count ordering signs.
bool uses_later_syntax(std::string_view text, const Definitions* defs, bool relation_rows) {
    if (text.find_first_of("{}':!") != std::string_view::npos) return true;
    if (relation_rows && is_point_text(text)) return true;
    const auto digit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    for (size_t i = 0; i < text.size();) {
        // Numbers are skipped whole so an exponent letter is not read as the start of a name: in
        // "1e300" nothing is looked up, but in "2erfc(x)" the 'e' is not followed by a digit, so
        // "erfc" is scanned as a name and found.
        if (digit(i) || text[i] == '.') { // a number, read as the lexer does: "2e3" has no name in it
            bool point = false;
            // At most one decimal point belongs to a number: "1.2.3" is read as "1.2" and then
            // ".3" as a second number.
            for (; digit(i) || (i < text.size() && text[i] == '.' && !point); ++i) point = point || text[i] == '.';
            if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
                size_t p = i + 1;
                if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
                if (digit(p)) {
                    while (digit(p)) ++p;
                    i = p;
                }
            }
            // The number loop always advances i by at least one, since it is entered only on a
            // digit or a '.', so continuing here cannot loop forever.
            continue;
        }
        if (!is_ident_char(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && is_ident_char(text[end])) ++end;
        // The whole identifier is compared, so "kk" or "summary" never match "k" or "sum";
        // lowercasing makes "SUM" count as "sum".
        std::string name(text.substr(i, end - i));
        for (char& ch : name)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        for (const char* later : LATER_NAMES)
            if (name == later && (defs == nullptr || defs->find(name) == nullptr)) return true;
        i = end;
    }
    // The expression path stops here: ordering signs and point rows are left to the classify path.
    if (!relation_rows) return false;
    int signs = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<' || text[i] == '>') {
            ++signs;
            // "<=" and ">=" count once because the '=' is skipped; "x < y <= z" gives two signs
            // and is excluded, "x <= y" gives one and is kept.
            if (i + 1 < text.size() && text[i + 1] == '=') ++i;
        } else if (text.substr(i, 3) == "\u2264" || text.substr(i, 3) == "\u2265") {
            ++signs;
        }
    }
    return signs >= 2;
}

// FNV-1a over the bytes fed in.
struct Digest {
    uint64_t h = 0xcbf29ce484222325ull;
    void bytes(const void* data, size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        // FNV-1a order: each byte is XORed in first and the state then multiplied.
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    }
    // Hashes the object's raw bytes, so the digest follows the size and byte layout of each
    // field's type.
    template <class T> void value(const T& v) { bytes(&v, sizeof v); }
    // The length goes in before the characters, so "ab" followed by "c" and "a" followed by "bc"
    // feed different bytes.
    void text(std::string_view s) {
        value(s.size());
        bytes(s.data(), s.size());
    }
    void program(const Expr& e) {
        value(e.vars_used);
        value(e.params_used);
        value(e.ops.size());
        for (const Op& op : e.ops) {
            value(op.tag);
            value(op.arg);
            value(op.value);
        }
    }
    // A one-byte success flag comes first, so an accepted program and a refused message can never
    // hash alike by chance.
    void parsed(const Result<Expr>& r) {
        value(static_cast<uint8_t>(is_ok(r)));
        if (is_ok(r))
            program(value_of(r));
        else
            text(error_of(r));
    }
    void classified(const Result<EquationForm>& r) {
        value(static_cast<uint8_t>(is_ok(r)));
        if (!is_ok(r)) {
            text(error_of(r));
            return;
        }
        const EquationForm& f = value_of(r);
        value(f.kind);
        value(f.relation);
        // Every element of `exprs` is hashed, whatever the kind, so unused slots must also keep
        // their programs.
        for (const Expr& e : f.exprs) program(e);
    }
};

// Per-block digests narrow a mismatch to 1000 texts: block 3 covers texts 3000 to 3999, as the
// failure message prints.
constexpr int BLOCKS = 24;
constexpr int BLOCK_TEXTS = 1000;

struct Corpus {
    std::vector<uint64_t> parse, classify; // digest per block
    // accepted and refused add up results from both the parse and the classify paths; left_out
    // counts only texts excluded from parsing.
    int accepted = 0, refused = 0, left_out = 0;
};

Corpus digest_corpus(uint32_t seed, const Definitions* defs) {
    ParseOptions options;
    // The unoptimised program is hashed so that no library arithmetic is folded into the digest.
    options.optimize = false;
    options.definitions = defs;
    std::mt19937 rng(seed);
    Corpus c;
    for (int b = 0; b < BLOCKS; ++b) {
        // Both digests are declared inside the block loop, so each block starts again from the FNV
        // starting value.
        Digest p, q;
        for (int i = 0; i < BLOCK_TEXTS; ++i) {
            // Each text is drawn once and used by both paths, so the parse and classify digests
            // follow the same corpus sequence.
            const std::string text = corpus_text(rng);
            if (!uses_later_syntax(text, defs, false)) {
                const Result<Expr> r = parse(text, options);
                ++(is_ok(r) ? c.accepted : c.refused);
                // The text is hashed ahead of its result, so two texts with equal results still
                // leave different digests.
                p.text(text);
                p.parsed(r);
            } else {
                ++c.left_out;
            }
            // Passing true also leaves out point rows and texts with two or more ordering signs,
            // which only the classify path excludes.
            if (!uses_later_syntax(text, defs, true)) {
                const Result<EquationForm> r = classify(text, options);
                ++(is_ok(r) ? c.accepted : c.refused);
                q.text(text);
                q.classified(r);
            }
        }
        c.parse.push_back(p.h);
        c.classify.push_back(q.h);
    }
    return c;
}

// With 24000 texts per run, the thresholds require more than 12000 accepted and more than 6000
// refused results over both paths, and more than 2400 texts left out of parsing.
void expect_digests(const Corpus& c, const uint64_t (&parse)[BLOCKS], const uint64_t (&classify)[BLOCKS]) {
    for (int b = 0; b < BLOCKS; ++b) {
        EXPECT_EQ(c.parse[b], parse[b]) << "parse, block " << b << " (texts " << b * BLOCK_TEXTS << " to "
                                        << (b + 1) * BLOCK_TEXTS - 1 << ")";
        EXPECT_EQ(c.classify[b], classify[b]) << "classify, block " << b;
    }
    // Both kinds in bulk, and later syntax often enough that the corpus reaches into it.
    EXPECT_GT(c.accepted, BLOCKS * BLOCK_TEXTS / 2);
    EXPECT_GT(c.refused, BLOCKS * BLOCK_TEXTS / 4);
    EXPECT_GT(c.left_out, BLOCKS * BLOCK_TEXTS / 10);
}

// A table defining some of the later names: its definitions keep their meaning over the built-ins.
const std::vector<std::string> TABLE_ROWS = {"k = 2.5",        "g(x) = x^2 - k", "h(p, q) = p q",
                                             "int(x) = floor(x)", "sum(p, q, s, w) = p + q + s + w",
                                             "and = 3",        "zeta(x) = x/2",  "si = 0.5",
                                             "li(p, q) = p - q", "kk = k + a"};

TEST(OldTexts, KeepTheirProgramsAndMessages) {
    const uint64_t parse[BLOCKS] = {
        0x7ec06b175a0693ddull, 0x32ccd7a7b0f757b1ull, 0xbf6764f32389e8faull, 0x48ee652d6bbf828eull,
        0xc03574154e840a45ull, 0x9404ff928e7c86bdull, 0xcd17cb763054c68cull, 0x70711dfc21b5830bull,
        0x8bfa5b58ac9752e0ull, 0x581160252fc8c90dull, 0x8144523bb1cff417ull, 0x6668f901380be75bull,
        0x9fe70d6b3d1b4fddull, 0x34f1f6c747280905ull, 0x5ef235e8aa89d7b8ull, 0xb8c1f3b833cd743eull,
        0x9a6ef63fd09b1014ull, 0xba9a95ca9def32c0ull, 0xcdffbe906704936aull, 0x042900a39774e1bcull,
        0x4a2a24b25115a277ull, 0x889210cbb1dccdd7ull, 0x53576985e3a1f910ull, 0xf26308e86d0d0c8eull,
    };
    const uint64_t classify[BLOCKS] = {
        0xfde6e7f872a2e8fbull, 0x2fe40c7e3ebd69f3ull, 0xab931398334db93cull, 0x880f50566281998eull,
        0x101b9ef222f406b7ull, 0x3d74c08322eb56eaull, 0xecd3f9c526d6b393ull, 0x3a6ef387e065e921ull,
        0x8efc5e081da6b70dull, 0x5899c4a17fa56badull, 0x127332a3dce3b21bull, 0xa2c6af5c28643385ull,
        0xc3a352e051042cd6ull, 0x3a6f1c5e0e2c2300ull, 0x805f6a5027119388ull, 0x0da6f595369ea67full,
        0x0d42a03e20479ac5ull, 0x4a01737612049f05ull, 0x9a3e69c78c54d2d6ull, 0xdde4d64e915aeec8ull,
        0xa991ca37d9973d00ull, 0xbc7cbe445cafcf01ull, 0x13b15ed2aaf0c406ull, 0x62c2c8d5557ddad4ull,
    };
    // The corpus without definitions, so every later name leaves its text out.
    expect_digests(digest_corpus(20250301, nullptr), parse, classify);
}

TEST(OldTexts, KeepTheirProgramsAndMessagesWithDefinitions) {
    // The table defines "int", "sum", "and", "zeta", "si" and "li", so texts using those names are
    // digested here and must keep the table's meaning rather than the built-in one.
    const Definitions defs = Definitions::compile(TABLE_ROWS);
    const uint64_t parse[BLOCKS] = {
        0xc2e7f45c730b8a22ull, 0x62ce8a4fa6ed9d89ull, 0x2effa3d60206007bull, 0x65f3eab15dee3c26ull,
        0xbbf8f7d7ba042776ull, 0x1853e14d4f7decb0ull, 0x7bbfd1dc53ed1d56ull, 0xac5a17169ea39e57ull,
        0x8a9722476c45282cull, 0xb45a7b18fdad59efull, 0x0401c83f8cb6b178ull, 0x90bf213b42ad047full,
        0x3d9d2744603fbc90ull, 0x40e007a5d55b23ebull, 0x6288c9175a8747d7ull, 0xf215edfe7fd9f19aull,
        0x003d1bb417c04766ull, 0xd74a80ef6a94f35cull, 0x6a88934a8853f42dull, 0x567f81ce8a10d6d7ull,
        0x45eb43284adb4a94ull, 0xa7319204e31bfe70ull, 0x9cb9fb49190c0e43ull, 0xb9b7b1ceb2b703b0ull,
    };
    const uint64_t classify[BLOCKS] = {
        0x92c5270527bd13aeull, 0xf57bd73a5ffbbe21ull, 0x9fe7320515de2daaull, 0xdf2e8dddc76f6955ull,
        0x5800c6333a290dadull, 0x4be88e34de104024ull, 0x8d54830f13c2af9eull, 0x69c5c7726efb9122ull,
        0xac1bff98c9a7f0deull, 0xa21af9c68d3527d9ull, 0x8710f9f5759d0570ull, 0x0ee9b5e3f772f8ddull,
        0x8991bb6324f7fe94ull, 0xe62476f2cbd8c58cull, 0xa9236fe1812389d4ull, 0xe4e6257d53a641d2ull,
        0xd2ccd144f784c21dull, 0x30823d8724b8f866ull, 0x0ac8ceae898d6842ull, 0x7f7633a42319c52cull,
        0x6197ffe01fcd2e9eull, 0xbbba412a679401e7ull, 0x08a8be84ea815998ull, 0x70c81f910af8b32dull,
    };
    // A different seed from the first test, so this corpus is a separate set of texts and not the
    // first one reread with definitions.
    expect_digests(digest_corpus(20250302, &defs), parse, classify);
}

} // namespace
