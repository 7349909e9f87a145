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

    link = node["ColorSpec"]
    ltype = link.id.get_type()
    check(link.shape == () and isinstance(ltype, h5py.h5t.TypeStringID) and not ltype.is_variable_str(),
          "link: scalar fixed-length string")
    check(ltype.get_size() == 14 and ltype.get_strpad() == h5py.h5t.STR_NULLTERM
          and ltype.get_cset() == h5py.h5t.CSET_ASCII, "link: size 14, NULLTERM, ASCII")
    check(link.id.get_create_plist().get_layout() == h5py.h5d.COMPACT, "link: compact")
    check(link[()] == b"$(MATERIAL)/x", "link text, got %r" % link[()])
    check(link.attrs["axf.datatype"] in (b"link", "link"), "link: axf.datatype link")
    check(node["NodeSupersededBy"][()] == b"/newer", "superseded by /newer")
    version = f["newer"]["MinSDKVersion"]
    check(version.shape == (3,) and version.dtype == np.dtype("<i4"), "MinSDKVersion: 3 int32")
    check(list(version[()]) == [1, 8, 0], "MinSDKVersion 1.8.0")
    check(len(version.attrs) == 0, "MinSDKVersion: no marker")
    check("H5T_STD_I32LE" in subprocess.run(["h5dump", "-H", "-d", "/newer/MinSDKVersion", path],
                                            capture_output=True, text=True, timeout=60).stdout,
          "h5dump: MinSDKVersion H5T_STD_I32LE")

    table = node["table"]
    dtype = table.dtype
    check(dtype.names == ("a", "b"), "table names a, b: %r" % (dtype.names,))
    check([dtype.fields[n][0] for n in ("a", "b")] == [np.dtype("S3"), np.dtype("<f4")], "table formats S3, <f4")
    check([dtype.fields[n][1] for n in ("a", "b")] == [0, 3] and dtype.itemsize == 7, "table offsets 0, 3, size 7")
    check(table.id.get_create_plist().get_layout() == h5py.h5d.COMPACT, "table: compact")
    check(list(table["a"]) == [b"xy", b"z"] and list(table["b"]) == [1.5, 2.5], "table values")
    check(len(table.attrs) == 0, "table: no marker")
    longs = subprocess.run(["h5dump", "-H", "-d", "/n/longs", path], capture_output=True, text=True, timeout=60).stdout
    check("H5T_STD_I32LE \"l\"" in longs and "H5T_STD_U32LE \"u\"" in longs, "long columns 32-bit: " + longs)
    big = node["bigtable"]
    plist = big.id.get_create_plist()
    check(big.chunks == (3840,), "big table: one chunk")
    check([plist.get_filter(i)[0] for i in range(plist.get_nfilters())] == [h5py.h5z.FILTER_SHUFFLE,
                                                                           h5py.h5z.FILTER_DEFLATE],
          "big table: shuffle, deflate")
    check(plist.get_filter_by_id(h5py.h5z.FILTER_DEFLATE)[1] == (1,), "big table: deflate 1")

for failure in failures:
    print("FAILED: " + failure)
print("checked" if not failures else "")
sys.exit(1 if failures else 0)
