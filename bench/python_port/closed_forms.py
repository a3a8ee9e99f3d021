"""The closed forms: Lambert W as the library evaluates it, ybot and ytop,
the contiguous strategy's ratio and the stochastic lower bound.

Every expression keeps the library's order of operations, so that the
results are the library's to the last bit (Python floats are IEEE doubles
and math.exp, math.log, math.sqrt and math.pow are the C library's).
"""

import math

# The evaluator's constants, typed as the library types them.
ONE_OVER_E = 0.36787944117144233
TWO_E = 5.43656365691809
SQRT2 = 1.4142135623730951

SMALL_ARGUMENT = 0.0012303916502879625
BRANCH_POINT_END = -0.36766871970031223
LARGE_ARGUMENT = 20
LOWER_BRANCH_SMALL = -0.00012340980408667956

EIGHT_THIRDS = 2.6666666666666665
BRANCH_C4 = 1.6265060240963856
BRANCH_C5 = 4.256410256410256
BRANCH_C6 = 0.8923640462102

MIDDLE_SCALE = 4.612634277343749
MIDDLE_SHIFT = 1.09556884765625
THREE_MINUS_TWO_SQRT2 = 0.1715728752538097
THREE_SQRT2_MINUS_FOUR = 0.24264068711928566
TWO_MINUS_SQRT2 = 0.5857864376269049

LARGE_C1 = 1.124491989777808
LARGE_C2 = 0.4225028202459761

ONE_THIRD = 0.3333333333333333
LOWER_C1 = 127.0471381349219
LOWER_C2 = 270
LOWER_C3 = 0.5043921323068457

TWO_THIRDS = 0.6666666666666666


def refine(x, w):
    """One Fritsch-Shafer-Crowley step from the first approximation w."""
    z = math.log(x / w) - w
    v = w + 1
    q = 2 * v * (v + TWO_THIRDS * z)
    return w * ((z / v) * (q - z) / (q - 2 * z) + 1)


def principal(x, q):
    if abs(x) <= SMALL_ARGUMENT:
        return x / (1 + x / (1 + x / (2 + x / (0.6 + 0.34 * x))))
    if x <= BRANCH_POINT_END:
        p = math.sqrt(TWO_E * q)
        return -1 + p / (1 + p / (3 + p / (EIGHT_THIRDS + p / (BRANCH_C4 + p / (BRANCH_C5 + BRANCH_C6 * p)))))
    if x > LARGE_ARGUMENT:
        l = math.log(x)
        h = math.exp(-LARGE_C1 / (l + LARGE_C2))
        return refine(x, math.log(x / math.log(x / math.pow(l, h))))
    p = math.sqrt(1 - x / -ONE_OVER_E) * SQRT2
    h = MIDDLE_SCALE * math.sqrt(math.sqrt(MIDDLE_SHIFT + p))
    n = (-THREE_MINUS_TWO_SQRT2 * h - THREE_SQRT2_MINUS_FOUR) * p
    d = (h + p) * -TWO_MINUS_SQRT2
    return refine(x, -1 + p / (1 + p / (3 + n / d)))


def lower(x, q):
    if x <= BRANCH_POINT_END:
        p = math.sqrt(TWO_E * q)
        return -1 + p / (-1 + p / (3 + p / (-EIGHT_THIRDS + p / (BRANCH_C4 + p / (-BRANCH_C5 + BRANCH_C6 * p)))))
    if x <= LOWER_BRANCH_SMALL:
        l = math.log(-x)
        s = -1 - l
        g = math.sqrt(s)
        return refine(x, l - 2 * g / (SQRT2 + g * (ONE_THIRD - s / (LOWER_C1 * g + LOWER_C2))))
    l = math.log(-x)
    r = 2 - x * -TWO_E
    m = math.log(-x / (1 + (math.sqrt(r) + r / 3) * (1 - LOWER_C3 * (l + 1))))
    return refine(x, math.log(x / m))


def lambert_w(x, branch):
    """W0 (branch 0) or W-1 (branch -1) of x >= -1/e."""
    if x < -ONE_OVER_E:
        raise ValueError("lambert_w: argument below -1/e")
    if x == -ONE_OVER_E:
        return -1.0
    q = ONE_OVER_E + x
    if branch == 0:
        if math.isinf(x):
            return x
        return principal(x, q)
    if x >= 0:
        raise ValueError("lambert_w: the lower branch needs a negative argument")
    return lower(x, q)


def ybot(x):
    """The small solution y of y e^(1/y) = x."""
    return -1 / lambert_w(-1 / x, -1)


def ytop(x):
    """The large solution y of y e^(1/y) = x."""
    return -1 / lambert_w(-1 / x, 0)


def local_ratio(a, b):
    if b == 0:
        return a + 1
    return (math.exp(b) - 1) / b + a


def next_cost(a, b):
    return local_ratio(a, b) / math.exp(b)


def dichotomy(f, c, epsilon, a, b, increasing):
    """Bisection for f(t) = c on [a, b], f monotone in the stated direction."""
    if epsilon <= 0:
        raise ValueError("epsilon must be positive")
    fa = f(a)
    fb = f(b)
    if (fa < c and fb < c) or (fa > c and fb > c):
        raise ValueError("c is not between f(a) and f(b)")
    if b - a <= epsilon:
        return (a + b) * 0.5
    while True:
        m = (a + b) * 0.5
        if not (a < m < b):
            return m
        fm = f(m)
        if abs(fm - c) <= epsilon:
            return m
        if (fm < c) if increasing else (fm > c):
            a = m
        else:
            b = m
        if b - a <= epsilon:
            return (a + b) * 0.5


def contiguous_ratio(x):
    """The contiguous strategy's consistency for the robustness bound x >= e."""
    if x == math.e:
        return x
    if x == math.inf:
        return 1.0
    u = -1 / x
    top = -1 / lambert_w(u, 0)
    bottom = -1 / lambert_w(u, -1)
    if top - bottom >= 1:
        return bottom + 1
    t = dichotomy(lambda t: next_cost(bottom, t), top, 1e-12, 0, 1.1, False)
    return top * math.exp(t)


def stochastic_lower_bound(x):
    L = math.log(x)
    return 1 + 1 / (x * math.log(x * (math.log(L) + L)))
