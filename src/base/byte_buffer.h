// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_BASE_BYTE_BUFFER_H_
#define KROVEVE_BASE_BYTE_BUFFER_H_

#include <cstddef>
#include <cstring>
#include <string_view>

// Appends `bytes` to a fixed buffer holding `*size` bytes, calling `flush`
// (which must empty it) whenever it is full.
template <std::size_t N, typename Flush>
void AppendBuffered(char (&buffer)[N], std::size_t* size, std::string_view bytes, Flush flush) {
  while (!bytes.empty()) {
    if (*size == N) flush();
    std::size_t take = N - *size;
    if (take > bytes.size()) take = bytes.size();
    std::memcpy(buffer + *size, bytes.data(), take);
    *size += take;
    bytes.remove_prefix(take);
  }
}

#endif  // KROVEVE_BASE_BYTE_BUFFER_H_
