// List parameters of the scene model: vector and int lists storable in the scene archive, and the
// read-only nested lists of strings, (name, plug-in) pairs and (material id, material) pairs.
//
// They answer the renderer core's parameter interface; every operation not overridden keeps its
// default (count -1, null and zero getters, type 10000).
#pragma once

#include <string>
#include <vector>

#include "scene/sdk_deps.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/math/reflists.h"
#include "sdk/params/list_params.h"

namespace KelNyraCore {

// A list parameter of the SDK (Base, holding elements of type T) that is also storable in the
// scene archive. Its record: version 1, count, element size, the elements as one blob, the name.
// The name is the parameter's own and is replaced by a stored one on reading.
template <class Base, typename T>
class SerialListParam : public Base, public KelvanSerializable {
public:
    explicit SerialListParam(const char* name) : Base(name), name(name ? name : "") {}

    const char* getName() override { return name.c_str(); }

    // Exactly n elements (none for a negative n); elements past the old count start zeroed.
    void setCount(int n);
    void append(const T& v) { this->elements.append(v); }
    int size() const { return this->count(); }
    T* data() { return this->elements.data(); }

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;

protected:
    std::string name;
};

using DefSerialVectorListParam = SerialListParam<NUtils::DefVectorListParam, NUtils::Vector>;
using DefSerialIntListParam = SerialListParam<NUtils::DefIntListParam, int>;

class DefStringListParam : public NUtils::NyraPluginParameter {
public:
    explicit DefStringListParam(const std::string& name) : name(name) {}
    DefStringListParam(const std::string& name, const std::vector<std::wstring>& texts);

    void addString(const std::wstring& text) { strings.push_back(wstringToUtf8(text)); }
    void addString(const std::string& text) { strings.push_back(text); }

    const char* getName() override { return name.c_str(); }
    int getCount(double /*time*/) override { return depth != 0 ? -1 : static_cast<int>(strings.size()); }
    int openList(int /*index*/) override {
        ++depth;
        return 0;
    }
    void closeList(int /*index*/) override { --depth; }
    // Null for an index outside the list.
    const char* getString(int index, double time) override;
    int getType(int /*index*/, double /*time*/) override { return 9; }

private:
    std::string name;
    std::vector<std::string> strings;
    int depth = 0;
};

class DefPluginPairListParam : public NUtils::NyraPluginParameter {
public:
    struct Pair {
        std::string name;
        PluginBase* plugin;
    };

    explicit DefPluginPairListParam(const std::string& name) : name(name) {}

    void addPair(const std::string& pairName, PluginBase* plugin) { pairs.push_back({pairName, plugin}); }
    // The plug-in of the first pair whose name matches ignoring ASCII case; null when none.
    PluginBase* findPlugin(const std::string& pairName) const;
    const Pair& getPair(int i) const { return pairs[static_cast<size_t>(i)]; }

    const char* getName() override { return name.c_str(); }
    int getCount(double time) override;
    int openList(int index) override;
    void closeList(int /*index*/) override { --depth; }
    const char* getString(int index, double time) override;
    PluginBase* getObject(int index, double time, const char** output = nullptr) override;
    int getType(int index, double time) override;

private:
    bool currentValid() const { return current >= 0 && static_cast<size_t>(current) < pairs.size(); }

    std::string name;
    std::vector<Pair> pairs;
    int depth = 0;
    int current = 0;
};

class DefMultiMtlParam : public NUtils::NyraPluginParameter {
public:
    static constexpr int OuterListHandle = static_cast<int>(0xDEADBEEFu);

    struct Entry {
        int id;
        PluginBase* material;
    };

    explicit DefMultiMtlParam(const char* name) : name(name ? name : "") {}

    // 1 after appending, 0 for a null material or a negative id.
    int addMaterial(PluginBase* material, int id);

    const char* getName() override { return name.c_str(); }
    int getCount(double time) override;
    int openList(int index) override;
    void closeList(int handle) override;
    int getInt(int index, double time) override;
    PluginBase* getObject(int index, double time, const char** output = nullptr) override;

private:
    bool currentValid() const { return current >= 0 && static_cast<size_t>(current) < entries.size(); }

    std::vector<Entry> entries;
    std::vector<int> openLists;
    std::string name;
    int current = -1;
};

} // namespace KelNyraCore
