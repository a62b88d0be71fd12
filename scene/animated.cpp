/*
 * Keeps animated values as maps from key time to value and evaluates them at a given time: an
 * exact key wins, times outside the keys take the nearest end, and times between two keys are
 * blended or hold the earlier value. The transform, float and int variants share the evaluation,
 * comparison and archive helpers, with overloads for what differs by type. Each value reads and
 * writes a versioned record of its keys, and the named parameters wrap such a value and pass
 * evaluation and storage on to it.
 */
#include "scene/animated.h"

#include <cmath>
#include <limits>

namespace KelNyraCore {

namespace {

// Bytes of a stored key time, a double. Records carry this size and reading refuses any other, so
// changing it makes existing records unreadable.
constexpr unsigned kKeyTimeSize = 8;

NUtils::Transform identityTransform() { return NUtils::Transform(1); }

// Blend weight of a time between two key times, computed in double and rounded to float.
float blendWeight(double time, double t0, double t1) { return static_cast<float>((time - t0) / (t1 - t0)); }

float blend(float a, float b, float f) { return (1.0f - f) * a + f * b; }

// The cast drops the fraction toward zero: 1 and 4 at f = 0.5 give 2.5 and so 2. Both ends pass
// through float, which holds every integer exactly only up to 2^24 in magnitude.
int blend(int a, int b, float f) {
    return static_cast<int>((1.0f - f) * static_cast<float>(a) + f * static_cast<float>(b));
}

NUtils::Transform blend(const NUtils::Transform& a, const NUtils::Transform& b, float f) {
    return (1.0f - f) * a + f * b;
}

// Returns `empty` only for a map without keys, which a stored count of 0 produces. With float keys
// 10 at time 0 and 20 at time 2, time 0.5 has weight 0.25 and gives 12.5, or 10 without
// interpolation; time -1 gives 10 and time 3 gives 20.
template <typename T>
T evaluate(const std::map<double, T>& keys, double time, bool interpolate, const T& empty) {
    if (keys.empty()) return empty;
    auto exact = keys.find(time);
    if (exact != keys.end()) return exact->second;
    auto later = keys.upper_bound(time);
    if (later == keys.end()) return std::prev(later)->second;
    if (later == keys.begin()) return later->second;
    auto prev = std::prev(later);
    if (!interpolate) return prev->second;
    return blend(prev->second, later->second, blendWeight(time, prev->first, later->first));
}

// An index outside 0 to size - 1 gives NaN, which equals nothing, so callers must test for it with
// std::isnan.
template <typename T>
double keyTime(const std::map<double, T>& keys, int i) {
    if (i < 0 || static_cast<size_t>(i) >= keys.size()) return std::numeric_limits<double>::quiet_NaN();
    return std::next(keys.begin(), i)->first;
}

bool sameValue(float a, float b) { return a == b; }
bool sameValue(int a, int b) { return a == b; }
bool sameValue(const NUtils::Transform& a, const NUtils::Transform& b) { return a == b; }

// Both maps are sorted by time, so walking them in step pairs up the keys; the size check keeps j
// within b. Times and values must match without tolerance.
template <typename T>
bool sameKeys(const std::map<double, T>& a, const std::map<double, T>& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (!(i->first == j->first) || !sameValue(i->second, j->second)) return false;
    }
    return true;
}

void writeKeyValue(QuickArchive& a, float v) { a.writeFloat(v); }
void writeKeyValue(QuickArchive& a, int v) { a.writeInt(v); }
void writeKeyValue(QuickArchive& a, const NUtils::Transform& v) { a.writeTransform(v); }

void readKeyValue(QuickArchive& a, float& v) { a.readFloat(v); }
void readKeyValue(QuickArchive& a, int& v) { a.readInt(v); }
void readKeyValue(QuickArchive& a, NUtils::Transform& v) { a.readTransform(v); }

// Must equal the bytes readKeyValue takes for the type, since readKeyList divides by it to bound
// the key count.
constexpr unsigned keyValueSize(float) { return 4; }
constexpr unsigned keyValueSize(int) { return 4; }
unsigned keyValueSize(const NUtils::Transform&) { return 48; }

// Writes the header and keys of a value record: count, key-time size, [interpolate], keys.
template <typename T>
void writeKeys(QuickArchive& a, const std::map<double, T>& keys, const bool* interpolate) {
    a.writeSize(static_cast<unsigned>(keys.size()));
    a.writeSize(kKeyTimeSize);
    // A null `interpolate` leaves the flag out, as for transforms, which are always blended;
    // reading such a record needs a null pointer too.
    if (interpolate) a.writeBool(*interpolate);
    for (const auto& [time, value] : keys) {
        a.writeDouble(time);
        writeKeyValue(a, value);
    }
}

// Reads n keys into the map with exact-time replacement. Refuses a count that the archive cannot
// hold and a run of keys cut short by the end of the archive.
template <typename T>
bool readKeyList(QuickArchive& a, unsigned n, std::map<double, T>& keys) {
    // Float and int keys take 12 bytes, transform keys 56. With 30 bytes left, 30 / 12 = 2 float
    // keys fit, so a count of 3 is refused before any key is stored. Dividing avoids the overflow
    // that n * keySize could have.
    const unsigned keySize = kKeyTimeSize + keyValueSize(T());
    if (n > archiveBytesLeft(a) / keySize) return false;
    for (unsigned i = 0; i < n; ++i) {
        double time = 0.0;
        T value{};
        a.readDouble(time);
        readKeyValue(a, value);
        if (archiveFailed(a)) return false;
        // A repeated time overwrites the earlier value, so the map can end up with fewer than n
        // keys.
        keys[time] = value;
    }
    return true;
}

// Reads the count and key-time size of a value record.
bool readKeyHeader(QuickArchive& a, unsigned& n) {
    unsigned size = 0;
    a.readSize(n);
    a.readSize(size);
    return !archiveFailed(a) && size == kKeyTimeSize;
}

// The record of a keyed value: version word, count, key-time size, [interpolation flag], keys.
// The value starts from its defaults; the stored keys replace the default key, so a list without
// a key at time 0 reads back as stored.
template <typename Value, typename T>
bool readKeyRecord(QuickArchive& a, Value& value, std::map<double, T>& keys, bool* interpolate) {
    unsigned word = 0;
    a.readUInt(word);
    // Reset before the version check, so a rejected record leaves the default key and not the
    // previous ones.
    value.setDefaults();
    if (archiveFailed(a) || !versionAccepted(word, 1, 1)) return false;
    unsigned n = 0;
    if (!readKeyHeader(a, n)) return false;
    if (interpolate) a.readBool(*interpolate);
    keys.clear();
    return readKeyList(a, n, keys);
}

} // namespace

// AnimatedTransform

AnimatedTransform::AnimatedTransform() { setDefaults(); }

void AnimatedTransform::setDefaults() {
    keys.clear();
    keys[0.0] = identityTransform();
}

NUtils::Transform AnimatedTransform::getValue(double time) const {
    return evaluate(keys, time, true, identityTransform());
}

// The identity key at time 0 stays unless `time` is 0, so one call at time 2 on a fresh value
// blends from the identity up to that key.
void AnimatedTransform::setValue(const NUtils::Transform& value, double time) { keys[time] = value; }

int AnimatedTransform::getNumKeyFrames() const { return static_cast<int>(keys.size()); }

double AnimatedTransform::getKeyFrameTime(int i) const { return keyTime(keys, i); }

bool AnimatedTransform::operator==(const AnimatedTransform& other) const { return sameKeys(keys, other.keys); }

bool AnimatedTransform::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 1));
    writeKeys(a, keys, nullptr);
    return true;
}

bool AnimatedTransform::read(QuickArchive& a) { return readKeyRecord(a, *this, keys, nullptr); }

// AnimatedValue (AnimatedReal, AnimatedInt)

template <typename T>
AnimatedValue<T>::AnimatedValue(bool interp) : interpolate(interp) {
    setDefaults();
}

template <typename T>
void AnimatedValue<T>::setDefaults() {
    keys.clear();
    keys[0.0] = T{};
}

template <typename T>
T AnimatedValue<T>::getValue(double time) const {
    return evaluate(keys, time, interpolate, T{});
}

template <typename T>
void AnimatedValue<T>::setValue(T value, double time) {
    keys[time] = value;
}

template <typename T>
int AnimatedValue<T>::getNumKeyFrames() const {
    return static_cast<int>(keys.size());
}

template <typename T>
double AnimatedValue<T>::getKeyFrameTime(int i) const {
    return keyTime(keys, i);
}

template <typename T>
bool AnimatedValue<T>::operator==(const AnimatedValue& other) const {
    return interpolate == other.interpolate && sameKeys(keys, other.keys);
}

template <typename T>
bool AnimatedValue<T>::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 1));
    writeKeys(a, keys, &interpolate);
    return true;
}

template <typename T>
bool AnimatedValue<T>::read(QuickArchive& a) {
    return readKeyRecord(a, *this, keys, &interpolate);
}

// The member templates are defined in this source file, so code elsewhere can link only against
// the types instantiated here.
template class AnimatedValue<float>;
template class AnimatedValue<int>;

// Parameters

namespace {

// Name and nested value of a parameter record of the given version.
template <typename V>
bool readParamRecord(QuickArchive& a, unsigned word, unsigned version, std::string& name, V& value) {
    if (archiveFailed(a) || !versionAccepted(word, version, version)) return false;
    a.readString(name);
    if (archiveFailed(a)) return false;
    return value.read(a);
}

} // namespace

template <typename V>
bool AnimatedParam<V>::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 1));
    a.writeString(name);
    return value.write(a);
}

template <typename V>
bool AnimatedParam<V>::read(QuickArchive& a) {
    unsigned word = 0;
    a.readUInt(word);
    value.setDefaults();
    return readParamRecord(a, word, 1, name, value);
}

template class AnimatedParam<AnimatedTransform>;
template class AnimatedParam<AnimatedReal>;
template class AnimatedParam<AnimatedInt>;

// The int argument is ignored: one set of keys answers for every value of it.
NUtils::TraceTransform DefAnimTransformParam::getTransform(int, double time) {
    return NUtils::TraceTransform(value.getValue(time));
}

void DefAnimTransformParam::setValue(const NUtils::Transform& v, int, double time) { value.setValue(v, time); }

// Uses version 2 because version 1 of this record means inline keys, unlike version 1 of
// AnimatedParam, which already nests the value record with its own version word.
bool DefAnimTransformParam::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 2));
    a.writeString(name);
    return value.write(a);
}

bool DefAnimTransformParam::read(QuickArchive& a) {
    unsigned word = 0;
    a.readUInt(word);
    value.setDefaults();
    if (archiveFailed(a)) return false;
    if (versionAccepted(word, 2, 2)) return readParamRecord(a, word, 2, name, value);
    if (!versionAccepted(word, 1, 1)) return false;
    // The older record keeps its keys inline after the name.
    a.readString(name);
    unsigned n = 0;
    if (!readKeyHeader(a, n)) return false;
    // The stored keys replace the default key, as in the nested value record.
    value.keys.clear();
    if (!readKeyList(a, n, value.keys)) return false;
    return true;
}

float DefAnimRealParam::getFloat(int, double time) { return value.getValue(time); }
double DefAnimRealParam::getDouble(int, double time) { return static_cast<double>(value.getValue(time)); }
void DefAnimRealParam::setValue(float v, int, double time) { value.setValue(v, time); }

int DefAnimIntParam::getInt(int, double time) { return value.getValue(time); }
void DefAnimIntParam::setValue(int v, int, double time) { value.setValue(v, time); }

} // namespace KelNyraCore
