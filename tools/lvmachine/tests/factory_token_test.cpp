#include "tools/lvmachine/factory_token.h"

#include <gtest/gtest.h>

#include "core/records/token_store.h"
#include "testsupport/temp_machine.h"
#include "platform/keydisk/key_image.h"

namespace lockvane::lvmachine {
namespace {

keydisk::KeyImage makeKey(const testing::TempMachine& m, const char* name, char letter) {
  keydisk::KeyImageOptions o;
  o.path = m.folder() + "/" + name;
  o.letter = letter;
  keydisk::KeyImage k;
  EXPECT_TRUE(keydisk::CreateKeyImage(o, &k));
  return k;
}

// The token store finds the written token as a key in factory state, with a
// master key it unwraps under the default password.
TEST(FactoryToken, TheTokenStoreFindsAFactoryKey) {
  testing::TempMachine m;
  makeKey(m, "blank.img", 'K');
  {
    PendlinkContext* found = nullptr;
    EXPECT_FALSE(FindFactoryKey(&found));
  }
  makeKey(m, "new.img", 'L');
  ASSERT_TRUE(WriteFactoryToken('L'));
  EXPECT_FALSE(WriteFactoryToken('Q'));
  PendlinkContext* found = nullptr;
  ASSERT_TRUE(FindFactoryKey(&found));
  EXPECT_EQ(found->bytes[PENDLINK_LETTER_OFFSET], 'L');
  BYTE record[256] = {};
  EXPECT_EQ(ReadTokenRecord(found, record), 1);
  FreeFactoryKeyContext(found);
}

}  // namespace
}  // namespace lockvane::lvmachine
