// The requests the object sends to a running client: every method's code, payload bytes and
// length, the answers it reads back, and what happens to texts a request cannot carry.

#include "bridgefixture.h"

#include "common/bridgecodes.h"
#include "common/hardware.h"
#include "platform/codepage.h"

using namespace bridgetest;

namespace {

// Builds the four bytes low byte first; the cast keeps only the low eight bits of each shifted
// value. 0x10002 becomes 02 00 01 00, and -5 cast to unsigned becomes FB FF FF FF.
std::string U32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
}
std::string U16(uint16_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
std::string Gbk(const char* utf8) {
    return platform::Cp936FromUtf8(utf8);
}
// A u16-counted string.
std::string Counted(const std::string& bytes) {
    // The count is in bytes after conversion, not in characters: the two characters of 新闻 take
    // four bytes in GBK, so the count is 04 00. The cast would wrap above 65,535, so expected
    // texts must stay below that.
    return U16(static_cast<uint16_t>(bytes.size())) + bytes;
}
// A string built from the literal "\0" would be empty, because that constructor stops at the first
// NUL. The count-and-character form really holds one zero byte.
std::string Nul() {
    return std::string(1, '\0');
}

class RequestsTest : public BridgeTest {
protected:
    // A fatal failure here keeps the test body from running, so the tests may use the client and
    // the object without checking them again.
    void SetUp() override {
        ASSERT_TRUE(client_.Start());
        ASSERT_TRUE(object_.get());
    }

    // The one request the last call sent.
    platform::CopyDataRequest LastRequest(size_t before) {
        // The caller passes the number of requests seen before its call. Exactly one more must be
        // there, so a method that sends twice fails as surely as one that sends nothing. With no
        // request at all a default one is returned, because back() on an empty vector is
        // undefined.
        auto requests = client_.Requests();
        EXPECT_EQ(requests.size(), before + 1);
        return requests.empty() ? platform::CopyDataRequest{} : requests.back();
    }

    // Members are destroyed in reverse order, so the object goes away while its client still
    // exists. Both are built from the base fixture's settings_.
    TestClient client_{settings_};
    BridgeObject object_{settings_};
};

// Runs one table of cases through Invoke, so the dispatch ids and the unpacking of arguments are
// tested together with the payload layout.
TEST_F(RequestsTest, EveryMethodSendsItsCodeAndPayloadBytes) {
    const Bstr url(u"http://dl.example/a.zef");
    const Bstr empty(u"");
    const Bstr news(u"新闻");
    const Bstr page(u"http://x/");
    const Bstr name(u"名");
    const Bstr pic(u"p.png");
    const Bstr title(u"标题");
    const Bstr rar(u"http://f/x.rar");
    struct Case {
        const char* what;
        int32_t dispid;
        std::vector<ToviVariant> args;
        uint32_t code;
        // The arguments stand in the order of the method's parameters, but the payload may order
        // them otherwise: a file download puts its number before the URL. The first field of a
        // download task is the size of the whole payload: 4 + 4 + 8 + 23 characters + 1 NUL = 40 =
        // 23 + 17. An empty URL leaves just the 17.
        std::string payload;  // cbData is its size
    } cases[] = {
        {"download task",
         TOVI_DISPID_ADDDOWNLOADTASK,
         {I4(12), Str(url)},
         bridgecode::kNewDownloadTask,
         U32(23 + 17) + U32(12) + std::string(8, '\0') + "http://dl.example/a.zef" + Nul()},
        {"download task, empty URL: 17 bytes, NUL at 16",
         TOVI_DISPID_ADDDOWNLOADTASK,
         {I4(-5), Str(empty)},
         bridgecode::kNewDownloadTask,
         U32(17) + U32(static_cast<uint32_t>(-5)) + std::string(8, '\0') + Nul()},
        {"run game", TOVI_DISPID_RUNGAME, {I4(77)}, bridgecode::kRunGame, U32(77)},
        {"installed games",
         TOVI_DISPID_GETINSTALLEDGAMELIST,
         {I4(3)},
         bridgecode::kGetInstallGames,
         U32(3)},
        {"downloaded games", TOVI_DISPID_GETDOWNEDGAMELIST, {}, bridgecode::kGetDownGames, ""},
        {"new page",
         TOVI_DISPID_OPENNEWPAGE,
         {Str(news), Str(page)},
         bridgecode::kNewWebPage,
         Counted(Gbk("新闻")) + Counted("http://x/")},
        {"new page, empty texts",
         TOVI_DISPID_OPENNEWPAGE,
         {Str(empty), Str(empty)},
         bridgecode::kNewWebPage,
         U16(0) + U16(0)},
        {"small game",
         TOVI_DISPID_OPENSMALLGAME,
         {I4(9), Str(name), Str(pic), Str(page), I4(4)},
         bridgecode::kOpenSmallGame,
         U32(9) + Counted(Gbk("名")) + Counted("p.png") + Counted("http://x/") + U32(4)},
        {"small game, three empty texts: 14 bytes",
         TOVI_DISPID_OPENSMALLGAME,
         {I4(9), Str(empty), Str(empty), Str(empty), I4(4)},
         bridgecode::kOpenSmallGame,
         U32(9) + U16(0) + U16(0) + U16(0) + U32(4)},
        {"skip label", TOVI_DISPID_SKIPLABLE, {I4(0x10002)}, bridgecode::kSkipLable, U32(0x10002)},
        {"user info", TOVI_DISPID_GETLOGINUSERINFO, {}, bridgecode::kGetUserInfos, ""},
        {"window: sizes last",
         TOVI_DISPID_WINDOWOPEN,
         {Str(title), Str(page), I4(640), I4(480)},
         bridgecode::kWindowOpen,
         Counted(Gbk("标题")) + Counted("http://x/") + U32(640) + U32(480)},
        {"download file",
         TOVI_DISPID_DOWNLOADFILE,
         {Str(rar), I4(2)},
         bridgecode::kDownloadFile,
         U32(0) + U32(2) + "http://f/x.rar" + Nul()},
        {"download file, empty URL: 9 bytes, NUL at 8",
         TOVI_DISPID_DOWNLOADFILE,
         {Str(empty), I4(1)},
         bridgecode::kDownloadFile,
         U32(0) + U32(1) + Nul()},
        {"response",
         TOVI_DISPID_RESPONSE,
         {I4(3), I4(1001)},
         bridgecode::kResponse,
         U32(3) + U32(1001)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The client keeps its requests across the loop, so the count is taken anew before each
        // call.
        const size_t before = client_.Requests().size();
        // Zeroed so that a method which leaves the result alone hands a null pointer, not stack
        // garbage, to ToviStringFree below. The getters' texts belong to the caller and would leak
        // without that call.
        ToviVariant result{};
        EXPECT_EQ(object_->vtbl->Invoke(object_.get(), c.dispid, c.args.data(),
                                        static_cast<uint32_t>(c.args.size()), &result),
                  TOVI_S_OK);
        ToviStringFree(result.bstrVal);
        const auto request = LastRequest(before);
        EXPECT_EQ(request.kind, platform::kCopyDataKind);
        EXPECT_EQ(request.code, c.code);
        EXPECT_EQ(request.wParam, 0u);
        // std::string compares by length, so the zero bytes inside a payload do not end the
        // comparison early.
        EXPECT_EQ(request.payload, c.payload);
        EXPECT_EQ(request.payload.size(), c.payload.size());
    }
}

TEST_F(RequestsTest, TextsOutsideTheCodePageBecomeQuestionMarks) {
    const Bstr name(u"a\U0001F600b\u0E01c");  // an emoji and a Thai letter, which GBK lacks
    const Bstr lone(std::u16string(u"x") + char16_t(0xD800) + u"y");  // half a surrogate pair
    ASSERT_EQ(object_.vtbl().OpenNewPage(object_.get(), name.get(), lone.get()), TOVI_S_OK);
    const auto request = LastRequest(0);
    // This ties the payload to the converter's output; the two checks after it tie that output to
    // fixed text. Together they settle the bytes that are sent.
    EXPECT_EQ(request.payload, Counted(platform::Cp936FromUtf16(name.text())) +
                                   Counted(platform::Cp936FromUtf16(lone.text())));
    EXPECT_EQ(platform::Cp936FromUtf16(name.text()), "a?b?c");
    EXPECT_EQ(platform::Cp936FromUtf16(lone.text()), "x?y");
}

// A refusal shows as TOVI_S_FALSE with no request at the client. Each call has one unfit text
// while its other texts would fit, so the refusal can be laid to that one.
TEST_F(RequestsTest, TextsARequestCannotCarryWholeAreRefusedNotCut) {
    const Bstr longUrl(u"http://x/" + std::u16string(70000, u'a'));
    // 40,000 characters would pass a limit of 65,535 if characters were counted. Only the size
    // after conversion shows that the text is too long.
    const Bstr longName(std::u16string(40000, u'名'));  // 80,000 bytes in GBK
    const Bstr withNul(std::u16string(u"http://x/a") + u'\0' + u"-evil");
    const Bstr fits(u"http://x/");
    const Bstr empty(u"");
    EXPECT_EQ(object_.vtbl().OpenNewPage(object_.get(), empty.get(), longUrl.get()), TOVI_S_FALSE);
    EXPECT_EQ(object_.vtbl().OpenNewPage(object_.get(), longName.get(), fits.get()), TOVI_S_FALSE);
    EXPECT_EQ(object_.vtbl().WindowOpen(object_.get(), fits.get(), longUrl.get(), 1, 1),
              TOVI_S_FALSE);
    EXPECT_EQ(
        object_.vtbl().OpenSmallGame(object_.get(), 1, fits.get(), longUrl.get(), fits.get(), 1),
        TOVI_S_FALSE);
    EXPECT_EQ(object_.vtbl().AddDownloadTask(object_.get(), 1, longUrl.get()), TOVI_S_FALSE);
    EXPECT_EQ(object_.vtbl().AddDownloadTask(object_.get(), 1, withNul.get()), TOVI_S_FALSE);
    EXPECT_EQ(object_.vtbl().DownloadFile(object_.get(), withNul.get(), 1), TOVI_S_FALSE);
    EXPECT_TRUE(client_.Requests().empty());

    // A u16 count could hold 65,535 bytes, but the channel carries 64 KiB in all.
    const Bstr tooLong(std::u16string(0xFFFF, u'b'));
    // The two counts take four bytes, so this payload would need 65,535 + 4 = 65,539 bytes, three
    // more than the 65,536 the channel carries.
    EXPECT_EQ(object_.vtbl().OpenNewPage(object_.get(), empty.get(), tooLong.get()), TOVI_S_FALSE);
    EXPECT_TRUE(client_.Requests().empty());
    // The largest text that fits: with the two counts it fills the payload to its last byte.
    const Bstr longest(std::u16string(platform::kMaxCopyDataPayload - 4, u'b'));
    EXPECT_EQ(object_.vtbl().OpenNewPage(object_.get(), empty.get(), longest.get()), TOVI_S_OK);
    // Counting from zero also confirms that the refused calls before left no request behind.
    EXPECT_EQ(LastRequest(0).payload,
              U16(0) + Counted(std::string(platform::kMaxCopyDataPayload - 4, 'b')));
}

// Each getter takes its text from its own named block and converts it from the code page to
// UTF-16. The client fills the blocks before the calls.
TEST_F(RequestsTest, GettersReturnTheAnswerBlocksText) {
    ASSERT_TRUE(client_.SetAnswer(settings_.installGamesBlock, "12|7"));
    ASSERT_TRUE(client_.SetAnswer(settings_.userInfoBlock, Gbk("玩家|1001")));
    // A block without a NUL: all of its first 4096 bytes and nothing beyond them.
    std::string full(8192, 'd');
    // The second half holds another letter, so a read past 4096 bytes would show up in the text.
    for (size_t i = 4096; i < full.size(); ++i) full[i] = 'X';
    ASSERT_TRUE(client_.SetAnswer(settings_.downGamesBlock, full, full.size()));

    Bstr installed, user, downed;
    EXPECT_EQ(object_.vtbl().GetInstalledGameList(object_.get(), 0, installed.out()), TOVI_S_OK);
    EXPECT_EQ(installed.text(), u"12|7");
    EXPECT_EQ(object_.vtbl().GetLoginUserInfo(object_.get(), user.out()), TOVI_S_OK);
    EXPECT_EQ(user.text(), u"玩家|1001");
    EXPECT_EQ(object_.vtbl().GetDownedGameList(object_.get(), downed.out()), TOVI_S_OK);
    EXPECT_EQ(downed.text(), std::u16string(4096, u'd'));
}

// Three ways to have no usable answer: a zeroed block, a block of only 100 bytes and a block that
// does not exist. The call succeeds in all three, and the script gets an empty string it can use
// without a null check.
TEST_F(RequestsTest, EmptyOrUnfitAnswerBlocksGiveAnEmptyNonNullText) {
    ASSERT_TRUE(client_.SetAnswer(settings_.userInfoBlock, ""));            // all zero
    ASSERT_TRUE(client_.SetAnswer(settings_.downGamesBlock, "12|7", 100));  // too small
    // "ToviTest Install Games" is never created.
    Bstr user, downed, installed;
    EXPECT_EQ(object_.vtbl().GetLoginUserInfo(object_.get(), user.out()), TOVI_S_OK);
    EXPECT_EQ(object_.vtbl().GetDownedGameList(object_.get(), downed.out()), TOVI_S_OK);
    EXPECT_EQ(object_.vtbl().GetInstalledGameList(object_.get(), 1, installed.out()), TOVI_S_OK);
    for (const Bstr* text : {&user, &downed, &installed}) {
        EXPECT_FALSE(text->null());
        EXPECT_EQ(text->text(), u"");
    }
}

TEST_F(RequestsTest, AWindowThatAnswersLateStillCountsAsReached) {
    // Changed before the second object is constructed, so that it is built with the 200 ms limit.
    settings_.requestTimeoutMs = 200;
    BridgeObject impatient(settings_);
    client_.Hold();
    const Bstr url(u"http://dl.example/a.zef");
    // The held client does not answer in time, yet the call reports success: a timeout means that
    // the window was found, not that the request was lost.
    EXPECT_EQ(impatient.vtbl().AddDownloadTask(impatient.get(), 1, url.get()), TOVI_S_OK);
    EXPECT_EQ(impatient.vtbl().SkipLable(impatient.get(), 2), TOVI_S_OK);
    client_.Release();
    // The client records the requests only after its release, on its own time, so the test polls.
    // Exactly two shows that neither was sent again after its timeout.
    ASSERT_TRUE(Eventually([&] { return client_.Requests().size() == 2; }));
    // No client was started instead: the registry names none, which would have failed.
}

TEST_F(RequestsTest, MachineFactsSendNothing) {
    int32_t os = 0;
    EXPECT_EQ(object_.vtbl().GetOS(object_.get(), &os), TOVI_S_OK);
    char name[64] = {};
    // Compared with the function's own answer instead of a fixed number, so the test holds on any
    // machine.
    EXPECT_EQ(os, GetOsVersionCode(name, sizeof name));
    Bstr cpu;
    EXPECT_EQ(object_.vtbl().GetCPUID(object_.get(), cpu.out()), TOVI_S_OK);
    EXPECT_FALSE(cpu.null());
    EXPECT_EQ(cpu.text(), GetCpuIdString());
    EXPECT_TRUE(client_.Requests().empty());
}

}  // namespace
