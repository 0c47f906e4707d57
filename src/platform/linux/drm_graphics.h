// Naming the graphics card from the kernel's display devices, for machines
// whose PCI listing shows none (no lspci, or a card it does not class as one).
#pragma once

#include <filesystem>
#include <string>

// The last card ("cardN") under a DRM class folder such as /sys/class/drm,
// named by its PCI vendor and device ids and its driver: "Intel 8086:3e9b
// (i915)", "1b36:0100 (qxl)" for a vendor without a known name, or the driver
// alone for a card without PCI ids. "" when no card can be named.
std::string graphics_from_drm(const std::filesystem::path& drm_class);
