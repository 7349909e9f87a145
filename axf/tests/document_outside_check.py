"""Reads the document that document_io_test writes, with h5py and h5dump, independently of the store.

Usage: document_outside_check.py FILE. Prints one line per failed check and exits 1 when any failed.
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


def dump(obj_path):
    return subprocess.run(["h5dump", "-H", "-p", "-d", obj_path, path], capture_output=True, text=True,
                          timeout=60).stdout


base = "/com.orvane.MetaData/"
with h5py.File(path, "r") as f:
    g = f["com.orvane.MetaData"]
    check(g.attrs["axf.type"] == b"com.orvane.MetaData" or g.attrs["axf.type"] == "com.orvane.MetaData",
          "entry typed by its type name")
    check("axf.comment" not in g.attrs and "axf.id" in g.attrs, "id written, empty comment not written")

    def scalar(name, dtype):
        d = g[name]
        check(d.shape == () and d.dtype == np.dtype(dtype), name + " is a scalar " + dtype)
        check("axf.datatype" not in d.attrs, name + " has no axf.datatype")
        return d[()]

    check(scalar("int", "<i4") == 7, "Integer 7")
    check("H5T_STD_I32LE" in dump(base + "int"), "int is H5T_STD_I32LE")
    check(scalar("dec", "<f4") == 2.5, "Decimal 2.5")
    check("H5T_IEEE_F32LE" in dump(base + "dec"), "dec is H5T_IEEE_F32LE")
    b = g["bool"]
    check(b.shape == () and b.dtype == np.dtype("u1") and b[()] == 1, "Boolean a uint8 1")
    check("H5T_STD_U8LE" in dump(base + "bool"), "bool is H5T_STD_U8LE")
    check(b.attrs.get("axf.datatype") in (b"boolean", "boolean"), "bool marked boolean")
    check(list(g["size"][()]) == [640.0, 480.0] and g["size"].dtype == np.dtype("<f4"), "SizeInt two floats")
    check(g["mat"].shape == (3, 3) and list(g["mat"][()].flatten()) == [1, 2, 3, 4, 5, 6, 7, 8, 9], "Mat33 rows")
    check(g["vec"].shape == (3,) and list(g["vec"][()]) == [1, 2, 3], "Vec2D three floats")
    check(g["arr2"].shape == (2, 2) and list(g["arr2"][()].flatten()) == [1, 2, 3, 4], "2x2 ArrayDec2D")
    check(g["empty"].shape == (0,) and g["empty"].dtype == np.dtype("<f4"), "empty ArrayDec1D extent (0)")
    check("nostrs" not in g, "empty ArrayString writes no dataset")
    s = dump(base + "str")
    check("STRSIZE 4" in s and "H5T_CSET_ASCII" in s and "COMPACT" in s and "SCALAR" in s,
          "String 'abc' scalar fixed STRSIZE 4 ASCII compact:\n" + s)
    check(g["str"][()] == b"abc", "String abc")
    strs = dump(base + "strs")
    check("H5T_VARIABLE" in strs and "H5T_CSET_UTF8" in strs and "( 2 )" in strs,
          "ArrayString one-axis variable-length UTF-8:\n" + strs)
    values = [v.decode("utf-8") if isinstance(v, bytes) else v for v in g["strs"][()]]
    check(values == ["a", "\u20ac"], "ArrayString a, euro")
    check("a<U+002F>b" in g, "property a/b is the dataset a<U+002F>b")
    check(int(g["flagged"].attrs["axf.flags"]) == 2, "flags 2 written")
    check("axf.flags" not in g["int"].attrs, "flags 0 write none")
    order = []
    g.id.links.iterate(lambda name: order.append(name), idx_type=h5py.h5.INDEX_CRT_ORDER)
    check([n for n in order if n in (b"z", b"a")] == [b"z", b"a"], "child entries in creation order: %r" % order)
    check(g["z"].attrs["axf.type"] in (b"com.orvane.Regular", "com.orvane.Regular"), "child typed")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
