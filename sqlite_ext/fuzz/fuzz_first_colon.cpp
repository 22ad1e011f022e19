// Fuzz target of server_path_rel's core, the search for the first ':' of a text
// that ends at its length or at its first zero byte, on a text in a block of
// exactly its size (no terminating zero byte). The position must be that of the
// first ':' before any zero byte, or no_colon.
#include <string_view>

#include "fuzz_input.h"
#include "path_core.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const auto text = orvane_fuzz::split_input<1>(data, size);
    std::string_view view = text[0].view();
    view = view.substr(0, view.find('\0'));
    const std::size_t expected = view.find(':');
    const std::size_t found = orvane::find_first_colon(text[0].data(), text[0].size);
    if (found != (expected == std::string_view::npos ? orvane::no_colon : expected))
        orvane_fuzz::fail("first colon before any zero byte", text);
    return 0;
}
