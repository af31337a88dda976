// Interval evaluation of compiled expressions: the enclosure of the values an expression takes over a
// box of its variables, decorated (interval.h).
#pragma once

#include <cstdint>
#include <vector>

#include "expr/expr.h"
#include "interval/interval.h"

namespace interval {

// The box: an interval for each stored variable, in expr::VarSlot order (x, y, z, w, u, v, theta, t,
// a, b, c, ans), and the user parameters as points. r and rho follow from x, y, z.
struct Box {
    Interval var[expr::SLOT_R];
    const double* params = nullptr; // MAX_PARAMS values, null reads 0
    // theta = atan2(y, x) over the box instead of var[SLOT_THETA] (the polar angle of the plane).
    bool theta_from_xy = false;

    Interval& x() { return var[expr::SLOT_X]; }
    Interval& y() { return var[expr::SLOT_Y]; }
    Interval& u() { return var[expr::SLOT_U]; }
    Interval& theta() { return var[expr::SLOT_THETA]; }
};

// Every variable the point value of `vars`.
Box box_at(const expr::EvalVars& vars);

// A program of the language compiled for interval evaluation: constants become enclosures once. Any
// program the evaluators accept is accepted (parser or optimised). An instruction it does not know
// gives an undecorated unbounded value, so nothing is ever claimed about what it computes.
class Program {
public:
    Program() = default;
    explicit Program(const expr::Expr& e);

    // The enclosure of the program over `box`; allocates nothing.
    Set eval(const Box& box) const;

    // Sums and products are enclosed term by term when their bounds round to one whole number each over
    // the box and the terms of all the loops one evaluation runs number at most this many; beyond, and
    // for integrals, nothing is known of their value.
    static constexpr int MAX_ENCLOSED_TERMS = 1000;

    bool empty() const { return ops_.empty(); }
    bool uses(int var) const { return (vars_used_ >> var) & 1u; }

private:
    // This program (the root or one of its bodies) with the loops' locals around it.
    Set run(const Program& root, const Box& box, Set* locals, int& terms_left) const;

    struct Instr {
        expr::OpTag tag;
        uint8_t arg;
        Interval value; // the constant operand's enclosure
    };
    std::vector<Instr> ops_;
    std::vector<Program> bodies_; // the loops' bodies, named by index from the root and from each other
    uint16_t vars_used_ = 0;
};

} // namespace interval
