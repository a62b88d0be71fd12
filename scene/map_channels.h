// Mapping channels of a mesh (texture vertices and face indices under a channel number), the
// parameter that hands any number of them to the renderer core as nested lists, and the tracker
// that owns the list parameters a channel creates.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "scene/list_params.h"

namespace KelNyraCore {

class NyraPluginParamTracker {
public:
    virtual ~NyraPluginParamTracker() { clear(); }

    DefSerialIntListParam* track(DefSerialIntListParam* param);
    DefSerialVectorListParam* track(DefSerialVectorListParam* param);
    void clear() { params.clear(); }
    size_t size() const { return params.size(); }

private:
    std::vector<std::variant<std::shared_ptr<DefSerialIntListParam>, std::shared_ptr<DefSerialVectorListParam>>>
        params;
};

class GeomMapChannel : public KelvanSerializable {
public:
    // Null lists are replaced by new lists ("faces", "tverts") that the channel owns; lists passed
    // in are used, not owned.
    GeomMapChannel(int channel, DefSerialIntListParam* faces = nullptr, DefSerialVectorListParam* tverts = nullptr);
    GeomMapChannel(const GeomMapChannel&) = delete;
    GeomMapChannel& operator=(const GeomMapChannel&) = delete;

    void addFace(int a, int b, int c, double time);
    void addTVert(const NUtils::Vector& v, double time);
    virtual std::shared_ptr<GeomMapChannel> clone();

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;

    DefSerialIntListParam* faces;
    DefSerialVectorListParam* tverts;
    NyraPluginParamTracker tracker;
    int channel;
};

// Reading order: getCount (channels); per channel openList(i), getInt (number), openList(1) with
// getCount/getVectorList (vertices), closeList, openList(2) with getCount/getIntList (faces),
// closeList, closeList.
class DefGeomMapChannel : public NUtils::NyraPluginParameter, public KelvanSerializable {
public:
    static constexpr int ListHandle = static_cast<int>(0xDEAFBABEu);

    explicit DefGeomMapChannel(const char* name) : name(name ? name : "") {}

    int addChannel(const std::shared_ptr<GeomMapChannel>& channel);
    std::shared_ptr<GeomMapChannel> getChannel(int i) const;
    std::shared_ptr<GeomMapChannel> findChannel(int number) const;
    virtual void clear();

    const char* getName() override { return name.c_str(); }
    int getCount(double time) override;
    int openList(int index) override;
    void closeList(int handle) override;
    int getInt(int index, double time) override;
    NUtils::IntRefList getIntList(double time) override;
    NUtils::VectorRefList getVectorList(double time) override;

    bool write(QuickArchive& archive) override;
    bool read(QuickArchive& archive) override;

private:
    // The selected channel, or null when none is selected.
    GeomMapChannel* selected() const;

    std::vector<std::shared_ptr<GeomMapChannel>> channels;
    std::vector<int> openLists;
    int current = -1;
    std::string name;
};

} // namespace KelNyraCore
