"""Builds the benchmark's baseline: an API-mode cffi module, _winproxy_api_baseline,
whose functions call the stand-in library libwinproxy_standin.so, compiled by
cffi's own ffi.set_source and ffi.compile. It is what a cffi user builds when
speed matters; _winproxy_native is measured against it. Everything, the
generated source included, goes into the output directory (in the build tree).
Usage: python2.7 build_api_baseline.py <output dir> <dir of libwinproxy_standin.so>"""
import sys

import cffi
from winproxy_cdef import CDEF

MODULE_NAME = "_winproxy_api_baseline"


def main():
    output_dir, standin_dir = sys.argv[1], sys.argv[2]
    ffi = cffi.FFI()
    ffi.cdef(CDEF)
    # The declarations the generated code compiles against are the same ones
    # the host hands cffi; the stand-in's functions have C linkage.
    ffi.set_source(MODULE_NAME, "#include <stdint.h>\n#include <wchar.h>\n" + CDEF,
                   libraries=["winproxy_standin"], library_dirs=[standin_dir],
                   runtime_library_dirs=[standin_dir])
    ffi.compile(tmpdir=output_dir)


main()
