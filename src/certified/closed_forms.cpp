#include "ratiolab/certified_closed_forms.hpp"

#include <string_view>

namespace ratiolab {

namespace {

struct CertifiedForm {
  std::string_view name;  // the registry's calc name
  Enclosure (*enclose)(double x, int branch);
};

// The certified routines take any branch other than 0 as the lower one, as
// lambert_w does; the registry's branches are 0 and -1.
const CertifiedForm kCertifiedForms[] = {
    {"lambert-w", [](double x, int branch) { return certified_lambert_w(x, branch); }},
    {"ybot", [](double x, int) { return certified_ybot(x); }},
    {"ytop", [](double x, int) { return certified_ytop(x); }},
    {"contiguous", [](double x, int) { return certified_contiguous_ratio(x); }},
    {"r0-accurate", [](double, int) { return certified_r0(); }},
};

}  // namespace

std::optional<Enclosure> certified_closed_form(const ClosedForm& form, double x, int branch) {
  for (const CertifiedForm& certified : kCertifiedForms) {
    if (certified.name == form.name) {
      return certified.enclose(x, branch);
    }
  }
  return std::nullopt;
}

}  // namespace ratiolab
