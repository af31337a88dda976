// Calculator: the number format, the tape and push rules, and the card driven through the headless shell.
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/ui/widgets.h"
#include "app/edits.h"
#include "app/rules.h"
#include "panel_fixture.h"

namespace {

using app::Dimension;
using app::FontStyle;
using testing_support::DrawnText;
using testing_support::PanelTest;

// The cases place the switch to scientific notation between 99999999.5 and 1e8 at the top and
// between 0.00001 and 9.99999e-6 at the bottom. Scientific form keeps six decimals and an unpadded
// exponent with no plus sign. Fixed form drops trailing zeros, so 0.000012345678 rounds to
// 0.00001235. Signed zero prints as "0", and NaN prints as "NaN" whatever its sign.
TEST(FormatNumber, FixedInsideTheMiddleRangeScientificOutside) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* text;
    };
    // The first case shows that 0.1 + 0.2, which is not exactly 0.3 in binary, still prints as
    // 0.3.
    const Case cases[] = {
        {0.1 + 0.2, "0.3"},
        {0.0, "0"},
        {-0.0, "0"},
        {12.0, "12"},
        {-1234.5, "-1234.5"},
        {0.00001, "0.00001"},
        {0.000012345678, "0.00001235"},
        {99999999.5, "99999999.5"},
        {1e8, "1.000000e8"},
        {1.5e8, "1.500000e8"},
        {-2.5e12, "-2.500000e12"},
        {2.5e-7, "2.500000e-7"},
        {-4e-9, "-4.000000e-9"},
        {9.99999e-6, "9.999990e-6"},
        {1e-300, "1.000000e-300"},
        {1e300, "1.000000e300"},
        {inf, "inf"},
        {-inf, "-inf"},
        {std::nan(""), "NaN"},
        {-std::nan(""), "NaN"},
    };
    // The failure message prints the input with 17 significant digits, so a failing case names the
    // exact double it used.
    for (const Case& c : cases)
        EXPECT_EQ(app::format_number(c.value), c.text) << fmt::format("{:.17g}", c.value);
}

class CalculatorLogic : public PanelTest {};

// The studio starts with two tape entries. With the 17 pushes that makes 19, and the checks on
// front and back show that the three oldest were dropped to keep 16.
TEST_F(CalculatorLogic, TapeKeepsTheSixteenNewestAndAnsIsTheLastPush) {
    start(Dimension::Plane2D);
    app::Studio& s = *studio;
    ASSERT_EQ(s.model.calc_tape.size(), 2u); // "gamma(5)" and "hypot(3, 4, 12)"
    for (int k = 1; k <= 17; ++k) {
        app::set_calc_input(s, fmt::format("{}*2", k));
        ASSERT_TRUE(app::push_calc_result(s)) << k;
    }
    ASSERT_EQ(s.model.calc_tape.size(), app::CALC_TAPE_LIMIT);
    EXPECT_EQ(s.model.calc_tape.front().expression, "2*2");
    EXPECT_EQ(s.model.calc_tape.back().expression, "17*2");
    EXPECT_DOUBLE_EQ(s.model.calc_tape.back().value, 34.0);
    EXPECT_DOUBLE_EQ(s.model.ans, 34.0);
}

// A push raises the remesh flag only for a 3D scene whose equations read ans.
TEST_F(CalculatorLogic, APushRemeshesCachedScenesThatReadAns) {
    start(Dimension::Space3D);
    app::Studio& s = *studio;
    while (s.model.eqs3d.size() > 1) app::remove_equation(s, app::List::Space3D, 1);
    app::set_equation_text(s, app::List::Space3D, 0, "z = ans");
    // Rebuilding before the push means the flag checked next can only have been raised by the
    // push.
    app::rebuild_3d(s);
    app::set_calc_input(s, "1.25");
    ASSERT_TRUE(app::push_calc_result(s));
    EXPECT_TRUE(s.caches.remesh3d);
    app::rebuild_3d(s);
    ASSERT_FALSE(s.caches.mesh3d.triangles.empty());
    // With z = ans every vertex sits at the pushed height, so any corner's z compares exactly
    // against 1.25.
    EXPECT_EQ(s.caches.mesh3d.corner(0, 0).position.z, 1.25);

    app::set_equation_text(s, app::List::Space3D, 0, "z = x");
    app::rebuild_3d(s);
    // The input still reads "1.25", so this second push succeeds. It must not flag a remesh,
    // because "z = x" does not read ans.
    ASSERT_TRUE(app::push_calc_result(s));
    EXPECT_FALSE(s.caches.remesh3d) << "a scene that does not read ans keeps its mesh";
}

TEST_F(CalculatorLogic, IntegralsSumsAndProductsNoteTheirErrorOrFailure) {
    start(Dimension::Plane2D);
    app::Studio& s = *studio;
    struct Case {
        const char* text;
        const char* note; // the start of the note; "" for none
    };
    // The first case has constant limits and still gets an error estimate. The third case exceeds
    // the term limit even though its upper bound depends on the parameter a. The unfinished "int("
    // gets no note.
    const Case cases[] = {
        {"int(exp(-t^2), t, 0, 1)", "integral error estimate "}, // constant limits: still estimated
        {"int(1/t, t, 0, 1)", "an integral did not converge"},
        {"sum(1, k, 1, 2e6 + a)", "a sum or product has too many terms (at most 1000000)"},
        {"sum(k, k, 1, 10)", ""},
        {"sin(1)", ""},
        {"int(", ""},
    };
    for (const Case& c : cases) {
        app::set_calc_input(s, c.text);
        // This compares only a prefix of the note as long as the expected text. The next line is
        // needed because an empty prefix matches any note, so it checks that "" really means no
        // note at all.
        EXPECT_EQ(app::calc_note(s).substr(0, std::string(c.note).size()), c.note) << c.text;
        EXPECT_EQ(app::calc_note(s).empty(), std::string(c.note).empty()) << c.text;
    }
    // The estimate is a number, and a small one for a smooth integrand.
    app::set_calc_input(s, "int(exp(-t^2), t, 0, 1)");
    // The estimate is read back from the text that follows the fixed prefix.
    const double estimate = std::stod(app::calc_note(s).substr(std::string("integral error estimate ").size()));
    EXPECT_GT(estimate, 0.0);
    EXPECT_LT(estimate, 1e-10);
}

TEST_F(CalculatorLogic, ErrorsAndNonFiniteValuesAreNeverPushed) {
    start(Dimension::Plane2D);
    app::Studio& s = *studio;
    const double ans = s.model.ans;
    // These cover both infinities, the NaN of sqrt(-1), a parse error and empty input. None may
    // touch the tape or ans.
    for (const char* text : {"1/0", "-1/0", "sqrt(-1)", "sin(", ""}) {
        app::set_calc_input(s, text);
        EXPECT_FALSE(app::push_calc_result(s)) << text;
        EXPECT_EQ(s.model.calc_tape.size(), 2u) << text;
        EXPECT_EQ(s.model.ans, ans) << text;
    }
    // Variables come from the studio: w is the slice position, a, b, c and t the parameters.
    app::set_setting(s, app::Setting::WSlice, 0.5);
    app::set_setting(s, app::Setting::A, 2);
    app::set_calc_input(s, "w * a + ans");
    ASSERT_TRUE(app::push_calc_result(s));
    EXPECT_DOUBLE_EQ(s.model.ans, 1.0 + ans);
}

//-----------------------------------------------------------------------------
// Through the headless shell
//-----------------------------------------------------------------------------

class CalculatorUi : public PanelTest {
protected:
    void SetUp() override { start(Dimension::Plane2D); }

    // The result line and the tape use different monospace sizes, so a search by font tells them
    // apart.
    ImFont* result_font() { return app::font(FontStyle::MonoStrong, 13.5f); }
    ImFont* tape_font() { return app::font(FontStyle::Mono, 10.5f); }
    bool shows_result(const std::string& number) { return panel_shows("= " + number, result_font()); }

    // The field's text (the tape lists the same expressions in a smaller monospace font).
    DrawnText input_text() {
        // The field's text is the only copy of calc_input drawn in the regular 13-point font.
        return single(in_panel(studio->model.calc_input, app::font(FontStyle::Regular, 13.0f)), "calculator input");
    }

    // The "=" button: the "=" drawn on the input's line, right of the input text.
    void click_equals() {
        // The "=" button is the leftmost "=" whose centre lies within 4 units of the input's
        // centre line and which starts right of the input text.
        const DrawnText input = input_text();
        const DrawnText* best = nullptr;
        std::vector<DrawnText> hits = in_panel("=");
        for (const DrawnText& h : hits) {
            if (std::fabs(h.center().y - input.center().y) < 4.0f && h.min.x > input.max.x &&
                (best == nullptr || h.min.x < best->min.x))
                best = &h;
        }
        // A fatal assertion in this void helper ends only the helper. The calling test records the
        // failure and carries on.
        ASSERT_NE(best, nullptr);
        click(best->center());
    }
};

// Six pushes on top of the two starting entries make eight. The card lists only 3*11 to 6*11.
TEST_F(CalculatorUi, OnlyTheFourNewestEntriesAreListedNewestFirst) {
    for (int k = 1; k <= 6; ++k) {
        app::set_calc_input(*studio, fmt::format("{}*11", k));
        ASSERT_TRUE(app::push_calc_result(*studio));
    }
    settle(1);
    for (int k = 3; k <= 6; ++k)
        EXPECT_TRUE(panel_shows(fmt::format("{}*11  →  {}", k, 11 * k), tape_font())) << k;
    EXPECT_FALSE(panel_shows("2*11  →  22", tape_font()));
    EXPECT_FALSE(panel_shows("gamma(5)  →  24", tape_font()));
    const DrawnText newest = single(in_panel("6*11  →  66", tape_font()), "newest");
    const DrawnText older = single(in_panel("5*11  →  55", tape_font()), "older");
    // The smaller y is higher on screen, so the newest entry is drawn first.
    EXPECT_LT(newest.min.y, older.min.y);
}

TEST_F(CalculatorUi, EqualsPushesAndTheNewAnsShowsFromTheNextFrame) {
    app::set_calc_input(*studio, "ans + 1");
    settle(1);
    // The starting ans is 2.2802517, so ans + 1 previews as 3.2802517 before any push.
    EXPECT_TRUE(shows_result("3.2802517"));

    click_equals();
    EXPECT_DOUBLE_EQ(studio->model.ans, 2.2802517 + 1);
    ASSERT_EQ(studio->model.calc_tape.size(), 3u);
    EXPECT_EQ(studio->model.calc_tape.back().expression, "ans + 1");
    // The push frame still showed the value it pushed.
    EXPECT_TRUE(shows_result("3.2802517"));
    settle(1);
    EXPECT_TRUE(shows_result("4.2802517"));
}

TEST_F(CalculatorUi, InfinityIsShownButNotPushed) {
    app::set_calc_input(*studio, "1/0");
    settle(1);
    EXPECT_TRUE(shows_result("inf"));
    click_equals();
    EXPECT_EQ(studio->model.calc_tape.size(), 2u);
    // ans keeps its starting value after the refused push.
    EXPECT_DOUBLE_EQ(studio->model.ans, 2.2802517);
}

TEST_F(CalculatorUi, ParseErrorIsShownInsteadOfTheResultAndBlocksTheButton) {
    app::set_calc_input(*studio, "2 +");
    settle(1);
    ASSERT_FALSE(expr::is_ok(studio->caches.calc_parsed));
    EXPECT_TRUE(panel_shows("! " + expr::error_of(studio->caches.calc_parsed)));
    // A parse error replaces the "= value" line, so no "=" is drawn in the result font. The "="
    // button is still found, but clicking it pushes nothing.
    EXPECT_TRUE(in_panel("=", result_font()).empty());
    click_equals();
    EXPECT_EQ(studio->model.calc_tape.size(), 2u);
}

// Clicking a tape entry copies its expression into the field, replacing the broken text, and
// parses it again.
TEST_F(CalculatorUi, ClickingATapeEntryReplacesEvenAnErroneousText) {
    app::set_calc_input(*studio, "sin(");
    settle(1);
    click_panel("gamma(5)  →  24", tape_font());
    EXPECT_EQ(studio->model.calc_input, "gamma(5)");
    ASSERT_TRUE(expr::is_ok(studio->caches.calc_parsed));
    EXPECT_EQ(studio->model.calc_tape.size(), 2u); // reusing does not push
    settle(1);
    EXPECT_TRUE(shows_result("24"));
}

TEST_F(CalculatorUi, EnterInTheFieldPushesOnceAndLeavingWithoutEnterDoesNot) {
    // The field starts as "sin(pi/3) + sqrt(2)", and the caret is placed after its text.
    click_into_field_after(input_text());
    shell.type_text(" * 2");
    // One frame applies the typed characters to calc_input.
    shell.frame(*studio);
    ASSERT_EQ(studio->model.calc_input, "sin(pi/3) + sqrt(2) * 2");
    EXPECT_EQ(studio->model.calc_tape.size(), 2u); // typing alone never pushes

    shell.press(app::Key::Enter);
    shell.frame(*studio);
    ASSERT_EQ(studio->model.calc_tape.size(), 3u);
    EXPECT_EQ(studio->model.calc_tape.back().expression, "sin(pi/3) + sqrt(2) * 2");
    EXPECT_NEAR(studio->model.ans, std::sin(M_PI / 3) + 2 * std::sqrt(2.0), 1e-12);
    // The extra frames show that one Enter push is never repeated.
    settle(3);
    EXPECT_EQ(studio->model.calc_tape.size(), 3u);

    // Focus the field again, edit, and click on the canvas instead of pressing Enter.
    click_into_field_after(input_text());
    shell.type_text("+1");
    shell.frame(*studio);
    EXPECT_EQ(studio->model.calc_input, "sin(pi/3) + sqrt(2) * 2+1");
    // A click on the canvas takes focus from the field without pushing.
    click(ImVec2(1000, 600));
    settle(2);
    EXPECT_EQ(studio->model.calc_tape.size(), 3u);

    // Enter with the field unfocused is not a push either.
    shell.press(app::Key::Enter);
    settle(2);
    EXPECT_EQ(studio->model.calc_tape.size(), 3u);
}

} // namespace
