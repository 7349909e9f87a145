"""Reads the resources written by the AxF resource writers with h5py and h5dump.

Usage: resource_writers_check.py FILE. Prints one line per failed check and exits 1 when any failed.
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


with h5py.File(path, "r") as f:
    r = f["com.orvane.Materials/m/com.orvane.Resources"]

    def kind(name):
        return text(r[name].attrs["axf.type"])

    check(kind("uniform") == "com.orvane.Uniform", "uniform type")
    check(r["uniform/Data"].dtype == np.float32 and r["uniform/Data"].shape == (3,), "uniform data (3,)")
    check(kind("forced") == "com.orvane.Data", "forced type")
    check(r["forced/Data"].shape == (1, 1, 3), "forced shape")
    check(kind("pyramid") == "com.orvane.MipMap", "pyramid type")
    shapes = [r["pyramid/%d/Data" % i].shape for i in range(3)]
    check(shapes == [(3, 7, 2), (1, 3, 2), (1, 1, 2)], "pyramid shapes %s" % shapes)
    check("3" not in r["pyramid"], "three levels only")
    half = r["half/Data"]
    check(half.dtype == np.uint16 and text(half.attrs.get("axf.datatype", b"")) == "half", "half marker")
    again = r["halfThenFloat/Data"]
    check(again.dtype == np.float32 and "axf.datatype" not in again.attrs, "float write drops the marker")
    check(text(r["typed/Type"][()]) == "Normal", "type")
    check([text(v) for v in r["typed/Layout"][()]] == ["V", "U", "X,Y,Z"], "layout")
    check("Layout" not in r["typedUniform"], "no layout on a uniform")
    image = r["image"]
    data = image["Data"]
    check(data.dtype == np.float32 and data.shape == (64, 64, 3), "image data")
    check(data.chunks == (64, 64, 3), "one chunk %s" % (data.chunks,))
    check(data.shuffle and data.compression == "gzip" and data.compression_opts == 1, "shuffle and deflate 1")
    check(int(data.attrs["axf.flags"]) == 1, "flags")
    for name, value in (("WidthMM", 20.0), ("HeightMM", 10.0)):
        d = image[name]
        check(d.shape == () and d.dtype == np.float32 and d[()] == value, name)
    link = image["ColorSpec"]
    check(text(link[()]).startswith("$(COLORSPECS)/"), "colour spec link " + text(link[()]))
    check(text(link.attrs.get("axf.datatype", b"")) == "link", "link marker")

with h5py.File(path, "r") as f:
    spec = f["com.orvane.ColorSpecs/srgb"]
    xyz = spec["com.orvane.ColorMatrices/XYZ"]
    check(xyz.dtype == np.float32 and xyz.shape == (3, 3), "colour matrix")
    check(spec["com.orvane.Chromaticities/RedPrimary"].shape == (2,), "red primary")
    check(text(spec["com.orvane.TristimulusSpec/Observer"][()]) == "CIE2006", "observer")
    check(list(spec["Version"][()]) == [1, 6, 1], "version")
    check("Version" not in f["com.orvane.ColorSpecs/reset"], "1.0.0 removes the version")

dump = subprocess.run(["h5dump", "-H", "-d", "/com.orvane.Materials/m/com.orvane.Resources/image/Data", path],
                      capture_output=True, text=True, timeout=60).stdout
check("H5T_IEEE_F32LE" in dump and "( 64, 64, 3 )" in dump, "h5dump sees the image")

for line in failures:
    print(line)
sys.exit(1 if failures else 0)
