// Growable array with a growth step.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <utility>

namespace NUtils {

// A growable array. Storage grows in whole steps and is never shrunk except by freeMem().
// Elements beyond the count are uninitialised unless T has a constructor of its own.
template <class T>
class Table {
 public:
  explicit Table(int step = 10) : m_count(0), m_step(step > 0 ? step : 1), m_capacity(0), m_elements(nullptr) {}
  ~Table() { delete[] m_elements; }

  Table(const Table& other) : Table(other.m_step) { copyFrom(other); }
  // Keeps this table's step and storage: the count drops to 0, then grows (by step, when the storage
  // is too small) to the source's count, and the elements are assigned in index order.
  Table& operator=(const Table& other) {
    if (this != &other) {
      setCount(0);
      setCount(other.m_count);
      for (int i = 0; i < other.m_count; i++) m_elements[i] = other.m_elements[i];
    }
    return *this;
  }
  Table(Table&& other) noexcept
      : m_count(other.m_count), m_step(other.m_step), m_capacity(other.m_capacity), m_elements(other.m_elements) {
    other.m_count = other.m_capacity = 0;
    other.m_elements = nullptr;
  }
  Table& operator=(Table&& other) noexcept {
    if (this != &other) {
      delete[] m_elements;
      m_count = other.m_count;
      m_step = other.m_step;
      m_capacity = other.m_capacity;
      m_elements = other.m_elements;
      other.m_count = other.m_capacity = 0;
      other.m_elements = nullptr;
    }
    return *this;
  }

  // Sets the count to n. Storage grows to exactly n when exact is set, else to the next multiple
  // of the step above n; the first (old count) elements are kept.
  void setCount(int n, bool exact = false) {
    if (n < 0) n = 0;
    if (n > m_capacity) {
      // Computed unsigned and held at INT_MAX: the next step above n can pass it.
      const std::size_t count = std::size_t(n), step = std::size_t(m_step > 0 ? m_step : 1);
      const std::size_t size = std::min<std::size_t>(exact ? count : count - count % step + step, INT_MAX);
      const int capacity = int(size);
      T* elements = new T[size];
      for (int i = 0; i < m_count; i++) elements[i] = std::move(m_elements[i]);
      delete[] m_elements;
      m_elements = elements;
      m_capacity = capacity;
    }
    m_count = n;
  }

  // Stores the element last; returns its index.
  int append(const T& element) {
    int index = m_count;
    if (index + 1 > m_capacity) {
      T copy(element);  // the element may live in this table's storage
      setCount(index + 1);
      m_elements[index] = std::move(copy);
    } else {
      setCount(index + 1);
      m_elements[index] = element;
    }
    return index;
  }

  // Count and capacity 0, storage freed.
  void freeMem() {
    delete[] m_elements;
    m_elements = nullptr;
    m_count = m_capacity = 0;
  }

  // Element access; no bounds check.
  T& operator[](int i) { return m_elements[i]; }
  const T& operator[](int i) const { return m_elements[i]; }

  int count() const { return m_count; }
  int step() const { return m_step; }
  int capacity() const { return m_capacity; }
  T* data() { return m_elements; }
  const T* data() const { return m_elements; }
  T* begin() { return m_elements; }
  T* end() { return m_elements + m_count; }
  const T* begin() const { return m_elements; }
  const T* end() const { return m_elements + m_count; }

 private:
  void copyFrom(const Table& other) {
    m_step = other.m_step;
    if (other.m_count > 0) {
      setCount(other.m_count, true);
      for (int i = 0; i < other.m_count; i++) m_elements[i] = other.m_elements[i];
    }
  }

  int m_count;
  int m_step;
  int m_capacity;
  T* m_elements;
};

}  // namespace NUtils
