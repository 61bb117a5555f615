/*
 * Tests the COM helpers. Guid and ParseGuid read the registry text form of a GUID, and GuidText
 * and StringFromGUID2 write it back. RefCounted with GetClassFactory hands out factories and
 * objects, each of which holds a count on a ModuleLock. The tests trace lock.count() from one
 * factory, through a created object, QueryInterface and LockServer, back to zero. They also check
 * that each refused request they make creates no object and leaves the out pointer null.
 */
#include "platform/com/com_object.h"

#include <gtest/gtest.h>

#include "platform/com/com.h"

namespace lockvane::com {
namespace {

TEST(Guid, TextReadsAndWritesTheRegistryForm) {
  // The braces are optional and hex case does not matter, as the checks below show.
  constexpr GUID clsid = Guid("{88778E82-296B-4c3f-87EF-99A0D1D77F41}");
  static_assert(clsid.Data1 == 0x88778E82 && clsid.Data2 == 0x296B && clsid.Data3 == 0x4C3F);
  static_assert(clsid.Data4[0] == 0x87 && clsid.Data4[7] == 0x41);
  EXPECT_EQ(GuidText(clsid), u"{88778E82-296B-4C3F-87EF-99A0D1D77F41}");
  EXPECT_TRUE(IsEqualGUID(clsid, Guid("88778e82-296b-4C3F-87ef-99a0d1d77f41")));
  EXPECT_FALSE(IsEqualGUID(clsid, Guid("88778E82-296B-4c3f-87EF-99A0D1D77F42")));

  char16_t text[39];
  // 38 characters of braced text plus the terminating null need 39 slots, so a 38-slot buffer
  // gives 0.
  EXPECT_EQ(StringFromGUID2(clsid, text, 39), 39);
  EXPECT_EQ(std::u16string(text), GuidText(clsid));
  EXPECT_EQ(StringFromGUID2(clsid, text, 38), 0);

  // Each bad text below (empty, missing closing brace, '+' separator, non-hex 'G', trailing
  // character) must leave this GUID as it was.
  GUID untouched = IID_IUnknown;
  for (const char* bad : {"", "{88778E82-296B-4c3f-87EF-99A0D1D77F41", "88778E82+296B-4c3f-87EF-99A0D1D77F41",
                          "88778E82-296B-4c3f-87EF-99A0D1D77FG1", "{88778E82-296B-4c3f-87EF-99A0D1D77F41}x"}) {
    EXPECT_FALSE(ParseGuid(bad, &untouched)) << bad;
  }
  EXPECT_EQ(untouched, IID_IUnknown);
}

constexpr IID IID_ITestThing = Guid("11111111-2222-3333-4444-555555555555");

struct ITestThing : IUnknown {
  virtual int STDMETHODCALLTYPE Answer() = 0;
};

// Counts live TestThing objects, so a test can see that the last Release destroyed one.
int g_alive = 0;

class TestThing final : public RefCounted<ITestThing, IID_ITestThing> {
 public:
  explicit TestThing(ModuleLock& lock) : RefCounted(lock) { ++g_alive; }
  ~TestThing() override { --g_alive; }
  int STDMETHODCALLTYPE Answer() override { return 42; }
};

// The lock count follows every factory and object handed out, and the
// server's own lock, to zero again once all are released.
TEST(ComObject, FactoriesAndObjectsHoldTheServerUntilReleased) {
  ModuleLock lock;
  IClassFactory* factory = nullptr;
  ASSERT_EQ(GetClassFactory<TestThing>(lock, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  // The factory handed out holds one count.
  EXPECT_EQ(lock.count(), 1);

  ITestThing* thing = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestThing, reinterpret_cast<void**>(&thing)), S_OK);
  EXPECT_EQ(thing->Answer(), 42);
  // Two counts: the factory and the object.
  EXPECT_EQ(lock.count(), 2);

  IUnknown* unknown = nullptr;
  ASSERT_EQ(thing->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(thing));
  // Release returns the new reference count; `thing` still holds one.
  EXPECT_EQ(unknown->Release(), 1u);

  // The out pointer is preset to non-null so the test can see the failure clear it.
  void* other = &lock;
  EXPECT_EQ(thing->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(thing->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

  // The server lock outlives the factory: after the factory goes, the count stays 2 (the server
  // lock and `thing`).
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_EQ(lock.count(), 2);
  EXPECT_EQ(thing->Release(), 0u);
  EXPECT_EQ(g_alive, 0);
  // Only the server lock is left.
  EXPECT_EQ(lock.count(), 1);
  // A second factory is fetched only to call LockServer(FALSE), which undoes the earlier TRUE.
  ASSERT_EQ(GetClassFactory<TestThing>(lock, IID_IUnknown, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  EXPECT_EQ(lock.count(), 0);
}

TEST(ComObject, FactoryRefusalsLeaveNothingAlive) {
  ModuleLock lock;
  void* out = &lock;
  EXPECT_EQ(GetClassFactory<TestThing>(lock, IID_ITestThing, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(GetClassFactory<TestThing>(lock, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  // A stack object passed only as an aggregation outer; it holds the one count still left at the
  // end.
  TestThing outer(lock);
  out = &lock;
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(&outer), IID_ITestThing, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITestThing, nullptr), E_POINTER);
  EXPECT_EQ(g_alive, 1);  // only `outer`
  factory->Release();
  EXPECT_EQ(lock.count(), 1);
}

}  // namespace
}  // namespace lockvane::com
