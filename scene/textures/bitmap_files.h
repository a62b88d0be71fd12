// The image files under a texture: the file of every bitmap texture reached, appended to a caller's
// list in walk order (a file met twice is listed twice).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace KelNyraCore {

class BaseTexture;

// An empty pointer adds nothing. Answers the list's size.
unsigned collectTextureBitmapFiles(const std::shared_ptr<BaseTexture>& texture, std::vector<std::wstring>& list);

} // namespace KelNyraCore
