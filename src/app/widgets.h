// Small ImGui helpers shared by the side-panel cards: sliders that hold their value inside the range.
//
// Every slider of the studio clamps the bound value before it is drawn, so a value pushed out of range
// by animation, a preset or a reset snaps back to the nearest end the first frame the slider is shown.
#pragma once

#include <imgui.h>

namespace app {

// Clamps `v` into [lo, hi]; NaN becomes lo.
template <typename T> inline void clamp_into(T& v, T lo, T hi) {
    if (!(v >= lo)) v = lo; // also catches NaN
    if (v > hi) v = hi;
}

// Horizontal slider over a double, label on the right; true when the user changed the value.
inline bool slider_double(const char* label, double* v, double lo, double hi, const char* format = "%.2f") {
    clamp_into(*v, lo, hi);
    return ImGui::SliderScalar(label, ImGuiDataType_Double, v, &lo, &hi, format,
                               ImGuiSliderFlags_AlwaysClamp);
}

// Horizontal slider over a float, label on the right; true when the user changed the value.
inline bool slider_float(const char* label, float* v, float lo, float hi, const char* format = "%.2f") {
    clamp_into(*v, lo, hi);
    return ImGui::SliderScalar(label, ImGuiDataType_Float, v, &lo, &hi, format, ImGuiSliderFlags_AlwaysClamp);
}

// Integer slider with step 1, label on the right; true when the user changed the value.
inline bool slider_int(const char* label, int* v, int lo, int hi, const char* format = "%d") {
    clamp_into(*v, lo, hi);
    return ImGui::SliderScalar(label, ImGuiDataType_S32, v, &lo, &hi, format, ImGuiSliderFlags_AlwaysClamp);
}

} // namespace app
