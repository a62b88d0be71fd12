// Root classes of the plug-in model: objects that hand out interfaces by 64-bit id, plug-in
// instances, plug-in type descriptors, library descriptors and the enumeration callbacks.
// Both sides of the plug-in contract see these: the plug-in manager that loads libraries and
// the libraries that implement descriptors and plug-ins.
#pragma once

#include <cstdint>

namespace NUtils {
class NyraPluginHost;
}

typedef uint64_t PluginID;
typedef uint64_t InstanceID;
typedef uint64_t InterfaceID;

class PluginBase;
class PluginDesc;
class PluginLibDesc;
class Plugin;

// Root of every interface object. An interface that is a sub-object of a plug-in answers
// getPlugin() with the object that contains it.
class PluginInterface {
public:
  virtual ~PluginInterface() {}
  virtual InterfaceID getInterfaceID() = 0;
  virtual PluginBase* getPlugin() = 0;
  virtual const char* getInterfaceName() { return nullptr; }
  // Gives the interface back to its owner (owner->deleteInterface(this)).
  virtual void release();
};

// One entry of an object's interface list.
struct InterfaceNode {
  PluginInterface* interface = nullptr;
  int owned = 0;
  InterfaceNode* next = nullptr;
};

class PluginBase {
public:
  PluginBase() = default;
  // A copy starts with an empty interface list: it never releases entries its source uses.
  PluginBase(const PluginBase&) {}
  PluginBase& operator=(const PluginBase&) { return *this; }
  // Frees the interface list, releasing owned interfaces from the oldest added to the newest.
  virtual ~PluginBase();
  // The newest interface in the list whose id equals the argument in all 64 bits, or null.
  virtual PluginInterface* newInterface(InterfaceID id);
  // Takes back an interface handed out by newInterface; nothing in the base.
  virtual void deleteInterface(PluginInterface* interface);
  // Pushes an entry at the head of the list; 1, or 0 when the entry cannot be allocated.
  virtual int addInterface(PluginInterface* interface, int owned);
  // Unlinks the first entry of that interface without releasing it; 1, or 0 when not found.
  virtual int removeInterface(PluginInterface* interface);

private:
  InterfaceNode* interfaces = nullptr;
};

// A plug-in instance as the plug-in manager keeps it: an instance id and an owned name.
class Plugin : public PluginBase {
public:
  Plugin() = default;
  // A copy takes the source's instance id and its own copy of the name.
  Plugin(const Plugin& other);
  Plugin& operator=(const Plugin& other);
  ~Plugin() override;
  virtual PluginDesc* getPluginDesc() { return nullptr; }
  // Stores a copy of the name; a null name clears it.
  virtual void setName(const char* name);

  const char* getName() const { return name; }
  InstanceID getInstanceID() const { return instanceID; }
  void setInstanceID(InstanceID id) { instanceID = id; }
  // The descriptor's type name, or null without a descriptor.
  const char* getPluginTypeName();
  // The descriptor's type id, or 0 without a descriptor.
  PluginID getPluginTypeID();

private:
  InstanceID instanceID = 0;
  char* name = nullptr;
};

// A plug-in type: creates and deletes its instances and registers itself with a host.
class PluginDesc : public PluginBase {
public:
  virtual PluginID getPluginID() = 0;
  // A new instance, or null when it cannot be made. The host may be null.
  virtual Plugin* newPlugin(NUtils::NyraPluginHost* host) = 0;
  // Destroys an instance made by newPlugin; null is ignored.
  virtual void deletePlugin(Plugin* plugin) = 0;
  // Whether instances answer this interface id as their main interface.
  virtual bool supportsInterface(InterfaceID id) = 0;
  virtual const char* getName() = 0;
  virtual void registerPlugin(NUtils::NyraPluginHost* /*host*/) {}
  virtual void unregisterPlugin(NUtils::NyraPluginHost* /*host*/) {}
  virtual void* getUserData() { return nullptr; }
};

// The three enumeration callbacks have one virtual operation each and no virtual destructor, so
// their table holds that operation in its first slot for hosts and libraries built apart. The
// walker never deletes a callback.

// Walks plug-in descriptors; enumDesc answers non-zero to go on.
class EnumPluginDescCallback {
public:
  virtual int enumDesc(PluginDesc* desc) = 0;

protected:
  ~EnumPluginDescCallback() = default;
};

// Walks libraries; enumLibrary answers non-zero to go on.
class EnumLibraryCallback {
public:
  virtual int enumLibrary(PluginLibDesc* lib) = 0;

protected:
  ~EnumLibraryCallback() = default;
};

// Walks plug-in instances; enumPlugin answers non-zero to go on.
class EnumPluginCallback {
public:
  virtual int enumPlugin(Plugin* plugin) = 0;

protected:
  ~EnumPluginCallback() = default;
};

// One plug-in library as the manager sees it.
class PluginLibDesc : public PluginBase {
public:
  virtual const char* getName() = 0;
  virtual const char* getDescription() = 0;
  // With a null callback: the number of descriptors. Otherwise calls enumDesc once per
  // descriptor in the library's own order and stops at the first call that answers 0.
  virtual int enumDescs(EnumPluginDescCallback* callback) = 0;
};

// Interface id of the renderer-plug-in interface that every plug-in answers.
constexpr InterfaceID EXT_NYRA_PLUGIN = 0x7776FFFF;
