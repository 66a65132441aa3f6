/*
 * Builds a filled record and compares two records through gtest expectations, so a test can store
 * a record, read it back and see which member was lost. The builder has no hidden input: the same
 * id and tool count give equal records. The comparison comes in two functions, one for the plain
 * members and one for the tool list, and neither calls the other, so a test that cares about both
 * must call both. A member added to the record has to be added to the builder and to the matching
 * comparison.
 */
#pragma once
// Game records for the library's tests: a record with every field set, and a field-by-field
// comparison that names the field that differs.

#include "services/gameinfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace gamerecords {

// Every field differs from its default; texts hold Chinese, XML's special characters and a
// character that the system code page lacks.
inline GAMEINFO FullRecord(int32_t id, size_t tools = 2) {
    GAMEINFO g;
    g.GameID = id;
    // An offset keeps the two ids apart, so code that swaps or mixes them shows up.
    g.WebGameID = id + 7;
    g.CnName = u"魔兽<争霸>&\"三\"";
    g.EnName = u"War 'Craft'";
    g.ExeName = u"bin/war3.exe";
    g.CommendLevel = -3;
    g.Info = u"第一行\n第二行\t制表 \U0001F600";
    g.Icon = u"http://img.example/icon.png?a=1&b=2";
    g.IconFile = u"data/img/icon_" + std::u16string(u"1") + u".png";
    g.SmallHeadPic = u"http://img.example/small.jpg";
    g.SmallHeadPicFile = u"data/img/small.jpg";
    g.FileExt = u".rar";
    // Needs more than 32 bits, so a size cut to 32 bits on the way no longer matches.
    g.FileSize = 0x123456789ABCull;
    // The largest 64-bit unsigned value; reading it as a signed number would lose it.
    g.InstallSize = 18446744073709551615ull;
    g.Os = 0xFE;
    g.DetailUrl = u"http://www.example/detail";
    g.ArtUrl = u"http://www.example/art";
    g.HeadPic = u"http://img.example/head.jpg";
    g.HeadPicFile = u"data/img/head.jpg";
    g.OfficialUrl = u"http://official.example/";
    g.CommuityUrl = u"http://bbs.example/";
    g.FeeMode = 3;
    g.FeeUrl = u"http://fee.example/";
    g.CategoryID = 2;
    g.InstallCondition = 0x3F;
    g.ZefUrl = u"zef://abcdef";
    g.ConfigFeature = u"特征码";
    g.GameVer = 4294967295u;
    g.UpdateVer = 17;
    g.NeedPoint = 500;
    g.DownPath = u"/home/u/下载/";
    g.InstallPath = u"/home/u/游戏/魔兽/";
    g.LastTime = 1700000000u;
    g.Hide = true;
    g.State = 2;
    // With the default of two, the tools are 100, A, down0 and 101, B, down1, so a swapped order
    // is visible too.
    for (size_t i = 0; i < tools; ++i) {
        GAMETOOL t;
        t.ToolID = static_cast<int32_t>(100 + i);
        t.Name = u"工具" + std::u16string(1, static_cast<char16_t>(u'A' + i));
        t.DownUrl =
            u"http://tools.example/down" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        t.Url = u"http://tools.example/page";
        g.Tools.push_back(t);
    }
    return g;
}

// EXPECT rather than ASSERT: one run reports all the differing members. The macro relies on the
// parameter names a and b.
#define GAMERECORD_FIELD(f) EXPECT_EQ(a.f, b.f) << "field " #f
inline void ExpectSameFields(const GAMEINFO& a, const GAMEINFO& b) {
    GAMERECORD_FIELD(GameID);
    GAMERECORD_FIELD(WebGameID);
    GAMERECORD_FIELD(CnName);
    GAMERECORD_FIELD(EnName);
    GAMERECORD_FIELD(ExeName);
    GAMERECORD_FIELD(CommendLevel);
    GAMERECORD_FIELD(Info);
    GAMERECORD_FIELD(Icon);
    GAMERECORD_FIELD(IconFile);
    GAMERECORD_FIELD(SmallHeadPic);
    GAMERECORD_FIELD(SmallHeadPicFile);
    GAMERECORD_FIELD(FileExt);
    GAMERECORD_FIELD(FileSize);
    GAMERECORD_FIELD(InstallSize);
    GAMERECORD_FIELD(Os);
    GAMERECORD_FIELD(DetailUrl);
    GAMERECORD_FIELD(ArtUrl);
    GAMERECORD_FIELD(HeadPic);
    GAMERECORD_FIELD(HeadPicFile);
    GAMERECORD_FIELD(OfficialUrl);
    GAMERECORD_FIELD(CommuityUrl);
    GAMERECORD_FIELD(FeeMode);
    GAMERECORD_FIELD(FeeUrl);
    GAMERECORD_FIELD(CategoryID);
    GAMERECORD_FIELD(InstallCondition);
    GAMERECORD_FIELD(ZefUrl);
    GAMERECORD_FIELD(ConfigFeature);
    GAMERECORD_FIELD(GameVer);
    GAMERECORD_FIELD(UpdateVer);
    GAMERECORD_FIELD(NeedPoint);
    GAMERECORD_FIELD(DownPath);
    GAMERECORD_FIELD(InstallPath);
    GAMERECORD_FIELD(LastTime);
    GAMERECORD_FIELD(Hide);
    GAMERECORD_FIELD(State);
}
#undef GAMERECORD_FIELD

inline void ExpectSameTools(const GAMEINFO& a, const GAMEINFO& b) {
    // Stops before the loop could index past the shorter list; it ends only this function, not the
    // calling test.
    ASSERT_EQ(a.Tools.size(), b.Tools.size());
    for (size_t i = 0; i < a.Tools.size(); ++i) {
        EXPECT_EQ(a.Tools[i].ToolID, b.Tools[i].ToolID) << "tool " << i;
        EXPECT_EQ(a.Tools[i].Name, b.Tools[i].Name) << "tool " << i;
        EXPECT_EQ(a.Tools[i].DownUrl, b.Tools[i].DownUrl) << "tool " << i;
        EXPECT_EQ(a.Tools[i].Url, b.Tools[i].Url) << "tool " << i;
    }
}

}  // namespace gamerecords
