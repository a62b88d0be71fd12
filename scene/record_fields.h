// Field tables of the scene-model records, and the record operations derived from them.
//
// A record names each archived field once, in archive order, in a static member template
//
//     template <class F>
//     static void fields(F& field) {
//         field(&OmniLight::color, {.xml = "color"}, white);
//         field(&OmniLight::shadowColor, {.xml = "shadowColor", .since = 3}, black);
//         field(&OmniLight::extraFloat, {}, 1.0f);
//         ...
//     }
//
// with the field's XML parameter and the record version that added it (`Field`), and its
// default: a value, or a function that makes one (a fresh sub-record). The walkers below read
// and write the binary record, reset, compare and deepen the record and write its XML asset
// from that one list; `Record` and `FieldRecord` turn them into the record family's overrides.
//
// The archive form of a field follows its type: the archive's typed values, nested records
// (animated values, transform components) as their own records, sub-records in a shared pointer
// as an optional slot (a presence byte first) or, with `Form::Embedded`, embedded (type id, then
// the record; the record refuses to be written without it). `records::baseRecord` stands for the
// family's base record (the BRDF's name and flags, the material's name and UUID).
//
// The XML parameters follow the archive order, or the places `at` where a table numbers them; the
// assets of sub-records are written first, in the same order. What a table cannot say (old
// record layouts, fields stored behind a condition, parameters that are not fields) stays with
// the record as its own code beside the table.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "scene/family_bases.h"
#include "scene/factories.h"
#include "scene/scene_xml_writer.h"
#include "scene/textures/record_io.h"
#include "sdk/records/render_blocks.h"

namespace KelNyraCore {

class BaseMaterial;

namespace records {

// What a record type's operations need besides its table: the version of the record it writes
// (and the highest it reads) and its plug-in type.
struct Layout {
    unsigned version = 1;
    const wchar_t* plugin = L"";
};

// Defaults the tables share.
inline const NUtils::Color white(1.0f, 1.0f, 1.0f);
inline const NUtils::Color black(0.0f, 0.0f, 0.0f);
inline const NUtils::Transform identity(1);

// How a field is shown where its type alone does not say it.
enum class Form {
    Plain,
    Embedded,    // a sub-record stored as type id and record; required for writing
    Switch,      // an int switch: the XML shows it as a bool (any value but 0 is on)
    Complement,  // a colour the XML shows as its white complement
    Inverted,    // a texture the XML shows with its colours inverted (a copy is inverted)
    Matrix,      // transform components the XML shows as a component matrix (else a component transform)
    Placed,      // transform components the XML shows as the plain transform they make
    NoCase,      // a text (or each text of a list) compared ignoring ASCII letter case
    Shared,      // an optional sub-record that clones and duplicates share instead of copying
    Path,        // a path stored up to its first NUL and at most kMaxPathLength characters
    Keyed,       // an animated value that records of version 1 store as one plain value (at time 0)
    Reserved,    // a value the record keeps room for: stored as 0, skipped when read
};

inline constexpr std::size_t kMaxPathLength = 2047;

// A path as it is stored: up to its first NUL, at most kMaxPathLength characters.
inline std::wstring clippedPath(const std::wstring& path) {
    return path.substr(0, std::min(path.find(L'\0'), kMaxPathLength));
}

struct Field {
    const char* xml = nullptr;      // the XML parameter; none for a field the renderer does not take
    int at = 0;                     // the place among the XML parameters (tables whose XML order is not the archive's)
    unsigned since = 0;             // the first record version that stores the field (0: all of them)
    const wchar_t* slot = nullptr;  // a sub-record's asset url below the record's (none: the record's own url)
    Form as = Form::Plain;
    bool compared = true;           // false: isEqual leaves the field out
    bool stored = true;             // false: an XML parameter the archive does not keep
};

// A row without a default: the record's own code (or its base) gives the field its value.
struct NoDefault {};

// A row for a block of plain fields held in a member (a struct of the renderer SDK): the block's
// own table stands in the row, in the default's place.
template <typename Table>
struct Block {
    Table table;
};
template <typename Table>
Block<Table> block(Table table) {
    return {table};
}

// The base record in a table: its place in the archive, and whether setDefaults resets it.
inline constexpr struct BaseRecordTag {
} baseRecord;
enum class BaseDefaults { Reset, Keep };

// What a deep copy does with a nested material: clone it, or duplicate it (a new unique name).
enum class Copy { Clone, Duplicate };

// A sub-record held by a field: a shared pointer of a record family.
template <typename T>
inline constexpr bool isSlot = false;
template <typename P>
inline constexpr bool isSlot<std::shared_ptr<P>> = true;

// Material slots keep the material archive forms (material_io.h); defined with the materials.
bool writeSlot(QuickArchive& a, const std::shared_ptr<BaseMaterial>& slot, Form form);
bool readSlot(QuickArchive& a, std::shared_ptr<BaseMaterial>& slot, Form form);
void copySlot(std::shared_ptr<BaseMaterial>& slot, Copy how);

template <typename P>
bool writeSlot(QuickArchive& a, const std::shared_ptr<P>& slot, Form form) {
    return form == Form::Embedded ? writeEmbedded(a, slot) : writeOptional(a, slot);
}
template <typename P>
bool readSlot(QuickArchive& a, std::shared_ptr<P>& slot, Form form) {
    return form == Form::Embedded ? readEmbedded(a, slot) : readOptional(a, slot);
}
template <typename P>
void copySlot(std::shared_ptr<P>& slot, Copy) {
    deepen(slot);
}

// One value in the archive. Nested records report their own result; a plain value always
// answers true (the archive's failure is checked once at the end).
inline bool put(QuickArchive& a, const NUtils::Color& v) { return a.writeColor(v), true; }
inline bool put(QuickArchive& a, const NUtils::AColor& v) { return a.writeAColor(v), true; }
inline bool put(QuickArchive& a, const NUtils::Vector& v) { return a.writeVector(v), true; }
inline bool put(QuickArchive& a, const NUtils::Matrix& v) { return a.writeMatrix(v), true; }
inline bool put(QuickArchive& a, const NUtils::Transform& v) { return a.writeTransform(v), true; }
inline bool put(QuickArchive& a, const NUtils::TraceTransform& v) { return a.writeTraceTransform(v), true; }
inline bool put(QuickArchive& a, float v) { return a.writeFloat(v), true; }
inline bool put(QuickArchive& a, double v) { return a.writeDouble(v), true; }
inline bool put(QuickArchive& a, int v) { return a.writeInt(v), true; }
inline bool put(QuickArchive& a, unsigned v) { return a.writeUInt(v), true; }
inline bool put(QuickArchive& a, bool v) { return a.writeBool(v), true; }
inline bool put(QuickArchive& a, const std::wstring& v) { return a.writeWString(v), true; }
// A UTF-8 text travels in the archive's wide form.
inline bool put(QuickArchive& a, const std::string& v) { return a.writeWString(toWString(v)), true; }
// A list of texts: its count, then the texts.
inline bool put(QuickArchive& a, const std::vector<std::wstring>& v) {
    a.writeUInt(static_cast<unsigned>(v.size()));
    for (const auto& text : v) a.writeWString(text);
    return true;
}
template <std::derived_from<KelvanSerializable> T>
bool put(QuickArchive& a, T& v) {
    return v.write(a);
}

inline bool get(QuickArchive& a, NUtils::Color& v) { return a.readColor(v), true; }
inline bool get(QuickArchive& a, NUtils::AColor& v) { return a.readAColor(v), true; }
inline bool get(QuickArchive& a, NUtils::Vector& v) { return a.readVector(v), true; }
inline bool get(QuickArchive& a, NUtils::Matrix& v) { return a.readMatrix(v), true; }
inline bool get(QuickArchive& a, NUtils::Transform& v) { return a.readTransform(v), true; }
inline bool get(QuickArchive& a, NUtils::TraceTransform& v) { return a.readTraceTransform(v), true; }
inline bool get(QuickArchive& a, float& v) { return a.readFloat(v), true; }
inline bool get(QuickArchive& a, double& v) { return a.readDouble(v), true; }
inline bool get(QuickArchive& a, int& v) { return a.readInt(v), true; }
inline bool get(QuickArchive& a, unsigned& v) { return a.readUInt(v), true; }
inline bool get(QuickArchive& a, bool& v) { return a.readBool(v), true; }
inline bool get(QuickArchive& a, std::wstring& v) { return a.readWString(v), true; }
// None is the empty text both ways: an empty stored text leaves the field as it is.
inline bool get(QuickArchive& a, std::string& v) {
    std::wstring wide;
    a.readWString(wide);
    if (!wide.empty()) v = wstringToUtf8(wide);
    return true;
}
// A stored count is checked against the bytes left (a text is at least its 4-byte length).
inline bool get(QuickArchive& a, std::vector<std::wstring>& v) {
    unsigned n = 0;
    a.readUInt(n);
    if (archiveFailed(a) || n > archiveBytesLeft(a) / 4) return false;
    v.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        std::wstring text;
        a.readWString(text);
        if (archiveFailed(a)) return false;
        v.push_back(std::move(text));
    }
    return true;
}
// A nested record is not started once the archive has run out.
template <std::derived_from<KelvanSerializable> T>
bool get(QuickArchive& a, T& v) {
    return !archiveFailed(a) && v.read(a);
}

inline bool same(const NUtils::AColor& x, const NUtils::AColor& y, Form) {
    return x.color == y.color && x.alpha == y.alpha;
}
inline bool same(const std::wstring& x, const std::wstring& y, Form form) {
    return form == Form::NoCase ? equalNoCase(x, y) : x == y;
}
inline bool same(const std::vector<std::wstring>& x, const std::vector<std::wstring>& y, Form form) {
    return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                      [form](const std::wstring& p, const std::wstring& q) { return same(p, q, form); });
}
template <typename P>
bool same(const std::shared_ptr<P>& x, const std::shared_ptr<P>& y, Form) {
    return slotEqual(x, y);
}
template <typename T>
bool same(const T& x, const T& y, Form) {
    return x == y;
}

// A default is a value, or a function that makes one; animated values take it as their key at
// time 0 and keep their other keys.
template <typename M, typename D>
void assign(M& member, const D& value) {
    if constexpr (std::is_same_v<D, NoDefault>)
        return;
    else if constexpr (std::is_invocable_v<const D&>)
        member = value();
    else if constexpr (requires { member.setValue(value, 0.0); })
        member.setValue(value, 0.0);
    else
        member = value;
}

// One XML parameter for a field.
inline std::wstring wide(const char* name) { return std::wstring(name, name + std::strlen(name)); }

inline void writeParam(SceneXMLWriter* w, const char* n, const NUtils::Color& v, Form form) {
    w->writeColorParam(n, form == Form::Complement ? v.whiteComplement() : v);
}
inline void writeParam(SceneXMLWriter* w, const char* n, const NUtils::AColor& v, Form) { w->writeAColorParam(n, v); }
inline void writeParam(SceneXMLWriter* w, const char* n, const NUtils::Vector& v, Form) { w->writeVectorParam(n, v); }
inline void writeParam(SceneXMLWriter* w, const char* n, const NUtils::Transform& v, Form) {
    w->writeTransformParam(n, v);
}
inline void writeParam(SceneXMLWriter* w, const char* n, const NUtils::TraceTransform& v, Form) {
    w->writeTransformParam(n, NUtils::toSingleTransform(v));
}
inline void writeParam(SceneXMLWriter* w, const char* n, const TransformComponents& v, Form form) {
    if (form == Form::Matrix) {
        w->writeComponentMatrixParam(n, v);
    } else if (form == Form::Placed) {
        NUtils::Transform t;
        v.getTransform(t);
        w->writeTransformParam(n, t);
    } else {
        w->writeComponentTransformParam(n, v);
    }
}
inline void writeParam(SceneXMLWriter* w, const char* n, float v, Form) { w->writeFloatParam(n, v); }
inline void writeParam(SceneXMLWriter* w, const char* n, double v, Form) {
    w->writeFloatParam(n, static_cast<float>(v));
}
inline void writeParam(SceneXMLWriter* w, const char* n, int v, Form form) {
    if (form == Form::Switch)
        w->writeBoolParam(n, v != 0);
    else
        w->writeIntParam(n, v);
}
inline void writeParam(SceneXMLWriter* w, const char* n, unsigned v, Form) {
    w->writeIntParam(n, static_cast<int>(v));
}
inline void writeParam(SceneXMLWriter* w, const char* n, bool v, Form) { w->writeBoolParam(n, v); }
inline void writeParam(SceneXMLWriter* w, const char* n, const std::wstring& v, Form) {
    w->writeFileParam(wide(n), v);
}
inline void writeParam(SceneXMLWriter* w, const char* n, const std::vector<std::wstring>& v, Form) {
    w->beginListParam(n, "");
    for (const auto& text : v) w->writeStringListEntry(wstringToUtf8(text));
    w->endListParam();
}
// An animated value shows its value at time 0.
template <typename A>
    requires requires(const A& v) { v.getValue(0.0); }
void writeParam(SceneXMLWriter* w, const char* n, const A& v, Form form) {
    writeParam(w, n, v.getValue(0.0), form);
}

// The asset of a sub-record, before the record's own; an inverted texture writes an inverted copy.
template <typename P>
void writeSlotXml(SceneXMLWriter* w, const std::shared_ptr<P>& slot, const std::wstring& url, Form form) {
    if constexpr (std::is_same_v<P, BaseTexture>) {
        if (form == Form::Inverted && slot) {
            auto inverted = slot->clone();
            invertTextureColors(inverted);
            inverted->writeXml(w, url);
            return;
        }
    }
    writeSubXml(w, slot, url);
}

namespace detail {

// Hands a table's rows to a walker; a row without a default stands for NoDefault.
template <typename V>
struct Rows {
    V& v;
    template <typename C, typename M, typename D>
    void operator()(M C::*m, const Field& f, const D& value) {
        v(m, f, value);
    }
    template <typename C, typename M>
    void operator()(M C::*m, const Field& f) {
        v(m, f, NoDefault{});
    }
    // Only the walkers that read, write or reset the base record take its row.
    void operator()(BaseRecordTag t, const Field& f, BaseDefaults d) {
        if constexpr (requires { v(t, f, d); }) v(t, f, d);
    }
};

template <typename V, typename Table>
V& walk(V&& v, Table table) {
    Rows<V> rows{v};
    table(rows);
    return v;
}

template <typename R>
struct Defaults {
    R& r;
    template <typename C, typename M, typename D>
    void operator()(M C::*m, const Field&, const D& value) {
        assign(r.*m, value);
    }
    template <typename C, typename M, typename T>
    void operator()(M C::*m, const Field&, const Block<T>& b) {
        walk(Defaults<M>{r.*m}, b.table);
    }
    void operator()(BaseRecordTag, const Field&, BaseDefaults d) {
        if (d == BaseDefaults::Reset) r.setBaseDefaults();
    }
};

template <typename R>
struct Writer {
    R& r;
    QuickArchive& a;
    bool ok = true;
    template <typename C, typename M, typename D>
    void operator()(M C::*m, const Field& f, const D&) {
        if (!f.stored) return;
        if constexpr (isSlot<M>)
            ok = ok && writeSlot(a, r.*m, f.as);
        else if constexpr (std::is_same_v<M, std::wstring>)
            ok = ok && put(a, f.as == Form::Path ? clippedPath(r.*m) : r.*m);
        else if constexpr (std::is_arithmetic_v<M>)
            ok = ok && put(a, f.as == Form::Reserved ? M{} : r.*m);
        else
            ok = ok && put(a, r.*m);
    }
    template <typename C, typename M, typename T>
    void operator()(M C::*m, const Field&, const Block<T>& b) {
        ok = ok && walk(Writer<M>{r.*m, a}, b.table).ok;
    }
    void operator()(BaseRecordTag, const Field&, BaseDefaults) { ok = ok && r.BaseRecord::write(a); }
};

template <typename R>
struct Reader {
    R& r;
    QuickArchive& a;
    unsigned version;
    bool ok = true;
    template <typename C, typename M, typename D>
    void operator()(M C::*m, const Field& f, const D&) {
        if (!ok || !f.stored || f.since > version) return;
        auto& member = r.*m;
        if constexpr (isSlot<M>) {
            ok = !archiveFailed(a) && readSlot(a, member, f.as);
        } else if constexpr (requires { member.setValue(member.getValue(0.0), 0.0); }) {
            if (f.as == Form::Keyed && version == 1) {
                auto value = member.getValue(0.0);
                ok = get(a, value);
                member.setValue(value, 0.0);
            } else {
                ok = get(a, member);
            }
        } else if (std::is_arithmetic_v<M> && f.as == Form::Reserved) {
            M ignored{};
            ok = get(a, ignored);
        } else {
            ok = get(a, member);
            if constexpr (std::is_same_v<M, std::wstring>)
                if (f.as == Form::Path) member = clippedPath(member);
        }
    }
    template <typename C, typename M, typename T>
    void operator()(M C::*m, const Field& f, const Block<T>& b) {
        if (ok && f.since <= version) ok = walk(Reader<M>{r.*m, a, version}, b.table).ok;
    }
    void operator()(BaseRecordTag, const Field& f, BaseDefaults) {
        if (ok && f.since <= version) ok = !archiveFailed(a) && r.BaseRecord::read(a);
    }
};

template <typename R>
struct Equal {
    R& r;
    R& o;
    bool equal = true;
    template <typename C, typename M, typename D>
    void operator()(M C::*m, const Field& f, const D&) {
        if (equal && f.compared) equal = same(r.*m, o.*m, f.as);
    }
};

template <typename R>
struct Deepen {
    R& r;
    Copy how;
    template <typename C, typename M, typename D>
    void operator()(M C::*m, const Field& f, const D&) {
        if constexpr (isSlot<M>)
            if (f.as != Form::Shared) copySlot(r.*m, how);
    }
};

template <typename R>
struct Required {
    R& r;
    bool set = true;
    template <typename C, typename M, typename D>
    void operator()(M C::*m, const Field& f, const D&) {
        if constexpr (isSlot<M>)
            if (f.as == Form::Embedded && !(r.*m)) set = false;
    }
    template <typename C, typename M, typename T>
    void operator()(M C::*m, const Field&, const Block<T>& b) {
        set = set && walk(Required<M>{r.*m}, b.table).set;
    }
};

template <typename R, typename F>
struct Slots {
    R& r;
    F& visit;
    template <typename C, typename M, typename D>
    void operator()(M C::*m, const Field&, const D&) {
        if constexpr (isSlot<M> && std::is_invocable_v<F&, M&>) visit(r.*m);
    }
};

// The XML parameters in their order; each entry writes its sub-record's asset (slots only) and
// its parameter.
template <typename R>
struct XmlRows {
    struct Row {
        int at;
        std::function<void()> asset;
        std::function<void()> parameter;
    };
    R& r;
    SceneXMLWriter* w;
    const std::wstring& url;
    std::vector<Row> rows = {};
    template <typename C, typename M, typename D>
    void operator()(M C::*m, const Field& f, const D&) {
        if (!f.xml) return;
        const M& value = r.*m;
        if constexpr (isSlot<M>) {
            const std::wstring sub = f.slot ? url + L"/" + f.slot : url;
            rows.push_back({f.at, [w = w, &value, sub, f] { writeSlotXml(w, value, sub, f.as); },
                            [w = w, &value, sub, f] { w->writePluginParam(wide(f.xml), value, sub); }});
        } else if constexpr (requires { writeParam(w, f.xml, value, f.as); }) {
            rows.push_back({f.at, nullptr, [w = w, &value, f] { writeParam(w, f.xml, value, f.as); }});
        }
    }
};

} // namespace detail

// A record's own table, its static member `fields`. The walkers take another table (a function
// of the rows, for one block of a record) in its place.
template <typename R>
struct OwnTable {
    template <typename F>
    void operator()(F& field) const {
        R::fields(field);
    }
};

template <typename R, typename Table = OwnTable<R>>
void setDefaults(R& r, Table table = {}) {
    detail::walk(detail::Defaults<R>{r}, table);
}

// Every field of the current version, in archive order; false at the first nested record or
// sub-record that fails to write.
template <typename R, typename Table = OwnTable<R>>
bool writeFields(R& r, QuickArchive& a, Table table = {}) {
    return detail::walk(detail::Writer<R>{r, a}, table).ok;
}

// The fields a record of `version` stores; false at the first nested record or sub-record that
// fails to read, and when the archive has run out.
template <typename R, typename Table = OwnTable<R>>
bool readFields(R& r, QuickArchive& a, unsigned version, Table table = {}) {
    return detail::walk(detail::Reader<R>{r, a, version}, table).ok && !archiveFailed(a);
}

// Over the current values: a copy reads the fields of `version` and replaces the record only once
// the whole record has been read.
template <typename R>
bool readFieldsOver(R& r, QuickArchive& a, unsigned version) {
    R next(r);
    if (!readFields(next, a, version)) return false;
    r = next;
    return true;
}

template <typename R>
bool equalFields(R& r, R& other) {
    return detail::walk(detail::Equal<R>{r, other}, OwnTable<R>{}).equal;
}

// Replaces every set sub-record by a copy of its own.
template <typename R>
void deepenFields(R& r, Copy how = Copy::Clone) {
    detail::walk(detail::Deepen<R>{r, how}, OwnTable<R>{});
}

// Calls `visit` with each sub-record slot it takes (by its shared pointer type), in archive order.
template <typename R, typename F>
void forEachSlot(R& r, F&& visit) {
    detail::walk(detail::Slots<R, F>{r, visit}, OwnTable<R>{});
}

// The version word and the fields; a record missing an embedded sub-record writes nothing.
template <typename R>
bool writeRecord(R& r, QuickArchive& a, unsigned version) {
    if (!detail::walk(detail::Required<R>{r}, OwnTable<R>{}).set) return false;
    a.writeUInt(makeVersionWord(0, version));
    return writeFields(r, a);
}

// From the defaults: the version word (1 to `highest`), then the fields of that version. The
// version read, or 0 when the record is refused.
template <typename R>
unsigned readFromDefaults(R& r, QuickArchive& a, unsigned highest) {
    r.setDefaults();
    const unsigned version = acceptedVersion(readWord(a), a, 1, highest);
    return version && readFields(r, a, version) ? version : 0;
}
template <typename R>
bool readRecord(R& r, QuickArchive& a, unsigned highest) {
    return readFromDefaults(r, a, highest) != 0;
}

// Over the current values, in place: what a refused or older record lacks keeps the record's
// values, and what was read before a failure stays read.
template <typename R>
bool readInPlace(R& r, QuickArchive& a, unsigned highest) {
    const unsigned version = acceptedVersion(readWord(a), a, 1, highest);
    return version && readFields(r, a, version);
}

// One XML parameter of a table, with its place.
struct XmlParam {
    int at;
    std::function<void()> write;
};

// The parameters of the plain fields of a table (a record's own, or one block's), in the table's
// order with their places; sub-records are left out.
template <typename R, typename Table = OwnTable<R>>
std::vector<XmlParam> xmlParams(SceneXMLWriter* w, R& r, Table table = {}) {
    static const std::wstring noUrl;
    detail::XmlRows<R> v{r, w, noUrl};
    detail::walk(v, table);
    std::vector<XmlParam> params;
    for (auto& row : v.rows)
        if (!row.asset) params.push_back({row.at, std::move(row.parameter)});
    return params;
}

// Writes the parameters in the order of their places (parameters of one place in their order).
inline void writeInPlaceOrder(std::vector<XmlParam> params) {
    std::stable_sort(params.begin(), params.end(), [](const auto& x, const auto& y) { return x.at < y.at; });
    for (const auto& p : params) p.write();
}

// The sub-records' assets, then the record's asset at `url` with its parameters; `extra` writes
// the parameters that are not fields, after the others.
template <typename R, typename Extra>
void writeXml(SceneXMLWriter* w, R& r, const std::wstring& url, Extra&& extra) {
    detail::XmlRows<R> v{r, w, url};
    detail::walk(v, OwnTable<R>{});
    std::stable_sort(v.rows.begin(), v.rows.end(), [](const auto& x, const auto& y) { return x.at < y.at; });
    for (const auto& row : v.rows)
        if (row.asset) row.asset();
    writeAsset(w, r, url, [&] {
        for (const auto& row : v.rows) row.parameter();
        extra();
    });
}
template <typename R>
void writeXml(SceneXMLWriter* w, R& r, const std::wstring& url) {
    writeXml(w, r, url, [] {});
}

} // namespace records

// The family overrides a field table gives: the archive record of version Self::layout.version (read
// from the defaults), the defaults, the comparison and the XML asset at the family's url.
template <typename Self, typename Base>
class FieldRecord : public Base {
public:
    bool write(QuickArchive& a) override { return records::writeRecord(self(), a, Self::layout.version); }
    bool read(QuickArchive& a) override { return records::readRecord(self(), a, Self::layout.version); }
    void setDefaults() override { records::setDefaults(self()); }
    bool isEqual(std::shared_ptr<typename Base::Family> other) override {
        return this->isSameType(other) && records::equalFields(self(), static_cast<Self&>(*other));
    }
    void writeXml(SceneXMLWriter* w, std::wstring baseUrl) override {
        records::writeXml(w, self(), this->assetUrl(baseUrl));
    }

protected:
    Self& self() { return static_cast<Self&>(*this); }
};

// A record type's identity: its type id, its plug-in type and `clone`, a copy whose sub-records
// are copies too.
template <typename Self, typename Base>
class TypedRecord : public Base {
public:
    using Base::Base;
    int getTypeId() override { return Self::TypeId; }
    std::wstring getPluginType() override { return Self::layout.plugin; }
    std::shared_ptr<typename Base::Family> clone() override {
        auto copy = std::make_shared<Self>(static_cast<Self&>(*this));
        records::deepenFields(*copy);
        return copy;
    }
};

// A whole record type, all from its table.
template <typename Self, typename Base>
using Record = TypedRecord<Self, FieldRecord<Self, Base>>;

} // namespace KelNyraCore
