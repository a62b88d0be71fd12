/*
 * Keeps numbered map channels, each with a face list and a vertex list, answers nested-list
 * queries about them and archives them. A channel reaches its lists through plain pointers, while
 * its tracker owns those it made itself. The first openList() selects a channel, the next a list
 * within it, and the getters answer for that selection. Reading drops the old contents once the
 * version is accepted, so a later failure leaves the object partly filled.
 */
#include "scene/map_channels.h"

#include <cstring>

namespace KelNyraCore {

// Takes ownership of a list made with new; handing in one that already has an owner would delete
// it twice.
DefSerialIntListParam* NyraPluginParamTracker::track(DefSerialIntListParam* param) {
    params.emplace_back(std::shared_ptr<DefSerialIntListParam>(param));
    return param;
}

DefSerialVectorListParam* NyraPluginParamTracker::track(DefSerialVectorListParam* param) {
    params.emplace_back(std::shared_ptr<DefSerialVectorListParam>(param));
    return param;
}

// GeomMapChannel

GeomMapChannel::GeomMapChannel(int number, DefSerialIntListParam* f, DefSerialVectorListParam* t)
    : faces(f), tverts(t), channel(number) {
    // The tracker is built after the list pointers, so the lists are made here.
    if (!faces) faces = tracker.track(new DefSerialIntListParam("faces"));
    // A list passed in by the caller is not tracked, so the caller must keep it alive while the
    // channel uses it.
    if (!tverts) tverts = tracker.track(new DefSerialVectorListParam("tverts"));
}

// Face k starts at element 3 * k. faces must not be null, which it is after reading a record
// without that list.
void GeomMapChannel::addFace(int a, int b, int c, double) {
    faces->append(a);
    faces->append(b);
    faces->append(c);
}

void GeomMapChannel::addTVert(const NUtils::Vector& v, double) { tverts->append(v); }

std::shared_ptr<GeomMapChannel> GeomMapChannel::clone() {
    auto copy = std::make_shared<GeomMapChannel>(channel);
    if (faces) {
        copy->faces->setCount(faces->getCount(0.0));
        if (faces->size()) std::memcpy(copy->faces->data(), faces->data(), sizeof(int) * faces->size());
    } else {
        // The constructor gave the copy a list of its own; dropping the pointer keeps a missing
        // list missing.
        copy->faces = nullptr;
    }
    if (tverts) {
        copy->tverts->setCount(tverts->getCount(0.0));
        if (tverts->size())
            std::memcpy(static_cast<void*>(copy->tverts->data()), tverts->data(),
                        sizeof(NUtils::Vector) * tverts->size());
    } else {
        copy->tverts = nullptr;
    }
    return copy;
}

bool GeomMapChannel::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 1));
    a.writeInt(channel);
    a.writeBool(faces != nullptr);
    if (faces && !faces->write(a)) return false;
    a.writeBool(tverts != nullptr);
    if (tverts && !tverts->write(a)) return false;
    return true;
}

bool GeomMapChannel::read(QuickArchive& a) {
    unsigned word = 0;
    a.readUInt(word);
    if (a.failed() || versionLowWord(word) != 0 || versionHighWord(word) != 1) return false;
    tracker.clear();
    // Clearing the tracker may free the lists, so both pointers are nulled before the next early
    // return.
    faces = nullptr;
    tverts = nullptr;
    a.readInt(channel);
    bool present = false;
    a.readBool(present);
    if (a.failed()) return false;
    if (present) {
        faces = tracker.track(new DefSerialIntListParam("faces"));
        if (!faces->read(a)) return false;
    }
    a.readBool(present);
    if (a.failed()) return false;
    if (present) {
        tverts = tracker.track(new DefSerialVectorListParam("tverts"));
        if (!tverts->read(a)) return false;
    }
    return true;
}

// DefGeomMapChannel

int DefGeomMapChannel::addChannel(const std::shared_ptr<GeomMapChannel>& channel) {
    channels.push_back(channel);
    return static_cast<int>(channels.size()) - 1;
}

std::shared_ptr<GeomMapChannel> DefGeomMapChannel::getChannel(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= channels.size()) return nullptr;
    return channels[static_cast<size_t>(i)];
}

std::shared_ptr<GeomMapChannel> DefGeomMapChannel::findChannel(int number) const {
    for (const auto& c : channels) {
        if (c && c->channel == number) return c;
    }
    return nullptr;
}

void DefGeomMapChannel::clear() {
    channels.clear();
    openLists.clear();
    name.clear();
    current = -1;
}

GeomMapChannel* DefGeomMapChannel::selected() const {
    if (current < 0 || static_cast<size_t>(current) >= channels.size()) return nullptr;
    return channels[static_cast<size_t>(current)].get();
}

// The innermost index decides: 1 counts vertices, 2 face ints, and the 0 of a channel just opened
// gives 0.
int DefGeomMapChannel::getCount(double time) {
    if (openLists.empty()) return static_cast<int>(channels.size());
    GeomMapChannel* c = selected();
    switch (openLists.back()) {
    case 1: return c && c->tverts ? c->tverts->getCount(time) : 0;
    case 2: return c && c->faces ? c->faces->getCount(time) : 0;
    default: return 0;
    }
}

int DefGeomMapChannel::openList(int index) {
    if (openLists.empty()) {
        current = index;
        // A 0 is pushed instead of the index, since getCount() would otherwise take channel 1 for
        // list 1.
        openLists.push_back(0);
    } else {
        openLists.push_back(index);
    }
    return ListHandle;
}

void DefGeomMapChannel::closeList(int) {
    // current stays set, so getInt() keeps answering for this channel until another is opened or
    // clear() runs.
    if (!openLists.empty()) openLists.pop_back();
}

int DefGeomMapChannel::getInt(int, double) {
    GeomMapChannel* c = selected();
    return c ? c->channel : 0;
}

NUtils::IntRefList DefGeomMapChannel::getIntList(double time) {
    GeomMapChannel* c = selected();
    return c && c->faces ? c->faces->getIntList(time) : NUtils::IntRefList();
}

NUtils::VectorRefList DefGeomMapChannel::getVectorList(double time) {
    GeomMapChannel* c = selected();
    return c && c->tverts ? c->tverts->getVectorList(time) : NUtils::VectorRefList();
}

bool DefGeomMapChannel::write(QuickArchive& a) {
    a.writeUInt(makeVersionWord(0, 1));
    a.writeString(name);
    a.writeSize(static_cast<unsigned>(channels.size()));
    for (const auto& c : channels) {
        // A null channel fails the write after the header and the earlier channels have gone out.
        if (!c || !c->write(a)) return false;
    }
    return true;
}

bool DefGeomMapChannel::read(QuickArchive& a) {
    unsigned word = 0;
    a.readUInt(word);
    if (a.failed() || versionLowWord(word) != 0 || versionHighWord(word) != 1) return false;
    clear();
    unsigned n = 0;
    a.readString(name);
    a.readSize(n);
    if (a.failed()) return false;
    // Each channel record takes at least its version word, number and two presence bytes.
    if (n > archiveBytesLeft(a) / 10) return false;
    // The minimum of 4 + 4 + 1 + 1 = 10 bytes per channel, say 5 channels for 50 bytes, keeps a
    // false count from driving this loop.
    for (unsigned i = 0; i < n; ++i) {
        auto channel = std::make_shared<GeomMapChannel>(1);
        // Channels read before the failure stay in the list.
        if (!channel->read(a)) return false;
        addChannel(channel);
    }
    return true;
}

} // namespace KelNyraCore
