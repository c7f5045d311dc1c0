// The icon's PNG files, compiled into the program from ui/resources/.
#pragma once

#include <cstddef>

extern const unsigned char kAppIcon32Png[];
extern const std::size_t kAppIcon32PngSize;
extern const unsigned char kAppIcon16Png[];
extern const std::size_t kAppIcon16PngSize;
