/*
 * Implements the interface list that lets an object hand out interfaces by id, and the owned name
 * of a plug-in instance. Entries are pushed at the head, so lookup walks from newest to oldest,
 * while destruction reverses the list to release the oldest first. Releasing an interface leads
 * back to its owner's deleteInterface. The list has no lock of its own.
 */
#include "sdk/plugman/plugin_base.h"

#include <cstring>
#include <new>

void PluginInterface::release() {
  if (PluginBase* owner = getPlugin()) owner->deleteInterface(this);
}

namespace {

// Releases owned interfaces from the oldest entry to the newest: the entries after a node were
// added before it, so they go first. Iterative, so long lists cannot exhaust the stack.
void freeInterfaceList(InterfaceNode* head) {
  // Entries added as A, B, C are linked C, B, A; this pass relinks them as A, B, C without extra
  // memory.
  InterfaceNode* reversed = nullptr;
  while (head) {
    InterfaceNode* next = head->next;
    head->next = reversed;
    reversed = head;
    head = next;
  }
  while (reversed) {
    InterfaceNode* next = reversed->next;
    // During ~PluginBase the derived parts are already gone, so a release that comes back to this
    // same object runs the base deleteInterface, not an override.
    if (reversed->interface && reversed->owned) reversed->interface->release();
    delete reversed;
    reversed = next;
  }
}

}  // namespace

PluginBase::~PluginBase() {
  freeInterfaceList(interfaces);
  interfaces = nullptr;
}

PluginInterface* PluginBase::newInterface(InterfaceID id) {
  for (InterfaceNode* node = interfaces; node; node = node->next) {
    if (node->interface && node->interface->getInterfaceID() == id) return node->interface;
  }
  return nullptr;
}

void PluginBase::deleteInterface(PluginInterface*) {}

int PluginBase::addInterface(PluginInterface* interface, int owned) {
  InterfaceNode* node = new (std::nothrow) InterfaceNode;
  if (!node) return 0;
  node->interface = interface;
  node->owned = owned;
  node->next = interfaces;
  interfaces = node;
  return 1;
}

int PluginBase::removeInterface(PluginInterface* interface) {
  // Walking the address of each link lets the head be unlinked like any other node.
  for (InterfaceNode** link = &interfaces; *link; link = &(*link)->next) {
    InterfaceNode* node = *link;
    if (node->interface != interface) continue;
    *link = node->next;
    delete node;
    return 1;
  }
  return 0;
}

namespace {

char* copyName(const char* name) {
  if (!name) return nullptr;
  size_t length = std::strlen(name);
  char* copy = new char[length + 1];
  std::memcpy(copy, name, length + 1);
  return copy;
}

}  // namespace

Plugin::Plugin(const Plugin& other) : PluginBase(other), instanceID(other.instanceID), name(copyName(other.name)) {}

Plugin& Plugin::operator=(const Plugin& other) {
  if (this != &other) {
    // Copied before the old name is freed: if the allocation throws, this object keeps its name
    // and id.
    char* copy = copyName(other.name);
    delete[] name;
    name = copy;
    instanceID = other.instanceID;
  }
  return *this;
}

Plugin::~Plugin() {
  delete[] name;
  name = nullptr;
}

void Plugin::setName(const char* newName) {
  // Copying first also allows newName to be this object's own current name.
  char* copy = copyName(newName);
  delete[] name;
  name = copy;
}

const char* Plugin::getPluginTypeName() {
  PluginDesc* desc = getPluginDesc();
  return desc ? desc->getName() : nullptr;
}

PluginID Plugin::getPluginTypeID() {
  PluginDesc* desc = getPluginDesc();
  return desc ? desc->getPluginID() : 0;
}
