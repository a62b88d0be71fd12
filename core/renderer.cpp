#include "core/renderer.h"

namespace NUtils {

NyraRenderer::~NyraRenderer() = default;

}  // namespace NUtils
