// The SDK and integration-helper types the scene model builds on, gathered in one place.
#pragma once

#include "sdk/kelcore/quick_archive.h"
#include "sdk/kelcore/serializable.h"
#include "sdk/kelcore/text.h"
#include "sdk/kelcore/transform_components.h"
#include "sdk/math/color.h"
#include "sdk/math/matrix.h"
#include "sdk/math/transform.h"
#include "sdk/math/vector.h"
#include "sdk/utils/system.h"

namespace KelNyraCore {

// True once a read has gone past the archive's last block (or a stored length past its end).
inline bool archiveFailed(const QuickArchive& archive) { return archive.failed(); }

// Bytes between the read position and the end of the archive's last block.
inline unsigned archiveBytesLeft(const QuickArchive& archive) {
    const unsigned long long end = static_cast<unsigned long long>(archive.blockCount()) * archive.blockSize();
    const unsigned long long pos = archive.getReadCursor();
    return pos >= end ? 0u : static_cast<unsigned>(end - pos);
}

} // namespace KelNyraCore
