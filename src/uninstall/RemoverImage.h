#pragma once
// The remover's complete executable, carried inside the launcher.
#include <cstddef>

extern "C" const unsigned char RemoverImage[];
extern "C" const unsigned char RemoverImageEnd[];

inline std::size_t RemoverImageSize() {
    return std::size_t(RemoverImageEnd - RemoverImage);
}
