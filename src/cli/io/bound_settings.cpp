#include "cli/io/bound_settings.hpp"

#include <algorithm>

#include "cli/io/numbers.hpp"

namespace ratiolab::cli {

namespace {

struct LpSetting {
  const char* option;
  const char* field;  // the BoundOptions member
  const char* help;
  double BoundOptions::*number;  // or null for
  int BoundOptions::*whole;      // rounds
};

const LpSetting kLpSettings[] = {
    {"--cell", "cell", "Width of the cells around the target 0", &BoundOptions::cell, nullptr},
    {"--fine-below", "fine_below", "The cells are --cell wide down to -fine-below",
     &BoundOptions::fine_below, nullptr},
    {"--fine-above", "fine_above", "... and up to fine-above", &BoundOptions::fine_above,
     nullptr},
    {"--growth", "growth", "Beyond, each cell this many times wider than the one before",
     &BoundOptions::growth, nullptr},
    {"--widest", "widest", "... up to this width", &BoundOptions::widest, nullptr},
    {"--below", "below", "The window of targets starts at -below", &BoundOptions::below,
     nullptr},
    {"--above", "above", "... and ends at above", &BoundOptions::above, nullptr},
    {"--gap", "gap", "The LP starts with the steps at most ln R + gap long", &BoundOptions::gap,
     nullptr},
    {"--rounds", "rounds", "Most solves of one R (the first, then one per batch of steps taken in)",
     nullptr, &BoundOptions::rounds},
};

std::string default_text(const LpSetting& s) {
  const BoundOptions defaults;
  return s.number != nullptr ? exact(defaults.*s.number) : std::to_string(defaults.*s.whole);
}

}  // namespace

void add_lp_setting_options(CLI::App& app, LpSettingTexts& texts) {
  for (const LpSetting& s : kLpSettings) {
    app.add_option_function<std::string>(
           s.option, [&texts, option = std::string(s.option)](const std::string& text) {
             texts[option] = text;
           },
           std::string(s.help) + " (default " + default_text(s) + ")")
        ->type_name(s.number != nullptr ? "NUMBER" : "INT");
  }
}

BoundOptions parse_lp_settings(const LpSettingTexts& texts) {
  BoundOptions options;
  for (const LpSetting& s : kLpSettings) {
    const auto given = texts.find(s.option);
    if (given == texts.end()) continue;
    if (s.number != nullptr) {
      options.*s.number = parse_number(s.option, given->second);
    } else {
      options.*s.whole = parse_int(s.option, given->second);
    }
  }
  return options;
}

std::string lp_setting_option(const std::string& field) {
  for (const LpSetting& s : kLpSettings) {
    if (field == s.field) return s.option;
  }
  std::string option = "--" + field;
  std::replace(option.begin(), option.end(), '_', '-');
  return option;
}

}  // namespace ratiolab::cli
