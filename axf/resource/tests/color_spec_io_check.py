"""Reads the colour-spec nodes written by the colour-spec tests with h5py and h5dump.

Usage: color_spec_io_check.py FILE. Prints one line per failed check and exits 1 when any failed.
"""
import subprocess
import sys

import h5py
import numpy as np

path = sys.argv[1]
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)


def text(value):
    return value.decode() if isinstance(value, bytes) else str(value)


def to_xyz(primaries, white):
    p = np.array([[x / y, 1.0, (1.0 - x - y) / y] for x, y in primaries]).T
    w = np.array([white[0] / white[1], 1.0, (1.0 - white[0] - white[1]) / white[1]])
    return p * np.linalg.solve(p, w)


with h5py.File(path, "r") as f:
    specs = f["com.orvane.ColorSpecs"]
    check(sorted(specs.keys()) == ["sRGB,E", "sRGB,E_1", "spectral"], "node names: %s" % sorted(specs.keys()))
    srgb = specs["sRGB,E"]
    check(text(srgb.attrs["axf.type"]) == "com.orvane.ColorSpec", "colour-spec type")
    for absent in ("Type", "Version", "ToSpectralMatrix"):
        check(absent not in srgb, "sRGB,E has no %s" % absent)
    stored = np.array(srgb["com.orvane.ColorMatrices/XYZ"], dtype=np.float64)
    check(stored.shape == (3, 3), "XYZ is 3 x 3")
    expected = to_xyz([(0.64, 0.33), (0.30, 0.60), (0.15, 0.06)], (1.0 / 3.0, 1.0 / 3.0))
    # Rows of the dataset are the XYZ of the unit channels: the transpose of the column-vector matrix.
    check(np.allclose(stored.T, expected, rtol=0, atol=1e-6), "XYZ matrix %s" % stored)
    observer = srgb["com.orvane.TristimulusSpec/Observer"][()]
    check(text(observer) == "CIE1931_2Degree", "observer %r" % observer)
    chroma = srgb["com.orvane.Chromaticities"]
    check(np.allclose(np.array(chroma["WhitePoint"]), [1.0 / 3.0, 1.0 / 3.0]), "white point")
    spectral = specs["spectral"]
    check(text(spectral["Type"][()]) == "Spectral", "spectral Type")
    check(list(spectral["Version"]) == [1, 6, 1], "spectral Version")
    check(spectral["Wavelengths"].dtype == np.float32 and list(spectral["Wavelengths"]) == [400, 500, 600],
          "spectral wavelengths")

dump = subprocess.run(["h5dump", "-g", "/com.orvane.ColorSpecs/spectral", path], capture_output=True, text=True)
check(dump.returncode == 0 and '"Spectral"' in dump.stdout, "h5dump reads the spectral node")

for line in failures:
    print(line)
sys.exit(1 if failures else 0)
