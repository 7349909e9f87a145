"""Reads a file written by the AxF store with h5py and h5dump, independently of the store.

Usage: outside_check.py FILE. Prints one line per failed check and exits 1 when any failed.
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


dump = subprocess.run(["h5dump", "-B", "-H", path], capture_output=True, text=True, timeout=60).stdout
check("SUPERBLOCK_VERSION 2" in dump, "superblock version 2")

raw = open(path, "rb").read()
with h5py.File(path, "r") as f:
    def header_is_v2(obj):
        address = h5py.h5o.get_info(obj.id).addr
        return raw[address:address + 4] == b"OHDR"

    check(header_is_v2(f), "root object header version 2")
    for name in ("axf.version.major", "axf.version.minor", "axf.version.revision"):
        attr = f.attrs.get_id(name)
        check(attr.dtype == np.dtype("int32") and attr.shape == (), name + " is a scalar int32")
    check([int(f.attrs[n]) for n in ("axf.version.major", "axf.version.minor", "axf.version.revision")] == [1, 0, 0],
          "root version 1.0.0")

    expected_types = {
        "com.orvane.Materials": b"com.orvane.Collection<com.orvane.Material>",
        "com.orvane.Resources": b"com.orvane.ResourceCollection",
        "com.orvane.ColorSpecs": b"com.orvane.Collection<com.orvane.ColorSpec>",
        "com.orvane.DeviceSpecs": b"com.orvane.Collection<com.orvane.DeviceSpec>",
    }
    for name, type_name in expected_types.items():
        group = f[name]
        attr = group.attrs.get_id("axf.type")
        tid = attr.get_type()
        check(isinstance(tid, h5py.h5t.TypeStringID) and tid.is_variable_str(), name + ": axf.type variable-length")
        check(tid.get_cset() == h5py.h5t.CSET_ASCII, name + ": axf.type ASCII")
        check(attr.shape == (), name + ": axf.type scalar")
        value = group.attrs["axf.type"]
        check((value.encode() if isinstance(value, str) else value) == type_name, name + ": axf.type text")

    names = []

    def visit(name, obj):
        names.append(name)
        check(header_is_v2(obj), name + ": object header version 2")
        if isinstance(obj, h5py.Group):
            order = obj.id.get_create_plist().get_link_creation_order()
            check(order == h5py.h5p.CRT_ORDER_TRACKED | h5py.h5p.CRT_ORDER_INDEXED, name + ": creation order")

    f.visititems(visit)
    for name in names:
        for part in name.encode("utf-8", "surrogateescape").split(b"/"):
            check(all(0x01 <= b <= 0x7F for b in part), "link name bytes of %r" % name)

    node = f["n"]
    comment = node.attrs.get_id("axf.comment")
    check(comment.get_type().get_cset() == h5py.h5t.CSET_ASCII, "comment character set ASCII")
    stored = np.empty((), dtype=h5py.string_dtype("ascii"))
    comment.read(stored)
    check(stored[()] == b"Caf\xe9", "comment bytes Caf\\xe9, got %r" % stored[()])
    ident = node.attrs.get_id("axf.id")
    check(ident.get_type().get_cset() == h5py.h5t.CSET_UTF8, "id character set UTF-8")
    check(node.attrs["axf.id"] == "5 \u20ac", "id text")

    layouts = {"compact": h5py.h5d.COMPACT, "contiguous": h5py.h5d.CONTIGUOUS, "chunked": h5py.h5d.CHUNKED}
    for name, layout in layouts.items():
        plist = node[name].id.get_create_plist()
        check(plist.get_layout() == layout, name + " layout")
    chunked = node["chunked"].id.get_create_plist()
    filters = [chunked.get_filter(i)[0] for i in range(chunked.get_nfilters())]
    check(filters == [h5py.h5z.FILTER_SHUFFLE, h5py.h5z.FILTER_DEFLATE], "shuffle, then deflate")
    check(chunked.get_filter_by_id(h5py.h5z.FILTER_DEFLATE)[1] == (1,), "deflate level 1")
    check(chunked.get_fill_time() == h5py.h5d.FILL_TIME_ALLOC, "fill time allocation")
    check(node["chunked"].chunks == node["chunked"].shape, "one chunk")
    check(np.array_equal(node["chunked"][()], np.arange(7680, dtype=np.float32)), "chunked values")

for failure in failures:
    print("FAILED: " + failure)
print("checked" if not failures else "")
sys.exit(1 if failures else 0)
