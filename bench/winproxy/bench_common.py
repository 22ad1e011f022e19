"""What both proxy module benchmarks share: the module set up as a host sets it
up, and the timing, in which the routes of one call take turns round by round,
so a machine whose speed drifts weighs on every route alike, and each figure is
the best round."""
import cffi
from winproxy_cdef import CDEF, type_list


class Lib(object):
    pass


def set_up(native):
    """An FFI with the host's declarations, after _cffi_setup of the module with it."""
    ffi = cffi.FFI()
    ffi.cdef(CDEF)
    native._cffi_setup(type_list(ffi), getattr(ffi, "error", RuntimeError), Lib())
    return ffi


def best_rounds(timers, calls, rounds):
    """Best time per call, in ns, of each timeit.Timer; one round each in turn."""
    best = [float("inf")] * len(timers)
    for _ in range(rounds):
        for i, timer in enumerate(timers):
            best[i] = min(best[i], timer.timeit(calls) / calls * 1e9)
    return best
