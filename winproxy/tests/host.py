"""Drives _winproxy_native as a host does: a cffi FFI that only declares the
platform's types, records and functions (nothing is generated or compiled),
the type list built with ffi.typeof in index order, and _cffi_setup.

The build directories come from the environment CTest sets:
WINPROXY_MODULE_DIR (or another build of the module), WINPROXY_PYDEPS_DIR.
Where the module was installed from a wheel, its declarations came with it
and are the ones used; otherwise those beside the sources.
In the Windows mode (run_windows.py under Wine) WINPROXY_BACKEND_DIR holds
cffi's backend built for Windows, found ahead of the Linux one in pydeps."""
import os
import subprocess
import sys

CDEF_DIR = os.environ.get("WINPROXY_MODULE_DIR", "")
if not os.path.isfile(os.path.join(CDEF_DIR, "winproxy_cdef.py")):
    CDEF_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, CDEF_DIR)
from winproxy_cdef import CDEF, type_list  # noqa: E402  (the host's declarations)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from proxy_variables import PROXY_VARIABLES  # noqa: E402

# The same declarations as a host writes them that keeps its handle types apart:
# each handle a pointer to an opaque struct of its own.
OPAQUE_HANDLES_CDEF = CDEF.replace(
    "typedef void *HINTERNET;", "typedef struct _internet_handle *HINTERNET;").replace(
    "typedef void *HGLOBAL;", "typedef struct _global_memory *HGLOBAL;")
assert OPAQUE_HANDLES_CDEF.count("struct _") == 2



def module_path(module_dir_variable="WINPROXY_MODULE_DIR"):
    """The import path for the module build named by the variable and the real cffi."""
    backend = [os.environ["WINPROXY_BACKEND_DIR"]] if "WINPROXY_BACKEND_DIR" in os.environ else []
    return [os.environ[module_dir_variable]] + backend + [os.environ["WINPROXY_PYDEPS_DIR"]]


class Lib(object):
    """Stands for the library object the host hands to _cffi_setup."""


class HostError(Exception):
    """The error class handed over where the FFI has no `error` (only Windows has)."""


def set_up(module_dir_variable="WINPROXY_MODULE_DIR"):
    """Imports the module and cffi, calls _cffi_setup; returns (module, ffi, lib)."""
    sys.path[:0] = module_path(module_dir_variable)
    import cffi
    import _winproxy_native
    same_dir = lambda path: os.path.normcase(os.path.abspath(path))
    # The build under test, not another one further down the path.
    assert same_dir(os.path.dirname(_winproxy_native.__file__)) == same_dir(os.environ[module_dir_variable])
    ffi = cffi.FFI()
    ffi.cdef(CDEF)
    lib = Lib()
    result = _winproxy_native._cffi_setup(type_list(ffi), getattr(ffi, "error", HostError), lib)
    assert result is None
    return _winproxy_native, ffi, lib


class FakeField(object):
    """A field as the module reads one from a descriptor's `fields`."""
    bitsize = -1

    def __init__(self, offset, type):
        self.offset, self.type = offset, type


# The kind of each field of the records, in declaration order.
FIELD_KINDS = {"WINHTTP_PROXY_INFO": "ipp", "WINHTTP_CURRENT_USER_IE_PROXY_CONFIG": "ippp",
               "WINHTTP_AUTOPROXY_OPTIONS": "iippii"}


def fake_type_list(fake, module):
    """The type list for _cffi_setup under the fake backend (fake_backend.cpp):
    descriptors t0 to t5 shaped as the module checks them, the records' shapes
    taken from the module's own layouts."""
    import ctypes  # here: the Windows Python of the Wine runs has none

    def record(name):
        layout = getattr(module, "_cffi_layout__" + name)()
        fields = []
        for i, kind in enumerate(FIELD_KINDS[name]):
            offset, size = layout[2 + 2 * i], layout[3 + 2 * i]
            field_type = fake.ctype("f%d" % i, "primitive" if kind == "i" else "pointer", None, size)
            fields.append(("f%d" % i, FakeField(offset, field_type)))
        return fake.ctype(name, "struct", None, layout[0], fields)

    void = fake.ctype("void", "void")
    items = [void, void, record("WINHTTP_PROXY_INFO"),
             record("WINHTTP_CURRENT_USER_IE_PROXY_CONFIG"),
             fake.ctype("wchar_t", "primitive", None, ctypes.sizeof(ctypes.c_wchar)),
             record("WINHTTP_AUTOPROXY_OPTIONS")]
    return [fake.ctype("t%d" % k, "pointer", item) for k, item in enumerate(items)]


def on_wine():
    """Whether this is the Windows Python running under Wine (its registry has
    Wine's own key); False on Linux."""
    try:
        import _winreg
    except ImportError:
        return False
    try:
        _winreg.CloseKey(_winreg.OpenKey(_winreg.HKEY_CURRENT_USER, r"Software\Wine"))
        return True
    except WindowsError:  # noqa: F821  (a builtin on Windows only)
        return False


def set_proxy_environment(**values):
    """Sets exactly the given proxy variables, clearing the others."""
    for name in PROXY_VARIABLES:
        os.environ.pop(name, None)
    os.environ.update(values)


def run_python(code, extra_path=(), env=None):
    """Runs code in a fresh python2.7 with the given paths first; (status, output)."""
    environment = dict(os.environ if env is None else env)
    environment["PYTHONPATH"] = os.pathsep.join(list(extra_path) + [os.path.dirname(__file__)])
    child = subprocess.Popen([sys.executable, "-c", code], env=environment,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = child.communicate()[0]
    return child.returncode, output
