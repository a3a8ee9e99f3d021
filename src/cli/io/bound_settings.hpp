#pragma once

// The options that set a proven bound's grid, window and rounds
// (BoundOptions), one entry each, shared by the commands that compute bounds.

#include <CLI/CLI.hpp>

#include <map>
#include <string>

#include "ratiolab/consistency_bound.hpp"

namespace ratiolab::cli {

// The texts given, by option name ("--cell"); a setting not given keeps
// BoundOptions' default.
using LpSettingTexts = std::map<std::string, std::string>;

// --cell, --fine-below, --fine-above, --growth, --widest, --below, --above,
// --gap, --rounds, with their defaults in the help, which starts with
// `help_prefix` ("lp-bound: " where other families share the command).
void add_lp_setting_options(CLI::App& app, LpSettingTexts& texts,
                            const std::string& help_prefix = "");

// The settings, each text parsed (refused naming its option); BoundOptions'
// own checks are the caller's (BoundOptions::problem).
BoundOptions parse_lp_settings(const LpSettingTexts& texts);

// The option of a BoundOptions member ("fine_below" -> "--fine-below").
std::string lp_setting_option(const std::string& field);

}  // namespace ratiolab::cli
