// Fuzz target of rebase_server_path's core: the capped length scan, the plan and
// the writing of the result, on three texts (path, old prefix, new prefix) in
// blocks of exactly their size with no terminating zero byte. A text that holds
// a zero byte is measured by the capped scan, which must stop there; one without
// counts all its bytes (the scan needs a zero byte and is not called on it). The
// result goes into a block of exactly the planned size and must equal the new
// prefix less one trailing '/', then '/', then the path after the cut less one
// leading '/', then a zero byte.
#include <algorithm>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "path_core.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const auto texts = orvane_fuzz::split_input<3>(data, size);
    std::size_t length[3];
    for (int i = 0; i < 3; ++i) {
        const std::size_t zero = texts[i].view().find('\0');
        if (zero == std::string_view::npos) {
            length[i] = texts[i].size;
        } else if ((length[i] = orvane::capped_text_length(texts[i].data())) != zero) {
            orvane_fuzz::fail("the capped scan stops at the zero byte", texts);
        }
    }
    const unsigned char *path = texts[0].data(), *new_prefix = texts[2].data();
    const orvane::rebase_layout layout =
        orvane::plan_rebase(path, length[0], length[1], new_prefix, length[2]);

    std::string_view kept_prefix = texts[2].view().substr(0, length[2]);
    if (!kept_prefix.empty() && kept_prefix.back() == '/')
        kept_prefix.remove_suffix(1);
    std::string_view tail = texts[0].view().substr(0, length[0]);
    tail.remove_prefix(std::min(length[1], length[0]));
    if (!tail.empty() && tail.front() == '/')
        tail.remove_prefix(1);
    std::string expected = std::string(kept_prefix) + '/' + std::string(tail);
    expected.push_back('\0');

    if (layout.buffer_size() != expected.size())
        orvane_fuzz::fail("planned size", texts);
    const auto out = std::make_unique<char[]>(layout.buffer_size());
    orvane::write_rebase(layout, path, new_prefix, out.get());
    if (std::string_view(out.get(), layout.buffer_size()) != expected)
        orvane_fuzz::fail("rebased text", texts);
    return 0;
}
