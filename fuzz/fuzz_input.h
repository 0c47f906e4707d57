// Splits one fuzzer input into several texts at NUL bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline std::vector<std::string> split_fuzz_input(const uint8_t* data, size_t size, size_t parts) {
    std::vector<std::string> texts(parts);
    size_t part = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && part + 1 < parts) {
            ++part;
            continue;
        }
        texts[part].push_back(static_cast<char>(data[i]));
    }
    return texts;
}
