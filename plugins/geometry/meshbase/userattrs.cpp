/*
 * Keeps name=value pairs in a chained hash table whose entries live in fixed blocks, so an entry
 * stays at its address when the buckets are rebuilt. Text goes through parse into findOrInsert,
 * which may resize the buckets before it searches and inserts. The table owns its copies of the
 * names and holds one reference to each stored value until reset or destruction. Lookups through
 * find leave everything as it is, whereas operator[] inserts a missing name.
 */
#include "plugins/geometry/meshbase/userattrs.h"

#include <cstring>
#include <string>

using NUtils::CharStringBuf;

namespace {

// Ascending, and the bucket count must at all times be one of these: findOrInsert searches for the
// current count without an end test.
const size_t kBucketCounts[] = {13,       29,       59,       127,      257,       521,       1049,
                                2099,     4201,     8419,     16843,    33703,     67409,     134837,
                                269683,   539389,   1078787,  2157587,  4315183,   8630387,   17260781,
                                34521589, 69043189, 138086407, 276172823, 552345671, 1104691373};
constexpr int kBlockSize = 1000;

CharStringBuf* newString(const std::string& text) {
  CharStringBuf* buffer = new CharStringBuf(int(text.size()) + 1);
  std::memcpy(buffer->storage(), text.c_str(), text.size() + 1);
  return buffer;
}

}  // namespace

UserAttributeTable::UserAttributeTable() { reset(); }

UserAttributeTable::~UserAttributeTable() {
  for (Entry* head : buckets) {
    for (Entry* e = head; e; e = e->next) {
      delete[] e->name;
      if (e->value) e->value->release();
    }
  }
}

void UserAttributeTable::reset() {
  for (Entry* head : buckets) {
    for (Entry* e = head; e; e = e->next) {
      delete[] e->name;
      if (e->value) e->value->release();
    }
  }
  // The chains have to be walked before this, since the entries live in the blocks; the free list
  // would point into them too.
  blocks.clear();
  blockUsed = 0;
  freeList = nullptr;
  buckets.assign(13, nullptr);
  entryCount = 0;
}

unsigned UserAttributeTable::hash(const char* name) {
  unsigned h = 1910570007u, b = 0;
  for (const char* p = name; *p; ++p) {
    // The cast makes the result the same whether plain char is signed or not. A byte of 0x80 or
    // more sets the upper 24 bits of b.
    const int c = static_cast<signed char>(*p);
    b = unsigned(c) | (b << 8);
    h = (b + 594595580u) * (h ^ ((b << 3) | (b >> 7))) + 2002845727u;
  }
  return h;
}

void UserAttributeTable::rehash(size_t count) {
  std::vector<Entry*> fresh(count, nullptr);
  for (Entry* head : buckets) {
    for (Entry* e = head; e;) {
      Entry* next = e->next;
      // Entries are relinked, not copied, so pointers to them outlive a resize; their order within
      // a chain may change.
      Entry*& slot = fresh[hash(e->name) % count];
      e->next = slot;
      slot = e;
      e = next;
    }
  }
  buckets.swap(fresh);
}

UserAttributeTable::Entry* UserAttributeTable::newEntry() {
  if (freeList) {
    Entry* e = freeList;
    freeList = e->next;
    return e;
  }
  if (blocks.empty() || blockUsed == kBlockSize) {
    blocks.push_back(std::make_unique<Entry[]>(kBlockSize));
    blockUsed = 0;
  }
  return &blocks.back()[size_t(blockUsed++)];
}

UserAttributeTable::Entry* UserAttributeTable::findOrInsert(const char* name, CharStringBuf* value) {
  const size_t n = buckets.size();
  const long long load = (long long)entryCount * 100 / (long long)n;
  size_t at = 0;
  while (kBucketCounts[at] != n) ++at;
  // The load is a whole percentage taken before the insertion: 10 entries in 13 buckets give 76
  // and grow the table to 29. A lookup of an existing name can resize as well.
  if (load > 75 && at + 1 < std::size(kBucketCounts)) rehash(kBucketCounts[at + 1]);
  else if (load < 20 && n > 13) rehash(kBucketCounts[at - 1]);

  // Taken after the resize, which replaces the bucket array.
  Entry*& head = buckets[hash(name) % buckets.size()];
  for (Entry* e = head; e; e = e->next) {
    if (std::strcmp(e->name, name) == 0) return e;
  }
  Entry* e = newEntry();
  const size_t len = std::strlen(name);
  e->name = new char[len + 1];
  std::memcpy(e->name, name, len + 1);
  if (value) value->addRef();
  if (e->value) e->value->release();
  e->value = value;
  e->next = head;
  head = e;
  entryCount++;
  return e;
}

CharStringBuf*& UserAttributeTable::operator[](const char* name) { return findOrInsert(name, nullptr)->value; }

CharStringBuf* UserAttributeTable::find(const char* name) const {
  for (Entry* e = buckets[hash(name) % buckets.size()]; e; e = e->next) {
    if (std::strcmp(e->name, name) == 0) return e->value;
  }
  return nullptr;
}

void UserAttributeTable::parse(const char* text) {
  if (!text) return;
  std::string name, value;
  bool inValue = false;
  auto insert = [&] {
    CharStringBuf* v = newString(value);
    findOrInsert(name.c_str(), v);
    // Drops the reference held since creation; a newly inserted entry has added its own.
    v->release();
  };
  for (const char* p = text;; ++p) {
    const char c = *p;
    if (c == 0) {
      if (inValue) insert();
      return;
    }
    if (c == '=') {
      // The pair being read is dropped here: "b=2=3" stores no b.
      if (inValue || name.empty()) return;
      inValue = true;
    } else if (c == ';') {
      // An empty pair ends the parse too, so "a=1;;b=2" stores just a.
      if (!inValue) return;
      insert();
      name.clear();
      value.clear();
      inValue = false;
    } else {
      (inValue ? value : name) += c;
    }
  }
}
