// Shared by the fuzz targets: splits libFuzzer's input into byte strings and
// copies each into a heap block of exactly its size, with no terminating zero
// byte, so AddressSanitizer reports any read past a key's last byte. An empty
// piece is a one-byte block whose byte is poisoned by hand, since ASan lets a
// block of size 0 be read. Pieces may hold zero bytes and any other byte value.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/asan_interface.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace orvane_fuzz {

struct exact_bytes {
    std::unique_ptr<unsigned char[]> block;
    std::size_t size = 0;
    exact_bytes() = default;
    exact_bytes(std::unique_ptr<unsigned char[]> bytes, std::size_t n)
        : block(std::move(bytes)), size(n) {
        if (block && !size)
            ASAN_POISON_MEMORY_REGION(block.get(), 1);
    }
    exact_bytes(exact_bytes &&) = default;
    exact_bytes &operator=(exact_bytes &&other) {
        release_poison();
        block = std::move(other.block);
        size = other.size;
        return *this;
    }
    ~exact_bytes() { release_poison(); }
    void release_poison() {
        if (block && !size)
            ASAN_UNPOISON_MEMORY_REGION(block.get(), 1);
    }
    const unsigned char *data() const { return block.get(); }
    std::string_view view() const { return {reinterpret_cast<const char *>(data()), size}; }
};

inline exact_bytes exact_copy(std::string_view bytes) {
    exact_bytes copy{std::make_unique<unsigned char[]>(bytes.empty() ? 1 : bytes.size()),
                     bytes.size()};
    if (!bytes.empty())
        std::memcpy(copy.block.get(), bytes.data(), bytes.size());
    return copy;
}

// The first count-1 pieces end where FuzzedDataProvider's random-length string
// ends (a backslash followed by anything but a backslash); the last takes the rest.
template <std::size_t count>
std::array<exact_bytes, count> split_input(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::array<exact_bytes, count> pieces;
    for (std::size_t i = 0; i + 1 < count; ++i)
        pieces[i] = exact_copy(input.ConsumeRandomLengthString());
    pieces[count - 1] = exact_copy(input.ConsumeRemainingBytesAsString());
    return pieces;
}

// Prints the pieces as escaped text and aborts, so libFuzzer keeps the input.
template <std::size_t count>
[[noreturn]] void fail(const char *what, const std::array<exact_bytes, count> &pieces) {
    std::fprintf(stderr, "property failed: %s\n", what);
    for (const exact_bytes &piece : pieces) {
        std::fputs("  piece \"", stderr);
        for (unsigned char c : piece.view())
            std::fprintf(stderr, c >= 0x20 && c < 0x7F && c != '"' && c != '\\' ? "%c" : "\\x%02X",
                         c);
        std::fputs("\"\n", stderr);
    }
    std::abort();
}

} // namespace orvane_fuzz
