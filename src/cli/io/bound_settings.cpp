#include "cli/io/bound_settings.hpp"

#include <algorithm>
#include <cctype>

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
    {"--fine-below", "fine_below", "How far below 0 the cells stay --cell wide",
     &BoundOptions::fine_below, nullptr},
    {"--fine-above", "fine_above", "How far above 0 the cells stay --cell wide",
     &BoundOptions::fine_above, nullptr},
    {"--growth", "growth", "Beyond, each cell this many times as wide as the one before",
     &BoundOptions::growth, nullptr},
    {"--widest", "widest", "Width of the widest cells", &BoundOptions::widest, nullptr},
    {"--below", "below", "The window of targets starts at -below", &BoundOptions::below, nullptr},
    {"--above", "above", "The window of targets ends at above", &BoundOptions::above, nullptr},
    {"--gap", "gap", "The LP starts with the steps between bids at most ln R + gap apart",
     &BoundOptions::gap, nullptr},
    {"--rounds", "rounds",
     "Most solves of one R: the first, then one per batch of steps the proof asks for", nullptr,
     &BoundOptions::rounds},
};

std::string default_text(const LpSetting& s) {
  const BoundOptions defaults;
  return s.number != nullptr ? exact(defaults.*s.number) : std::to_string(defaults.*s.whole);
}

// "Width of ..." alone, "lp-bound: width of ..." after a prefix.
std::string described(const std::string& prefix, std::string help) {
  if (!prefix.empty())
    help[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(help[0])));
  return prefix + help;
}

}  // namespace

void add_lp_setting_options(CLI::App& app, LpSettingTexts& texts, const std::string& help_prefix) {
  for (const LpSetting& s : kLpSettings) {
    app.add_option_function<std::string>(
           s.option,
           [&texts, option = std::string(s.option)](const std::string& text) {
             texts[option] = text;
           },
           described(help_prefix, s.help) + " (default " + default_text(s) + ")")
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
