// Fuzz target of server_path_ns's core, the namespace-id parser, on a text in a
// block of exactly its size (no terminating zero byte; zero bytes may occur and
// end the text). The answer must equal a model: the text before its first ':'
// is an optional '-' and one or more digits, read modulo 2^64.
#include <optional>
#include <string_view>

#include "fuzz_input.h"
#include "path_core.h"

namespace {

std::optional<std::int64_t> model_namespace_id(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view digits = text.substr(0, colon);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (negative)
        digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char digit : digits)
        value = value * 10 + std::uint64_t(digit - '0');
    if (negative)
        value = ~value + 1;
    std::int64_t result;
    std::memcpy(&result, &value, sizeof result); // the same 64 bits, two's complement
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const auto text = orvane_fuzz::split_input<1>(data, size);
    if (orvane::parse_namespace_id(text[0].data(), text[0].size) !=
        model_namespace_id(text[0].view()))
        orvane_fuzz::fail("namespace id equals the model's", text);
    return 0;
}
