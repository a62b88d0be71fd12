/*
 * Checks the interface list, the return of an interface to its owner, and the name and id kept by
 * a plug-in instance. The list tests use stack objects that log a release instead of being
 * deleted, so order and number of releases can be compared after the owner has gone. Inner blocks
 * end the owner's life before the log is checked.
 */
#include "sdk/plugman/plugin_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An interface that records its releases into a shared log.
class RecordingInterface : public PluginInterface {
public:
  RecordingInterface(InterfaceID id, std::string name, std::vector<std::string>* log)
      : id(id), name(std::move(name)), log(log) {}
  InterfaceID getInterfaceID() override { return id; }
  PluginBase* getPlugin() override { return owner; }
  // Replaces the base release, so the owner's deleteInterface is not called; one log entry is one
  // release.
  void release() override { log->push_back(name); }

  InterfaceID id;
  std::string name;
  std::vector<std::string>* log;
  PluginBase* owner = nullptr;
};

// Keeps the pointers passed to deleteInterface, which does nothing in PluginBase and so would
// leave no trace.
class CountingOwner : public PluginBase {
public:
  void deleteInterface(PluginInterface* interface) override { deleted.push_back(interface); }
  std::vector<PluginInterface*> deleted;
};

TEST(PluginBaseTest, NewInterfaceAnswersTheNewestOfAnIdAndComparesAll64Bits) {
  std::vector<std::string> log;
  RecordingInterface first(0x7776FFFF, "first", &log), second(0x7776FFFF, "second", &log);
  // Shares its low 32 bits with the other two ids, so a comparison cut to 32 bits would mix them
  // up.
  RecordingInterface high(0x17776FFFFULL, "high", &log);
  PluginBase base;
  EXPECT_EQ(base.newInterface(0x7776FFFF), nullptr);
  ASSERT_EQ(base.addInterface(&first, 0), 1);
  ASSERT_EQ(base.addInterface(&high, 0), 1);
  // A null interface is accepted as an entry, and the lookups below must step over it to reach the
  // older ones.
  ASSERT_EQ(base.addInterface(nullptr, 0), 1);
  ASSERT_EQ(base.addInterface(&second, 0), 1);
  EXPECT_EQ(base.newInterface(0x7776FFFF), &second);
  EXPECT_EQ(base.newInterface(0x17776FFFFULL), &high);
  EXPECT_EQ(base.newInterface(0x77770002), nullptr);
}

TEST(PluginBaseTest, DestructionReleasesOwnedInterfacesOldestFirst) {
  std::vector<std::string> log;
  RecordingInterface a(1, "A", &log), b(2, "B", &log), c(3, "C", &log);
  {
    PluginBase base;
    base.addInterface(&a, 1);
    // Added between the two owned entries but not owned itself: the walk goes A, C, B and the log
    // gets only A and B.
    base.addInterface(&c, 0);
    base.addInterface(&b, 1);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"A", "B"}));
}

TEST(PluginBaseTest, RemoveInterfaceUnlinksWithoutRelease) {
  std::vector<std::string> log;
  RecordingInterface a(1, "A", &log), b(2, "B", &log);
  {
    PluginBase base;
    base.addInterface(&a, 1);
    base.addInterface(&b, 1);
    EXPECT_EQ(base.removeInterface(&a), 1);
    // The first call deleted the entry, so the second finds none and answers 0.
    EXPECT_EQ(base.removeInterface(&a), 0);
    EXPECT_EQ(base.newInterface(1), nullptr);
    EXPECT_EQ(base.newInterface(2), &b);
  }
  // A was unlinked while still marked owned; its absence here shows that removal passed the duty
  // to release back to the caller.
  EXPECT_EQ(log, (std::vector<std::string>{"B"}));
}

TEST(PluginBaseTest, ACopyStartsWithoutTheInterfacesOfItsSource) {
  std::vector<std::string> log;
  RecordingInterface a(1, "A", &log);
  PluginBase base;
  base.addInterface(&a, 1);
  {
    // The copy dies at the end of this block while base still lists the owned interface. A copied
    // list would log "A" here, and again when base is destroyed.
    PluginBase copy(base);
    EXPECT_EQ(copy.newInterface(1), nullptr);
  }
  EXPECT_TRUE(log.empty());
}

TEST(PluginInterfaceTest, ReleaseGivesTheInterfaceBackToItsOwner) {
  class Owned : public PluginInterface {
  public:
    InterfaceID getInterfaceID() override { return 5; }
    PluginBase* getPlugin() override { return owner; }
    PluginBase* owner = nullptr;
  };
  CountingOwner owner;
  Owned interface;
  interface.release();  // no owner: nothing happens
  interface.owner = &owner;
  interface.release();
  ASSERT_EQ(owner.deleted.size(), 1u);
  EXPECT_EQ(owner.deleted[0], &interface);
  EXPECT_EQ(interface.getInterfaceName(), nullptr);
}

TEST(PluginTest, NameIsAnOwnedCopyAndInstanceIdStartsAtZero) {
  Plugin plugin;
  EXPECT_EQ(plugin.getInstanceID(), 0u);
  EXPECT_EQ(plugin.getName(), nullptr);
  char name[] = "first";
  plugin.setName(name);
  // Changes the caller's buffer after the call; a stored pointer would now read "Xirst".
  name[0] = 'X';
  EXPECT_STREQ(plugin.getName(), "first");
  plugin.setName("second");
  EXPECT_STREQ(plugin.getName(), "second");
  plugin.setInstanceID(42);
  Plugin copy(plugin);
  EXPECT_EQ(copy.getInstanceID(), 42u);
  EXPECT_STREQ(copy.getName(), "second");
  // Compares addresses, not text: two plug-ins sharing one buffer would both free it.
  EXPECT_NE(copy.getName(), plugin.getName());
  EXPECT_EQ(plugin.getPluginDesc(), nullptr);
  EXPECT_EQ(plugin.getPluginTypeName(), nullptr);
  EXPECT_EQ(plugin.getPluginTypeID(), 0u);
}

}  // namespace
