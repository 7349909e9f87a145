#!/usr/bin/python3
# Independent double-precision reference for the material colour getters: XYZ (equal-energy
# white) to L*a*b* D65, sRGB D65 and sRGB after a Bradford adaptation from D50 to D65. Its
# output is kept as tests/data/material_colors.txt.

def mul(m, v):
    return [sum(m[i][k] * v[k] for k in range(3)) for i in range(3)]

def matmul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]

def inv(m):
    a, b, c = m[0]; d, e, f = m[1]; g, h, i = m[2]
    A, B, C = e * i - f * h, -(d * i - f * g), d * h - e * g
    det = a * A + b * B + c * C
    return [[A / det, -(b * i - c * h) / det, (b * f - c * e) / det],
            [B / det, (a * i - c * g) / det, -(a * f - c * d) / det],
            [C / det, -(a * h - b * g) / det, (a * e - b * d) / det]]

def white(xy):
    x, y = xy
    return [x / y, 1.0, (1 - x - y) / y]

PRIMARIES = [(0.64, 0.33), (0.30, 0.60), (0.15, 0.06)]

def to_xyz(w):
    p = [[xy[0] / xy[1] for xy in PRIMARIES], [1.0] * 3, [(1 - xy[0] - xy[1]) / xy[1] for xy in PRIMARIES]]
    s = mul(inv(p), white(w))
    return [[p[i][j] * s[j] for j in range(3)] for i in range(3)]

E = (1 / 3, 1 / 3)
D65 = (0.3127, 0.3290)
D50 = (0.3457, 0.3585)
BRADFORD = [[0.8951, 0.2664, -0.1614], [-0.7502, 1.7135, 0.0367], [0.0389, -0.0685, 1.0296]]

def adapt(c, w):
    m = to_xyz(E)
    mi = inv(m)
    a, b = mul(mi, white(w)), mul(mi, c)
    return mul(m, [a[i] * b[i] for i in range(3)])

def lab(c):
    w = white(D65)
    x = adapt(c, D65)
    f = lambda t: t ** (1 / 3) if t > 0.008856451679 else 7.787037037037 * t + 0.13793103448275862
    fx, fy, fz = (f(x[i] / w[i]) for i in range(3))
    return [116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)]

def curve(v):
    return 1.055 * v ** (1 / 2.4) - 0.055 if v > 0.0031308 else 12.92 * v

def srgb(c, source):
    x = adapt(c, D65)
    if source is not None:
        lf, lt = mul(BRADFORD, white(source)), mul(BRADFORD, white(D65))
        scale = [[lt[i] / lf[i] if i == j else 0.0 for j in range(3)] for i in range(3)]
        x = mul(matmul(matmul(inv(BRADFORD), scale), BRADFORD), x)
    return [curve(v) for v in mul(inv(to_xyz(D65)), x)]

COLORS = [(1, 1, 1), (0.5, 0.5, 0.5), (0.2, 0.1, 0.05), (0.05, 0.08, 0.3), (0.4, 0.6, 0.2), (0.9, 0.8, 0.7),
          (0.001, 0.001, 0.001)]
for c in COLORS:
    print(" ".join("%.9g" % v for v in list(c) + lab(c) + srgb(c, None) + srgb(c, D50)))
