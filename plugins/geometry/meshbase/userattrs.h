// The user attributes of a scene node: name=value pairs in a string-keyed hash table.
#pragma once

#include <memory>
#include <vector>

#include "sdk/params/charstring.h"

class UserAttributeTable {
 public:
  struct Entry {
    char* name = nullptr;
    NUtils::CharStringBuf* value = nullptr;
    Entry* next = nullptr;
  };

  UserAttributeTable();
  ~UserAttributeTable();
  UserAttributeTable(const UserAttributeTable&) = delete;
  UserAttributeTable& operator=(const UserAttributeTable&) = delete;

  // Back to 13 empty buckets and no entries.
  void reset();
  // Adds the pairs of a text "name=value;name=value"; malformed text ends the parse silently,
  // keeping the pairs before it. Names and values may be of any length.
  void parse(const char* text);
  // The entry of the name; a new name is inserted with a new reference to value, an existing one
  // keeps its value (the caller still releases its own reference).
  Entry* findOrInsert(const char* name, NUtils::CharStringBuf* value);
  // The value slot of the name, inserting the name without a value when it is missing.
  NUtils::CharStringBuf*& operator[](const char* name);
  // The value of the name, or null; never changes the table (for the render threads).
  NUtils::CharStringBuf* find(const char* name) const;

  int count() const { return entryCount; }
  int bucketCount() const { return int(buckets.size()); }

  static unsigned hash(const char* name);

 private:
  void rehash(size_t buckets);
  Entry* newEntry();

  std::vector<std::unique_ptr<Entry[]>> blocks;
  int blockUsed = 0;
  Entry* freeList = nullptr;
  std::vector<Entry*> buckets;
  int entryCount = 0;
};
