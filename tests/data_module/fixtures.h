// Shared by the data module's tests: the committed fit fixtures read through the CSV importer, and the
// number of significant digits two values share.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <span>
#include <sstream>
#include <string>

#include "data/csv.h"

namespace data_testing {

// A CSV file of tests/data/fits, imported with the language's name rule.
inline data::Table fixture(const std::string& name) {
    std::ifstream in(std::string(ZV_TEST_DATA_DIR) + "/fits/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    data::ImportResult read = data::import_csv(text.str(), data::definition_name_error);
    if (const auto* error = std::get_if<data::ImportError>(&read)) {
        ADD_FAILURE() << name << ": " << error->message;
        return {};
    }
    return std::get<data::Imported>(std::move(read)).table;
}

inline std::span<const double> column(const data::Table& table, const char* name) {
    const std::optional<size_t> index = table.find(name);
    EXPECT_TRUE(index.has_value()) << name;
    return index ? std::span<const double>(table.column(*index).values) : std::span<const double>();
}

// Significant digits `value` shares with `reference` (the log relative error), at most 17.
inline double digits(double value, double reference) {
    if (value == reference) return 17.0;
    const double relative = std::fabs(value - reference) / std::fabs(reference);
    return std::isfinite(relative) ? std::min(17.0, -std::log10(relative)) : 0.0;
}

} // namespace data_testing
