// Build-time constants of the program.
#pragma once

inline constexpr const char* VERSION = "v1.06";
