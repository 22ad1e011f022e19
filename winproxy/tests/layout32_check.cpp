// Compiled with -m32 -fsyntax-only by CTest: the record definitions of the
// platform seam must lay out exactly as on 32-bit Windows. The layout asserts
// live in record_layouts.h, against the 32-bit numbers beside them; this
// file makes sure the compile is 32-bit and that DWORD and BOOL are 32 bits.
#include "record_layouts.h"

static_assert(is_32bit_target, "this check is meant for a 32-bit compile (-m32)");
static_assert(sizeof(DWORD) == 4 && sizeof(BOOL) == 4, "DWORD and BOOL are 32 bits");
