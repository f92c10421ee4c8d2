#include "CubeList.h"

#include <algorithm>
#include <cstring>

SmallIntArray& SmallIntArray::operator=(SmallIntArray&& other) noexcept {
  if (this == &other) return *this;
  release();
  length = other.length;
  capacity = other.capacity;
  if (other.onHeap())
    heap = other.heap;
  else
    std::copy(other.local, other.local + other.length, local);
  other.length = 0;
  other.capacity = localCapacity;
  return *this;
}

void SmallIntArray::release() {
  if (onHeap()) delete[] heap;
  length = 0;
  capacity = localCapacity;
}

void SmallIntArray::reserve(size_t total) {
  if (total <= capacity) return;
  int* moved = new int[total];
  std::copy(data(), data() + length, moved);
  const size_t kept = length;
  release();
  heap = moved;
  capacity = total;
  length = kept;
}

void SmallIntArray::append(const int* first, const int* last) {
  const size_t needed = length + (last - first);
  if (needed > capacity) reserve(std::max(needed, 2 * capacity));
  std::copy(first, last, (onHeap() ? heap : local) + length);
  length = needed;
}

CubeList& CubeList::operator=(CubeList&& other) noexcept {
  values = std::move(other.values);
  starts = std::move(other.starts);
  other.starts.clear();
  width = std::exchange(other.width, 0);
  count = std::exchange(other.count, 0);
  return *this;
}

CubeList::View CubeList::operator[](size_t i) const {
  const size_t first = starts.empty() ? i * width : starts[i];
  const size_t last = starts.empty() ? first + width : i + 1 < count ? starts[i + 1] : values.size();
  return View(values.data() + first, values.data() + last);
}

void CubeList::push_back(const int* first, const int* last) {
  const size_t length = last - first;
  if (count == 0 && starts.empty()) width = length;
  if (starts.empty() && length != width) {
    starts.reserve(count + 1);
    for (size_t i = 0; i < count; ++i) starts.push_back(i * width);
  }
  if (!starts.empty() || length != width) starts.push_back(values.size());
  values.append(first, last);
  ++count;
}

void CubeList::reserve(size_t cubes, size_t values) {
  this->values.reserve(values);
  starts.reserve(cubes);
}

void CubeList::clear() {
  values.clear();
  starts.clear();
  width = 0;
  count = 0;
}

std::vector<std::vector<int>> CubeList::toVectors() const {
  std::vector<std::vector<int>> result;
  result.reserve(count);
  for (View cube : *this) result.emplace_back(cube.begin(), cube.end());
  return result;
}

void CubeList::assign(const std::vector<std::vector<int>>& cubes) {
  clear();
  for (const auto& cube : cubes) push_back(cube);
}
