// Image files used by the render options: the file of every bitmap texture reached from the four
// environment textures, appended to a caller's list in walk order (a file met twice is listed twice).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scene/textures/bitmap_files.h"

namespace KelNyraCore {

class AllOptions;

// The files under bg_texture, gi_texture, reflect_texture and refract_texture, in that order.
// Answers the list's size.
unsigned collectOptionsBitmapFiles(const AllOptions& options, std::vector<std::wstring>& list);

} // namespace KelNyraCore
