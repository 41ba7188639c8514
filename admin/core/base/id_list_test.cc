// Id-list texts and their bound IN lists.
#include "admin/core/base/id_list.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(IdListTest, TextsAndBoundLists) {
  EXPECT_EQ(FormatIdList({4, 9, 12}), ",4,9,12");
  EXPECT_EQ(FormatIdList({}), "");
  EXPECT_EQ(FormatPermittedIds({}), ",-999");
  EXPECT_EQ(ParseIdList(",4,9,12"), (CIdList{4, 9, 12}));
  EXPECT_EQ(ParseIdList("4,-999"), (CIdList{4, -999}));
  // Only whole 32-bit numbers become values of a statement.
  EXPECT_EQ(ParseIdList(",1) OR (1=1,2,,x,3 ,99999999999"), (CIdList{2}));

  CDbParams args{CDbValue("before")};
  EXPECT_EQ(BindIdList(",4,9", &args), "?,?");
  EXPECT_EQ(args, (CDbParams{CDbValue("before"), 4, 9}));
  args.clear();
  EXPECT_EQ(BindIdList(CIdList{}, &args), "?") << "never an empty IN ()";
  EXPECT_EQ(args, (CDbParams{-999}));

  CIdSet set;
  for (const int32_t id : {7, 3, 7, 5, 3}) set.Add(id);
  EXPECT_EQ(set.Ids(), (CIdList{7, 3, 5}));
  EXPECT_TRUE(set.Contains(5));
  EXPECT_FALSE(set.Contains(4));
}

}  // namespace
}  // namespace velmora
