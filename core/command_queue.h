// The core's queue of scene changes, which an interactive engine copies into its work packets.
#pragma once

namespace NUtils {

class CommandQueue {
 public:
  virtual ~CommandQueue() = default;
  // Copies the changes recorded since `position` into buffer and answers their size in bytes;
  // with a null buffer it only measures. A copy never writes more than the measure answered for
  // the same position. positionInOut is moved past the changes copied.
  virtual int copySceneChangesToBuffer(void* buffer, int position, int& positionInOut) = 0;
};

}  // namespace NUtils
