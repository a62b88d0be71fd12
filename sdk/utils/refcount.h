// Reference-counted element arrays and the lists that share them.
#pragma once

namespace NUtils {

// The owner of one shared element array. Counts change without interlocked operations: a list
// and its copies are used by one thread at a time.
template <class T>
class RefCounter {
 public:
  int refCount = 1;

  RefCounter() = default;
  RefCounter(const RefCounter&) = delete;
  RefCounter& operator=(const RefCounter&) = delete;

  virtual T* allocate(int n) { return new T[n > 0 ? n : 0]; }
  virtual void freeArray(T* array) { delete[] array; }
  virtual void deleteThis() { delete this; }

 protected:
  virtual ~RefCounter() = default;
};

// A list over an element array: either a view over elements the caller owns (no counter) or a
// share of an array owned by a RefCounter. Copies share the array; freeMem() and the destructor
// drop this list's share, and the last share frees the array.
template <class T>
class RefList {
 public:
  RefList() = default;
  RefList(T* data, int count) : m_data(data), m_counter(nullptr), m_count(count) {}
  explicit RefList(int n) { allocate(n); }

  RefList(const RefList& other) : m_data(other.m_data), m_counter(other.m_counter), m_count(other.m_count) {
    if (m_counter) m_counter->refCount++;
  }
  RefList(RefList&& other) noexcept : m_data(other.m_data), m_counter(other.m_counter), m_count(other.m_count) {
    other.m_data = nullptr;
    other.m_counter = nullptr;
    other.m_count = 0;
  }
  RefList& operator=(const RefList& other) {
    if (this != &other) {
      if (other.m_counter) other.m_counter->refCount++;
      freeMem();
      m_data = other.m_data;
      m_counter = other.m_counter;
      m_count = other.m_count;
    }
    return *this;
  }
  RefList& operator=(RefList&& other) noexcept {
    if (this != &other) {
      freeMem();
      m_data = other.m_data;
      m_counter = other.m_counter;
      m_count = other.m_count;
      other.m_data = nullptr;
      other.m_counter = nullptr;
      other.m_count = 0;
    }
    return *this;
  }
  ~RefList() { freeMem(); }

  // A new counted array of n elements. Does not release what the list held: call freeMem first.
  // When the array cannot be allocated the counter is freed again and the exception passes on.
  void allocate(int n) {
    if (n < 0) n = 0;
    RefCounter<T>* counter = new RefCounter<T>();
    try {
      m_data = counter->allocate(n);
    } catch (...) {
      counter->deleteThis();
      throw;
    }
    m_counter = counter;
    m_count = n;
  }

  void freeMem() {
    if (m_counter) {
      m_counter->refCount--;
      if (m_counter->refCount < 1) {
        m_counter->freeArray(m_data);
        m_counter->deleteThis();
      }
    }
    m_data = nullptr;
    m_counter = nullptr;
    m_count = 0;
  }

  bool isValid() const { return m_data != nullptr; }
  int size() const { return m_count; }
  T* data() const { return m_data; }
  RefCounter<T>* counter() const { return m_counter; }
  T& operator[](int i) const { return m_data[i]; }
  T* begin() const { return m_data; }
  T* end() const { return m_data + m_count; }

 private:
  T* m_data = nullptr;
  RefCounter<T>* m_counter = nullptr;
  int m_count = 0;
};

extern template class RefCounter<char>;
extern template class RefCounter<unsigned char>;
extern template class RefCounter<int>;
extern template class RefCounter<float>;

using CharRefList = RefList<char>;
using ByteRefList = RefList<unsigned char>;
using IntRefList = RefList<int>;
using FloatRefList = RefList<float>;

}  // namespace NUtils
