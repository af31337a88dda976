// The optimiser: rewrites a parser program into a shorter one with the same results.
//
// [SECTION] Tree and folding
// [SECTION] Shared work
// [SECTION] Instruction selection
// [SECTION] Emission
//
// The postfix program is turned into a tree (children before parents, so one left-to-right pass),
// sub-trees without variables are folded to constants, equal costly sub-trees are computed once, and
// the tree is emitted again in the same left-to-right order with fused instructions where an operand
// is a constant or a variable.
//
// Folding never reassociates: 2*x*3 is (2*x)*3 and stays two multiplications; only sub-trees that are
// constant as written are evaluated, with the very arithmetic and built-ins the evaluators use, so a
// folded constant has the bits the running program would have produced. The fused instructions do
// the same IEEE operation as the instructions they replace; operands of + and * may trade places
// (IEEE addition and multiplication are commutative; only the payload of a NaN could differ, and no
// caller can see it). Every built-in is a pure function, so a repeated sub-expression may be computed
// once, and sin(a) with cos(a) by one sincos (glibc's sincos returns exactly sin's and cos's bits).
// The one change of arithmetic is opt-in (reduce_powers): x^2 becomes x*x, x^3 becomes (x*x)*x and
// x^4 builtin::fourth_power, each within 1 ulp of libm's pow. Not x^4 as (x*x)*(x*x) (up to 2 ulp
// off) and not x^0.5 as sqrt (which differs from pow at -0 and -inf).
//
// Emitting in the original order never deepens the stack: a fused instruction or a read of a kept
// value only leaves out pushes.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "expr/builtins.h"
#include "expr/expr.h"
#include "expr/loops.h"
#include "expr/program.h"

namespace expr {

namespace {

constexpr uint8_t NONE = 0xFF;

// Sharing work pays off in hand-written formulas (a few hundred instructions); in machine-sized texts
// its tables would cost more than it saves, so longer programs are only folded and fused.
constexpr size_t MAX_SHARED_PROGRAM = 10000;

struct Node {
    Op op;                         // a leaf (Const, Var) or the parser instruction of an inner node
    int32_t kid[3] = {-1, -1, -1}; // operands in source order
    uint8_t kids = 0;
};

// What to emit for one node: some of its operands as code (in this order), then up to three instructions.
struct Plan {
    int32_t code[3] = {-1, -1, -1};
    uint8_t codes = 0;
    Op after[3];
    uint8_t afters = 0;

    void operand(int32_t node) { code[codes++] = node; }
    void then(OpTag tag, uint8_t arg = 0, double value = 0.0) { after[afters++] = Op{tag, arg, value}; }
};

// Whether no instruction of `body` (a loop body at `level`, optimised or not) or of the bodies its loops
// run reads a local of a loop around it.
bool reads_no_outer_local(const Expr& body, int level, const std::vector<Expr>& bodies) {
    for (const Op& op : body.ops) {
        if (op.tag == OpTag::Var && op.arg >= VAR_LOCAL && op.arg - VAR_LOCAL < level) return false;
        if (reads_slot(op.tag) && op.arg >= SLOT_LOCAL && op.arg - SLOT_LOCAL < level) return false;
        if (is_loop(op.tag) && !reads_no_outer_local(bodies[static_cast<size_t>(op.value)], level, bodies))
            return false;
    }
    return true;
}

class Optimizer {
public:
    // `root` holds the optimised bodies the program's loops may name (its own `bodies`, so far); `in_body`:
    // the program is a loop's body.
    Optimizer(bool reduce_powers, const Expr& root, bool in_body)
        : reduce_powers_(reduce_powers), in_body_(in_body), root_program_(root) {}

    // The optimised `program`; its loops' bodies are those of `root` (already optimised).
    Expr run(const Expr& program) {
        Expr out;
        out.vars_used = program.vars_used;
        out.params_used = program.params_used;
        if (program.ops.empty()) return out;
        sharing_ = program.ops.size() <= MAX_SHARED_PROGRAM;
        build(program);
        share();
        out.ops.reserve(program.ops.size());
        emit(root_, out.ops);
        return out;
    }

private:
    bool reduce_powers_;
    bool in_body_;
    const Expr& root_program_;
    bool sharing_ = true;
    std::vector<Node> nodes_;
    std::vector<int32_t> shape_;   // per node: its shape id (equal ids, equal values); ids are dense
    int32_t shapes_ = 0;           // number of shape ids given
    std::vector<uint16_t> weight_; // per node: rough cost of computing it, saturated
    std::vector<uint8_t> keep_;    // per node: the temporary slot its value is kept in, or NONE
    std::vector<uint8_t> partner_; // per sin/cos node: the slot its partner cos/sin goes to, or NONE
    std::vector<uint8_t> reuse_;   // per node: the slot holding its value already, or NONE
    int temps_ = 0;
    int32_t root_ = -1;

    //-----------------------------------------------------------------------------
    // [SECTION] Tree and folding
    //-----------------------------------------------------------------------------

    bool is_const(int32_t i) const { return nodes_[i].op.tag == OpTag::Const; }
    double value(int32_t i) const { return nodes_[i].op.value; }

    // The slot a node's value can be read from without computing it: a variable or a kept value.
    uint8_t slot(int32_t i) const {
        if (reuse_[i] != NONE) return reuse_[i];
        return nodes_[i].op.tag == OpTag::Var ? slot_of(nodes_[i].op.arg) : NONE;
    }
    bool is_var(int32_t i) const { return slot(i) != NONE; }

    // Postfix to tree, folding every node whose operands are all constants as it is created, and
    // giving each node its shape id and weight.
    void build(const Expr& program) {
        const size_t count = program.ops.size();
        nodes_.reserve(count);
        shape_.reserve(count);
        weight_.reserve(count);
        // Shape lookup: open addressing over the first node of each shape, at most half full.
        size_t capacity = 16;
        while (sharing_ && capacity < 2 * count) capacity *= 2;
        std::vector<int32_t> table(sharing_ ? capacity : 0, -1);
        std::vector<int32_t> stack;
        for (const Op& op : program.ops) {
            Node node;
            node.op = op;
            const int operands = detail::operand_count(op.tag);
            assert(static_cast<int>(stack.size()) >= operands && "not a parser program");
            bool constant = operands > 0;
            double values[3] = {0, 0, 0};
            for (int k = operands - 1; k >= 0; --k) {
                node.kid[k] = stack.back();
                stack.pop_back();
                constant = constant && is_const(node.kid[k]);
                values[k] = nodes_[node.kid[k]].op.value;
            }
            node.kids = static_cast<uint8_t>(operands);
            if (constant && is_loop(op.tag)) constant = self_contained(op);
            if (constant) node = Node{Op{OpTag::Const, 0, fold_node(op, values)}};

            const int32_t index = static_cast<int32_t>(nodes_.size());
            nodes_.push_back(node);
            unsigned weight = node.kids == 0 ? 0 : costly(node) ? 16 : 1;
            for (int k = 0; k < node.kids; ++k) weight += weight_[node.kid[k]];
            weight_.push_back(static_cast<uint16_t>(std::min(weight, 1000u)));
            if (!sharing_) {
                shape_.push_back(shapes_++);
                stack.push_back(index);
                continue;
            }
            size_t at = shape_hash(index) & (capacity - 1);
            while (table[at] >= 0 && !same_shape(table[at], index)) at = (at + 1) & (capacity - 1);
            if (table[at] < 0) {
                table[at] = index;
                shape_.push_back(shapes_++);
            } else {
                shape_.push_back(shape_[table[at]]);
            }
            stack.push_back(index);
        }
        assert(stack.size() == 1 && "not a parser program");
        root_ = stack.back();
    }

    // Shapes are equal when the instruction and operand shapes are; constants compare by bits.
    bool same_shape(int32_t a, int32_t b) const {
        const Node& x = nodes_[a];
        const Node& y = nodes_[b];
        if (x.op.tag != y.op.tag || x.op.arg != y.op.arg || x.kids != y.kids) return false;
        if ((x.op.tag == OpTag::Const || is_loop(x.op.tag)) &&
            std::memcmp(&x.op.value, &y.op.value, sizeof(double)) != 0)
            return false;
        for (int k = 0; k < x.kids; ++k)
            if (shape_[x.kid[k]] != shape_[y.kid[k]]) return false;
        return true;
    }

    size_t shape_hash(int32_t i) const {
        const Node& n = nodes_[i];
        uint64_t h = 0;
        if (n.op.tag == OpTag::Const || is_loop(n.op.tag)) std::memcpy(&h, &n.op.value, sizeof h);
        h = (h ^ (static_cast<uint64_t>(n.op.tag) << 8 | n.op.arg)) * 0x9E3779B97F4A7C15ull;
        for (int k = 0; k < n.kids; ++k)
            h = (h ^ static_cast<uint32_t>(shape_[n.kid[k]])) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }

    bool reduced(double exponent) const {
        return reduce_powers_ && (exponent == 2.0 || exponent == 3.0 || exponent == 4.0);
    }

    // Calls into libm and the like, as opposed to an instruction or two of arithmetic.
    // A loop whose body reads nothing from outside it: constant when its bounds are. Only loops outside any
    // other fold: a loop inside one shares its work (detail::Work) with it, and folding would change that.
    bool self_contained(const Op& op) const {
        if (in_body_) return false;
        const Expr& body = root_program_.bodies[static_cast<size_t>(op.value)];
        return body.vars_used == 0 && body.params_used == 0 && reads_no_outer_local(body, op.arg, root_program_.bodies);
    }

    double fold_node(const Op& op, const double* v) const {
        if (!is_loop(op.tag)) return detail::fold(op, v);
        double context[SLOT_COUNT] = {};
        return detail::run_loop(root_program_, op, v[0], v[1], context, nullptr);
    }

    bool costly(const Node& n) const {
        switch (n.op.tag) {
        case OpTag::Sum:
        case OpTag::Prod:
        case OpTag::Integral:
        case OpTag::CallOne:
        case OpTag::CallTwo:
        case OpTag::CallThree:
        case OpTag::Rem:
            return true;
        case OpTag::Pow: {
            const Node& exponent = nodes_[n.kid[1]];
            return !(exponent.op.tag == OpTag::Const && reduced(exponent.op.value));
        }
        default:
            return false;
        }
    }

    //-----------------------------------------------------------------------------
    // [SECTION] Shared work
    //-----------------------------------------------------------------------------

    // Decides which values are kept for later reads. Visits the tree in source order, which is
    // emission order, parents before children: the first occurrence of a shape is computed (and its
    // operands visited), a later one reads the kept value and its operands are never emitted. sin(a)
    // and cos(a) pair up the same way. Sharing pays only above a few instructions of work, and up to
    // MAX_TEMPS values; beyond that later occurrences are computed again.
    void share() {
        const size_t count = nodes_.size();
        keep_.assign(count, NONE);
        partner_.assign(count, NONE);
        reuse_.assign(count, NONE);
        if (!sharing_) return;
        std::vector<int32_t> first(shapes_, -1); // shape id -> first node of that shape
        std::vector<int32_t> trig[2] = {std::vector<int32_t>(shapes_, -1), std::vector<int32_t>(shapes_, -1)};
        // trig[0 / 1]: operand shape id -> first sin / cos of it not yet paired
        std::vector<int32_t> pending{root_};
        while (!pending.empty()) {
            const int32_t i = pending.back();
            pending.pop_back();
            const Node& n = nodes_[i];
            if (n.kids == 0) continue;
            if (weight_[i] >= 4) {
                if (first[shape_[i]] < 0) {
                    first[shape_[i]] = i;
                } else {
                    // The first occurrence is computed and kept, or is itself the cos of a sincos.
                    const int32_t f = first[shape_[i]];
                    if (reuse_[f] == NONE && keep_[f] == NONE && temps_ < MAX_TEMPS) keep_[f] = new_temp();
                    const uint8_t kept = reuse_[f] != NONE ? reuse_[f] : keep_[f];
                    if (kept != NONE) {
                        reuse_[i] = kept;
                        continue;
                    }
                }
            }
            if (n.op.tag == OpTag::CallOne && (n.op.arg == static_cast<uint8_t>(OneArgFn::Sin) ||
                                               n.op.arg == static_cast<uint8_t>(OneArgFn::Cos))) {
                const int which = n.op.arg == static_cast<uint8_t>(OneArgFn::Sin) ? 0 : 1;
                const int32_t operand = shape_[n.kid[0]];
                const int32_t other = trig[1 - which][operand];
                if (other >= 0 && temps_ < MAX_TEMPS) {
                    partner_[other] = new_temp();
                    reuse_[i] = partner_[other];
                    trig[1 - which][operand] = -1;
                    continue;
                }
                if (trig[which][operand] < 0) trig[which][operand] = i;
            }
            for (int k = n.kids - 1; k >= 0; --k) pending.push_back(n.kid[k]);
        }
    }

    uint8_t new_temp() { return static_cast<uint8_t>(SLOT_TEMP + temps_++); }

    //-----------------------------------------------------------------------------
    // [SECTION] Instruction selection
    //-----------------------------------------------------------------------------

    // x^2, x^3, x^4 and x^c with a constant exponent.
    Plan power(int32_t base, double exponent) const {
        Plan p;
        if (reduced(exponent)) {
            const OpTag on_var = exponent == 2.0   ? OpTag::LoadSq
                                 : exponent == 3.0 ? OpTag::LoadCube
                                                   : OpTag::LoadPow4;
            const OpTag on_top = exponent == 2.0   ? OpTag::Square
                                 : exponent == 3.0 ? OpTag::Cube
                                                   : OpTag::Pow4;
            if (is_var(base)) {
                p.then(on_var, slot(base));
            } else {
                p.operand(base);
                p.then(on_top);
            }
            return p;
        }
        p.operand(base);
        p.then(OpTag::PowC, 0, exponent);
        return p;
    }

    // + - * / with at least one constant or variable operand; the generic form otherwise.
    Plan arithmetic(OpTag tag, int32_t l, int32_t r) const {
        Plan p;
        const bool commutes = tag == OpTag::Add || tag == OpTag::Mul;
        if (is_const(r) || (is_const(l) && commutes)) {
            // One operand is the constant c and the other x, with x op c or (commuted) c op x.
            const int32_t x = is_const(r) ? l : r;
            const double c = value(is_const(r) ? r : l);
            if (is_var(x)) {
                const OpTag fused = tag == OpTag::Add   ? OpTag::LoadAddC
                                    : tag == OpTag::Sub ? OpTag::LoadSubC
                                    : tag == OpTag::Mul ? OpTag::LoadMulC
                                                        : OpTag::LoadDivC;
                p.then(fused, slot(x), c);
                return p;
            }
            p.operand(x);
            const OpTag fused = tag == OpTag::Add   ? OpTag::AddC
                                : tag == OpTag::Sub ? OpTag::SubC
                                : tag == OpTag::Mul ? OpTag::MulC
                                                    : OpTag::DivC;
            p.then(fused, 0, c);
            return p;
        }
        if (is_const(l)) { // c - x, c / x
            p.operand(r);
            p.then(tag == OpTag::Sub ? OpTag::CSub : OpTag::CDiv, 0, value(l));
            return p;
        }
        if (is_var(r)) { // x op V: also covers V op V
            p.operand(l);
            const OpTag fused = tag == OpTag::Add   ? OpTag::AddV
                                : tag == OpTag::Sub ? OpTag::SubV
                                : tag == OpTag::Mul ? OpTag::MulV
                                                    : OpTag::DivV;
            p.then(fused, slot(r));
            return p;
        }
        if (is_var(l)) { // V op x
            p.operand(r);
            const OpTag fused = tag == OpTag::Add   ? OpTag::AddV
                                : tag == OpTag::Sub ? OpTag::VSub
                                : tag == OpTag::Mul ? OpTag::MulV
                                                    : OpTag::VDiv;
            p.then(fused, slot(l));
            return p;
        }
        p.operand(l);
        p.operand(r);
        p.then(tag);
        return p;
    }

    // How to compute node i, before keeping its value.
    Plan compute(int32_t i) const {
        const Node& n = nodes_[i];
        switch (n.op.tag) {
        case OpTag::Const: {
            Plan p;
            p.then(OpTag::Const, 0, n.op.value);
            return p;
        }
        case OpTag::Var: {
            Plan p;
            p.then(OpTag::Load, slot(i));
            return p;
        }
        case OpTag::Pow:
            if (is_const(n.kid[1])) return power(n.kid[0], value(n.kid[1]));
            break;
        case OpTag::CallTwo: // pow(x, c) is x^c
            if (n.op.arg == static_cast<uint8_t>(TwoArgFn::Pow) && is_const(n.kid[1]))
                return power(n.kid[0], value(n.kid[1]));
            break;
        case OpTag::CallOne:
            if (partner_[i] != NONE) { // sin(a) whose cos(a) comes later, or the other way round
                Plan p;
                p.operand(n.kid[0]);
                const bool sine = n.op.arg == static_cast<uint8_t>(OneArgFn::Sin);
                p.then(sine ? OpTag::SinCos : OpTag::CosSin, partner_[i]);
                return p;
            }
            break;
        case OpTag::Add:
        case OpTag::Sub:
        case OpTag::Mul:
        case OpTag::Div:
            return arithmetic(n.op.tag, n.kid[0], n.kid[1]);
        default:
            break;
        }
        Plan p;
        for (int k = 0; k < n.kids; ++k) p.operand(n.kid[k]);
        p.then(n.op.tag, n.op.arg, n.op.value);
        return p;
    }

    Plan plan(int32_t i) const {
        if (reuse_[i] != NONE) {
            Plan p;
            p.then(OpTag::Load, reuse_[i]);
            return p;
        }
        Plan p = compute(i);
        if (keep_[i] != NONE) p.then(OpTag::Keep, keep_[i]);
        return p;
    }

    //-----------------------------------------------------------------------------
    // [SECTION] Emission
    //-----------------------------------------------------------------------------

    // Post-order walk with an explicit stack: a left-leaning chain of a million terms is a tree that
    // deep, which native recursion could not afford. A frame is only a node and a position; the
    // node's plan depends on nothing that changes during emission, so it is formed again on each visit.
    void emit(int32_t root, std::vector<Op>& out) const {
        struct Frame {
            int32_t node;
            int32_t next;
        };
        std::vector<Frame> stack;
        stack.push_back(Frame{root, 0});
        while (!stack.empty()) {
            Frame& top = stack.back();
            const Plan p = plan(top.node);
            if (top.next < p.codes) {
                const int32_t operand = p.code[top.next++];
                stack.push_back(Frame{operand, 0}); // invalidates `top`
                continue;
            }
            for (int k = 0; k < p.afters; ++k) out.push_back(p.after[k]);
            stack.pop_back();
        }
    }
};

} // namespace

Expr optimize(const Expr& program, bool reduce_powers) {
    // Bodies first, each after the bodies it names, so that a loop over constant bounds whose body reads
    // nothing from outside is folded with the very body the program would run.
    Expr out;
    out.bodies.reserve(program.bodies.size());
    for (const Expr& body : program.bodies) {
        Expr optimised = Optimizer(reduce_powers, out, true).run(body);
        out.bodies.push_back(std::move(optimised));
    }
    Expr top = Optimizer(reduce_powers, out, false).run(program);
    top.bodies = std::move(out.bodies);
    return top;
}

} // namespace expr
