// The constructions of strategies, as the core's BuildRequest makes them
// (`ratiolab build`), and the tight construction's objective as a Python
// callable. The robustness bound is R; the keyword r is kept, deprecated.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <ratiolab/build_request.hpp>
#include <ratiolab/front_request.hpp>
#include <ratiolab/searches.hpp>

#include "arrays.hpp"
#include "bindings.hpp"
#include "model.hpp"
#include "requests.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace ratiolab::python {

namespace {

// The separated search's k, the default number of widths of a box.
const FrontRequest kFrontDefaults;

// The core's request holds both widths in one list, params, while Python takes them apart. The
// positions 0 and 1 must match the order {b, c} in which smooth fills that list, or a refusal
// would name the wrong argument.
constexpr ArgumentName kSmoothNames[] = {{"params", "b", 0}, {"params", "c", 1}};
// Here whole lists are renamed, so no position is given. The tight construction and the objective
// share the table although they take no V.
constexpr ArgumentName kSeparatedNames[] = {{"params", "P"}, {"gaps", "V"}};

// Dereferences both the lookup and the default without a test: the family must be registered and
// have a default tolerance.
double default_eps(const char* family) { return *find_build_family(family)->default_eps; }

// Copies the elements into a vector that can be used without the GIL. A scalar or a (1, 3) array
// is refused by its number of dimensions; an empty list passes, and its length is left for the
// core to judge.
std::vector<double> list_from(const DoubleArray& a, const char* name) {
  if (a.ndim() != 1) {
    throw py::value_error(std::string(name) + ": must be a one-dimensional list of numbers, got " +
                          std::to_string(a.ndim()) + " dimensions");
  }
  return std::vector<double>(a.data(), a.data() + a.size());
}

// The strategy the request builds, with the robustness and consistency it
// records (build's), without the GIL.
std::unique_ptr<SequenceHandle> built(BuildRequest request, std::span<const ArgumentName> names) {
  // The GIL is released inside the callable, not around refusing: when run throws, unwinding takes
  // the GIL back before the exception leaves the callable, so it is held wherever a Python error
  // is made.
  BuildResult result = refusing(names, [&] {
    py::gil_scoped_release release;
    return run(request);
  });
  // The unique_ptr passes ownership of the new handle to Python.
  return std::make_unique<SequenceHandle>(std::move(result.sequence));
}

// Members a family is not given stay empty, eps included, so the core can tell an absent value
// from one that was set.
BuildRequest request_of(const char* family, double R, std::vector<double> params = {},
                        std::vector<double> gaps = {}, std::optional<double> eps = std::nullopt) {
  BuildRequest request;
  request.family = family;
  request.R = R;
  request.params = std::move(params);
  request.gaps = std::move(gaps);
  request.eps = eps;
  return request;
}

// Names its member of the family by filling params, and leaves eps unset.
std::unique_ptr<SequenceHandle> smooth(double R, double b, double c) {
  return built(request_of("smooth", R, {b, c}), kSmoothNames);
}

// The same family as smooth, told apart by what is filled in: no params, but a tolerance. With no
// widths passed there is no name to translate.
std::unique_ptr<SequenceHandle> best_smooth(double R, double eps) {
  return built(request_of("smooth", R, {}, {}, eps), {});
}

// Shapes are checked here under the Python names; the lengths and values are the core's to check,
// and its refusals are renamed through kSeparatedNames.
std::unique_ptr<SequenceHandle> separated(double R, const DoubleArray& P, const DoubleArray& V) {
  return built(request_of("separated", R, list_from(P, "P"), list_from(V, "V")), kSeparatedNames);
}

// No gaps are passed, since the construction chooses them itself from R, P and eps.
std::unique_ptr<SequenceHandle> tight(double R, const DoubleArray& P, double eps, bool tighten) {
  BuildRequest request = request_of("tight", R, list_from(P, "P"), {}, eps);
  request.tighten = tighten;
  // Set whatever tighten says; the request carries both, and the core decides from them.
  request.prover = module_prover();
  return built(std::move(request), kSeparatedNames);
}

// The core's objective, called without the GIL.
class Objective {
 public:
  // Built within refusing in the initialiser, so a refused R or eps becomes a Python error before
  // any Objective exists.
  Objective(double R, double eps)
      : objective_(refusing({}, [&] { return TightObjective(R, eps); })) {}

  // The list is copied out of numpy first, while the GIL is held. After the release several Python
  // threads may be inside the same object at once, so the call must stay const and keep its state
  // in locals.
  double operator()(const DoubleArray& P) const {
    std::vector<double> parameters = list_from(P, "P");
    return refusing(kSeparatedNames, [&] {
      py::gil_scoped_release release;
      return objective_(std::move(parameters));
    });
  }

  double R() const { return objective_.R(); }
  double eps() const { return objective_.eps(); }

  // scipy.optimize's bounds: a (lower, upper) pair per parameter.
  py::list bounds(int k) const {
    // Runs with the GIL held, unlike start. The tuples and the list below are Python objects and
    // need it.
    const Box box = refusing({}, [&] { return objective_.search_box(k); });
    py::list pairs;
    for (const auto& [lower, upper] : box) pairs.append(py::make_tuple(lower, upper));
    return pairs;
  }

  // The GIL is released for the search of the point and is back when the callable returns, as
  // allocating the numpy array below requires.
  py::array_t<double> start(int k) const {
    const std::vector<double> point = refusing({}, [&] {
      py::gil_scoped_release release;
      return objective_.start(k);
    });
    py::array_t<double> a(static_cast<py::ssize_t>(point.size()));
    std::copy(point.begin(), point.end(), a.mutable_data());
    return a;
  }

 private:
  // No method here changes it after construction. Hash, equality and pickling rely on that, and on
  // R and eps alone determining it.
  TightObjective objective_;
};

// The deprecated keyword r's value: taken as an object, since pybind11 2.10
// converts no int to a float in a keyword-only overload after the first.
double bound_of(const py::object& r) { return py::cast<double>(py::float_(r)); }

}  // namespace

// Most names are registered twice, and pybind11 tries overloads in the order of registration. A
// call with r= lacks R, fails the first overload and reaches the second; that one is keyword-only,
// so positional calls stay with the first.
void bind_constructions(py::module_& m) {
  // Looked up once and used by both overloads of a name, so the current and the deprecated
  // spelling cannot differ in their default tolerance.
  const double smooth_eps = default_eps("smooth");
  const double tight_eps = default_eps("tight");
  m.def("smooth_sequence", &smooth, "R"_a, "b"_a, "c"_a,
        R"(The member of the smooth family for the bound R >= e with widths b, c >= 0.

Five contiguous intervals around the origin; it records no robustness nor
consistency (None).)");
  m.def(
      "smooth_sequence",
      [](const py::object& r, double b, double c) {
        // The warning comes before the conversion and the build, so it is issued even when the
        // arguments are then refused.
        warn_r_keyword();
        return smooth(bound_of(r), b, c);
      },
      py::kw_only(), "r"_a, "b"_a, "c"_a, "Deprecated: the keyword r is R.");

  m.def("best_smooth_sequence", &best_smooth, "R"_a, "eps"_a = smooth_eps,
        R"(The best smooth strategy for the bound R >= e, as `ratiolab build smooth` builds it.

Its recorded robustness is R and its consistency the closed form's; eps is
the tolerance of the bisection that shapes it.)");
  m.def(
      "best_smooth_sequence",
      [](const py::object& r, double eps) {
        warn_r_keyword();
        return best_smooth(bound_of(r), eps);
      },
      py::kw_only(), "r"_a, "eps"_a = smooth_eps, "Deprecated: the keyword r is R.");

  // pybind11 converts P and V to arrays of doubles before the call. Something that cannot be
  // converted matches no overload and gives a TypeError, without reaching list_from.
  m.def("separated_sequence", &separated, "R"_a, "P"_a, "V"_a,
        R"(The separated strategy of parameters P = (a, b, U...) and gaps V, as `ratiolab build separated` builds it.

A prefix of width a and gap b, separated intervals of widths U (at least
one) after the gaps V (exactly one per width), and two final intervals of
width 1/ytop(R); with its robustness and consistency ranges, and the
robustness and consistency over them recorded.)");
  m.def(
      "separated_sequence",
      [](const py::object& r, const DoubleArray& P, const DoubleArray& V) {
        warn_r_keyword();
        return separated(bound_of(r), P, V);
      },
      py::kw_only(), "r"_a, "P"_a, "V"_a, "Deprecated: the keyword r is R.");

  // eps may be given by position, tighten only by keyword, as it stands after kw_only.
  m.def("tight_separated_sequence", &tight, "R"_a, "P"_a, "eps"_a = tight_eps,
        py::kw_only(), "tighten"_a = true,
        R"(The separated strategy of parameters P = (a, b, U...) whose gaps are widened as far as the bound R >= e allows, to tolerance eps, as `ratiolab build tight` builds it.

The construction tests its gaps with the model's searches, so its exact ratio may exceed R by a little; with tighten (and the module built with Arb) the gap that lets it through (or, where that gap at 0 is not enough, the width of the bid after it; the prefix gap b toward ln 2 - a) is narrowed until the proven ratio is at most R at every target, as build does, and a strategy that cannot be held raises RuntimeError naming where. As built (tighten=False, or where nothing was narrowed) its recorded consistency is tight_objective(R, eps)(P).)");
  m.def(
      "tight_separated_sequence",
      [](const py::object& r, const DoubleArray& P, double eps, bool tighten) {
        warn_r_keyword();
        return tight(bound_of(r), P, eps, tighten);
      },
      py::kw_only(), "r"_a, "P"_a, "eps"_a = tight_eps, "tighten"_a = true,
      "Deprecated: the keyword r is R.");

  py::class_<Objective>(m, "TightObjective", R"(The tight construction's consistency as a function of P = (a, b, U...).

Calling it with P gives the consistency of tight_separated_sequence(R, P, eps):
the objective the separated search minimises (with eps its precision). A P
with an entry below 0, or one whose construction fails, gives inf; a P
without a width u raises ValueError.

For scipy.optimize: bounds(k) is the box the separated search explores for
k widths and start(k) a point of it where the objective is finite, so that

    f = ratiolab.tight_objective(3.5)
    scipy.optimize.minimize(f, f.start(3), bounds=f.bounds(3), method="Nelder-Mead")

minimises over the parameters (a, b, u1, u2, u3).)")
      .def(py::init<double, double>(), "R"_a, "eps"_a = tight_eps)
      .def(py::init([](const py::object& r, double eps) {
             // The factory form of init returns an Objective by value, so the old keyword goes
             // through the same constructor and the same checks.
             warn_r_keyword();
             return Objective(bound_of(r), eps);
           }),
           py::kw_only(), "r"_a, "eps"_a = tight_eps)
      .def("__call__", &Objective::operator(), "P"_a)
      .def_property_readonly("R", &Objective::R, "The robustness bound.")
      .def_property_readonly(
          "r",
          [](const Objective& o) {
            // Reading the old property warns as well, not just constructing with the old keyword.
            warn_r_keyword();
            return o.R();
          },
          "Deprecated: the robustness bound is R.")
      .def_property_readonly("eps", &Objective::eps, "The construction's tolerance.")
      .def("bounds", &Objective::bounds, "k"_a = kFrontDefaults.k,
           R"(The box the separated search explores for k widths, one (lower, upper) pair per parameter of (a, b, u1..uk): a in [1, 5], b and each u in [eps, 5].

scipy.optimize takes it as bounds=. A k below 1, or an eps the search does
not take (5 or more), raises ValueError naming it.)")
      .def("start", &Objective::start, "k"_a = kFrontDefaults.k,
           R"(A point of bounds(k) where the objective is finite, as an array: an optimizer's x0.

The separated search's own start (a = 1, b = 0.001, each u = 1) moved into
the box, or, where the construction refuses it (R just above e), the same
with b at its lower end. ValueError naming R when neither keeps a strategy
within R: at R = e none does.)")
      // A value: its bound and tolerance make it.
      .def("__hash__", [](const Objective& o) { return py::hash(py::make_tuple(o.R(), o.eps())); })
      .def(
          "__eq__",
          [](const Objective& a, const Objective& b) { return a.R() == b.R() && a.eps() == b.eps(); },
          py::is_operator())
      .def(py::pickle([](const Objective& o) { return py::make_tuple(o.R(), o.eps()); },
                      [](const py::tuple& t) {
                        // Unpickling rebuilds the objective from the two numbers in the order they
                        // were stored, so the constructor's checks run again and nothing else
                        // needs saving.
                        return Objective(t[0].cast<double>(), t[1].cast<double>());
                      }))
      .def("__repr__", [](const Objective& o) {
        // Both numbers are written as the shortest text that reads back exactly, under the
        // constructor's own keywords, so the text can be evaluated to an equal objective.
        return "TightObjective(R=" + number_text(o.R()) + ", eps=" + number_text(o.eps()) + ")";
      });

  // A plain function beside the class: it makes the same object as calling TightObjective with R
  // and eps.
  m.def(
      "tight_objective", [](double R, double eps) { return Objective(R, eps); }, "R"_a,
      "eps"_a = tight_eps,
      "The tight construction's objective for the bound R >= e, a callable of P = (a, b, U...).");
  m.def(
      "tight_objective",
      [](const py::object& r, double eps) {
        warn_r_keyword();
        return Objective(bound_of(r), eps);
      },
      py::kw_only(), "r"_a, "eps"_a = tight_eps, "Deprecated: the keyword r is R.");
}

}  // namespace ratiolab::python
