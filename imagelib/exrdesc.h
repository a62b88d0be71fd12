// What an OpenEXR file's header says about its levels, tiles, windows and colour range.
#pragma once

#include "sdk/math/color.h"
#include "sdk/utils/errorcode.h"

class ExrTileReader;

struct EXRImageRecord {
  struct Level {
    int tilesX, tilesY, width, height;
  };

  char* fileName = nullptr;
  bool tiled = false;    // tiled with level mode MIPMAP_LEVELS
  bool roundUp = false;  // level rounding mode ROUND_UP
  int tileWidth = 0;
  int tileHeight = 0;
  int dataWindow[4] = {0, 0, 0, 0};     // x, y, width, height
  int displayWindow[4] = {0, 0, 0, 0};  // x, y, width, height
  NUtils::AColor colorMin{0.0f, 0.0f, 0.0f, 0.0f};
  NUtils::AColor colorMax{1.0f, 1.0f, 1.0f, 1.0f};
  int levelCount = 0;
  Level* levels = nullptr;
  ExrTileReader* tileReader = nullptr;  // owned; made on the first tile read

  EXRImageRecord() = default;
  EXRImageRecord(const EXRImageRecord&) = delete;
  EXRImageRecord& operator=(const EXRImageRecord&) = delete;
  ~EXRImageRecord();

  void setFileName(const char* path);
  // Frees the file name and the tile reader.
  void clear();
  // Makes the level table hold n entries (contents not cleared).
  void setLevelCount(int n);
  // Drops the level table and the tile reader (the buffer is emptied).
  void clearLevels();
};

NUtils::ErrorCode ReadEXRDescription(const char* path, EXRImageRecord* record);
