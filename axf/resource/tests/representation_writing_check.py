"""Reads the SVBRDF material written by the representation writing tests with h5py and h5dump.

Usage: representation_writing_check.py FILE MATERIAL. Prints one line per failed check and exits 1
when any failed.
"""
import subprocess
import sys

import h5py
import numpy as np

path, material_name = sys.argv[1], sys.argv[2]
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)


def text(value):
    return value.decode() if isinstance(value, bytes) else str(value)


def type_of(group):
    return text(group.attrs.get("axf.type", b""))


def version_of(group):
    return [int(v) for v in group["Version"][()]] if "Version" in group else None


with h5py.File(path, "r") as f:
    material = f["com.orvane.Materials"][material_name]
    svbrdf = material["com.orvane.Representations"]["0"]
    check(type_of(svbrdf) == "com.orvane.Svbrdf", "representation type " + type_of(svbrdf))
    check(version_of(svbrdf) == [1, 5, 0], "Svbrdf version %r" % version_of(svbrdf))
    check(svbrdf["Version"].dtype == np.dtype("int32"), "Version is int32")
    operands = svbrdf["com.orvane.Operands"]
    diffuse, specular = operands["0"], operands["1"]
    check(type_of(diffuse) == "com.orvane.LambertDiffuseModel", "operand 0 " + type_of(diffuse))
    check(version_of(diffuse) == [1, 0, 0], "Lambert version %r" % version_of(diffuse))
    check(type_of(specular) == "com.orvane.GGXSpecularModel", "operand 1 " + type_of(specular))
    check(version_of(specular) == [1, 5, 0], "GGX version %r" % version_of(specular))

    normalized = specular["Normalized"]
    check(normalized.dtype == np.dtype("uint8") and normalized[()] == 0, "Normalized uint8 0")
    check(text(normalized.attrs.get("axf.datatype", b"")) == "boolean", "Normalized marked boolean")
    lobes = specular["NumLobes"]
    check(lobes.dtype == np.dtype("int32") and int(lobes[()]) == 1, "NumLobes int32 1")
    check("axf.datatype" not in lobes.attrs, "NumLobes unmarked")
    check("FresnelVariant" not in specular, "no FresnelVariant without Fresnel")

    color = diffuse["com.orvane.Resources"]["Color"]
    check(type_of(color) == "com.orvane.ResourceLookupOperator", "Color operator " + type_of(color))
    locations = [text(v) for v in np.atleast_1d(color["ResourceLocations"][()])]
    check(len(locations) == 1, "one location %r" % locations)
    uniform = material["com.orvane.Resources"][locations[0]]
    check(type_of(uniform) == "com.orvane.Uniform", "location leads to " + type_of(uniform))
    data = uniform["Data"]
    check(data.dtype == np.dtype("float32") and data.shape == (3,), "Data float32 (3,), got %s %r" % (data.dtype, data.shape))
    check(np.allclose(data[()], [0.5, 0.4, 0.3]), "Data values %r" % data[()])
    link = uniform["ColorSpec"]
    check(text(link.attrs.get("axf.datatype", b"")) == "link", "ColorSpec is a link")
    check(text(link[()]).endswith("/sRGB,E"), "ColorSpec link " + text(link[()]))

dump = subprocess.run(["/usr/bin/h5dump", "-A", path], capture_output=True, text=True)
check(dump.returncode == 0, "h5dump exit %d" % dump.returncode)
check('"com.orvane.GGXSpecularModel"' in dump.stdout, "h5dump shows the GGX type")

for line in failures:
    print(line)
sys.exit(1 if failures else 0)
