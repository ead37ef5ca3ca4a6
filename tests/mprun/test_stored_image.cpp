// What K 2 and K 3 accept of a drive's stored settings text and image, and K 2's scan of the
// loader blocks over a page reader.
#include "mprun/stored_image_check.h"
#include "mprun/stored_image_restart.h"
#include "mprun/sys_image_head.h"
#include "records/records.h"
#include "settings/ini_path_keys.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <tuple>

namespace mprun {
namespace {

// Program folder passed to every path check: a path under it passes ("/opt/vorlane/img"), but a
// mere name prefix does not ("/opt/vorlanex/y" in the path-key cases).
const std::filesystem::path kHome = "/opt/vorlane";

// Zero-filled page of `size` bytes with `text` copied to its start and cut at `size`; the zero
// after the text is the end the check looks for, so a text as long as the page leaves no end in
// it.
std::vector<uint8_t> Page(const std::string& text, std::size_t size = kStoredIniBytes) {
    std::vector<uint8_t> page(size, 0);
    std::memcpy(page.data(), text.data(), std::min(text.size(), size));
    return page;
}

// Current value of a path key as CheckStoredIni and the scan ask for it: "/mnt/images" for
// CopyImagePath, empty for every other key.
std::string Current(const settings::IniPathKey& k) {
    return std::string(k.key) == "CopyImagePath" ? "/mnt/images" : "";
}

// Settings text accepted as it stands: its flash name matches the "WBGT512A1" every check is
// given, and its CopyImagePath equals Current's value, which lies outside kHome yet passes.
const std::string kGood =
    "[Setting]\r\nEnK1K2K3=1\r\nCustIniFilePath=cust\\a.ini\r\n[FlashSetting]\r\n"
    "FlashUniName=WBGT512A1\r\nExtFlashFile=Flash.ini\r\n[TestItems]\r\nCopyImagePath=/mnt/images\r\n";

TEST(StoredIni, RefusalsNameTheReason) {
    struct Case {
        std::vector<uint8_t> page;
        const char* refusal; // nullptr: accepted
    };
    std::vector<uint8_t> full(kStoredIniBytes, 'a');
    // Ten bytes longer than kStoredIniBytes, with 'x' from the end of kGood up to index
    // kStoredIniBytes, so the first zero falls just past the checked 16,384 bytes and the page is
    // refused like the all-'a' one.
    std::vector<uint8_t> late = Page(kGood, kStoredIniBytes + 10); // NUL only after 16,384 bytes
    std::fill(late.begin() + static_cast<long>(kGood.size()), late.begin() + kStoredIniBytes, uint8_t{'x'});
    // Replaces the first occurrence of `from` in kGood; `from` must occur, since find's npos makes
    // replace throw out_of_range.
    const auto with = [](const std::string& from, const std::string& to) {
        std::string t = kGood;
        t.replace(t.find(from), from.size(), to);
        return Page(t);
    };
    const Case cases[] = {
        {Page(kGood), nullptr},
        {with("cust\\a.ini", "sub/../cust.ini"), nullptr},  // stays inside
        {with("/mnt/images", "/opt/vorlane/img"), nullptr}, // absolute, inside the folder
        {full, "no end within 16384"},
        {late, "no end within 16384"},
        {with("EnK1K2K3=1", "EnK1K2K3=\x01"), "control character (0x01)"},
        {with("EnK1K2K3=1", "EnK1K2K3=\x7F"), "control character (0x7F)"},
        {with("[Setting]", "[setting]"), "no [Setting] section"},
        {with("WBGT512A1", "OTHER"), "for the flash \"OTHER\""},
        {with("FlashUniName=WBGT512A1\r\n", ""), "for the flash \"\""},
        {with("/mnt/images", "/etc"), "[TestItems] CopyImagePath names a path outside"},
        {with("cust\\a.ini", "..\\..\\etc\\passwd"), "[Setting] CustIniFilePath"},
        {with("ExtFlashFile=Flash.ini", "ExtFlashFile=C:\\Flash.ini"), "[FlashSetting] ExtFlashFile"},
    };
    // An accepted page yields an empty reason and a non-empty text cut before its first zero; a
    // refused one leaves `text` empty and its reason contains the case's fragment.
    for (const Case& c : cases) {
        std::string text;
        const std::string why = CheckStoredIni(c.page, "WBGT512A1", kHome, Current, text);
        if (c.refusal == nullptr) {
            EXPECT_EQ(why, "");
            EXPECT_EQ(text.find('\0'), std::string::npos);
            EXPECT_FALSE(text.empty());
        } else {
            EXPECT_NE(why.find(c.refusal), std::string::npos) << why << " / " << c.refusal;
            EXPECT_TRUE(text.empty());
        }
    }
}

TEST(StoredIni, ValuesFollowTheEngineRules) {
    // "k = 2" keys "k " and is skipped, so the first exact "k" of [B] gives "3" and the second
    // [B]'s "k=5" is not returned; section names match case by case, so "b" finds nothing, and [C]
    // lacks the key.
    const std::string t = "[A]\nk=1\n[B]\nk = 2\nk=3\nkk=4\n[B]\nk=5\n[C]";
    EXPECT_EQ(StoredIniValue(t, "A", "k"), "1");
    EXPECT_EQ(StoredIniValue(t, "B", "k"), "3"); // the key runs up to "=" exactly
    EXPECT_EQ(StoredIniValue(t, "B", "kk"), "4");
    EXPECT_EQ(StoredIniValue(t, "b", "k"), std::nullopt);
    EXPECT_EQ(StoredIniValue(t, "C", "k"), std::nullopt);
}

TEST(IniPathKeys, ListAndProgramFolder) {
    EXPECT_TRUE(settings::IsIniPathKey("FlashSetting", "LDPCFile2"));
    EXPECT_TRUE(settings::IsIniPathKey("Sorting", "RdtLogPath"));
    EXPECT_FALSE(settings::IsIniPathKey("Setting", "ProductModel"));
    // Backslashes separate like slashes: "a\\..\\b" stays inside while "..\\x" leaves, and a
    // drive-letter path is refused.
    const std::pair<const char*, bool> cases[] = {
        {"", true},          {"log", true},    {"a\\..\\b", true},         {"/opt/vorlane/x", true},
        {"..", false},       {"..\\x", false}, {"/opt/vorlanex/y", false}, {"/etc/passwd", false},
        {"D:\\data", false},
    };
    for (const auto& [value, inside] : cases)
        EXPECT_EQ(settings::IniPathInsideProgramFolder(value, kHome), inside) << value;
}

TEST(StoredImageChecks, HeaderAndRecordLimits) {
    constexpr std::size_t kPage = 16384;
    struct K2 {
        StoredImageHeader h;
        const char* refusal;
    };
    // Each header is {size, start page, page count} checked against 16,384-byte pages of a
    // 128-page block: 40000 bytes take ceil(40000/16384) = 3 pages from page 12; 0x78000 = 491520
    // = 30 pages is the largest accepted, one byte more is refused.
    const K2 k2[] = {
        {{40000, 12, 3}, nullptr},
        {{0, 12, 0}, "empty"},
        {{40000, 11, 3}, "starts at page 11"},
        {{40000, 126, 3}, "runs past page 127"},
        {{40000, 12, 4}, "does not take 4 pages"},
        {{0x78001, 12, 31}, "larger than"},
        {{0x78000, 12, 30}, nullptr},
    };
    for (const K2& c : k2) {
        const std::string why = CheckK2Header(c.h, kPage, 128);
        if (c.refusal == nullptr)
            EXPECT_EQ(why, "") << c.h.size;
        else
            EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    }
    EXPECT_NE(CheckK2Header({40000, 253, 3}, kPage, 256).find("past page 254"), std::string::npos);
    // K 3 accepts a size up to 4096 plus count times page bytes: 4096 + 2×2048 = 8192 fits two
    // parts, 8193 does not; more than 201 parts or too large a size is refused.
    EXPECT_EQ(CheckK3Info(4096 + 2 * 2048, 2, 2048), "");
    EXPECT_NE(CheckK3Info(0, 2, 2048).find("empty"), std::string::npos);
    EXPECT_NE(CheckK3Info(4097 + 2 * 2048, 2, 2048).find("does not fit"), std::string::npos);
    EXPECT_NE(CheckK3Info(5000, 202, 2048).find("more than 201"), std::string::npos);
    EXPECT_NE(CheckK3Info(5000, 30, 16384).find("larger than"), std::string::npos);
}

// Image of `size` bytes of 0x33 led by a SysBinHeaderParam with the tag, `parts` as its part count
// and `partBytes` in at most the first 16 length slots; the header is cut if `size` is smaller.
std::vector<uint8_t> Image(int parts, uint32_t partBytes, std::size_t size) {
    std::vector<uint8_t> image(size, 0x33);
    SysBinHeaderParam h{};
    std::memcpy(h.abMark, kSysBinTag, sizeof h.abMark);
    h.bCodeCount = static_cast<uint8_t>(parts);
    for (int i = 0; i < parts && i < 16; ++i)
        h.SysBinCodeMap[i].dwLenth = partBytes;
    std::memcpy(image.data(), &h, std::min(sizeof h, size));
    return image;
}

TEST(StoredImageChecks, ImageHeader) {
    // 5096 = 4096 + 1000, so one 1000-byte part ends exactly at the image's end; with 1001 it runs
    // past.
    EXPECT_EQ(CheckStoredImage(Image(1, 1000, 5096), 2048), "");
    EXPECT_EQ(CheckStoredImage(Image(2, 500, 5096)), "");
    // K 3's copy: the parts before the last fill whole pages, or the next part is not in its place.
    EXPECT_NE(CheckStoredImage(Image(2, 500, 5096), 2048).find("code part 0 of the stored image (500 bytes)"),
              std::string::npos);
    // Two 2048-byte parts fill whole 2048-byte pages (4096 + 4096), so K 3 finds part 1 in its
    // place; with 4096-byte pages part 0 fills only half a page.
    EXPECT_EQ(CheckStoredImage(Image(2, 2048, 4096 + 4096), 2048), "");
    EXPECT_EQ(CheckStoredImage(Image(3, 2048, 4096 + 6144), 2048), "");
    EXPECT_NE(CheckStoredImage(Image(2, 2048, 4096 + 4096), 4096).find("code part 0"), std::string::npos);
    // Seventeen parts exceed the 16 length slots Image writes.
    EXPECT_NE(CheckStoredImage(Image(17, 0, 5096)).find("17 code parts"), std::string::npos);
    EXPECT_NE(CheckStoredImage(Image(1, 1001, 5096)).find("past the end"), std::string::npos);
    std::vector<uint8_t> untagged = Image(1, 10, 5000);
    untagged[0] = 'X';
    EXPECT_NE(CheckStoredImage(untagged).find("no SYS tag"), std::string::npos);
    EXPECT_NE(CheckStoredImage(std::vector<uint8_t>(100)).find("shorter"), std::string::npos);
}

// K 1 refuses before its START what K 2 would refuse of the pages: the settings text without
// room for its end (named with its size), a firmware K 2 would not take whole or at all.
TEST(StoredImageChecks, K1RefusesWhatK2WouldRefuse) {
    testsupport::TempDir dir;
    const std::filesystem::path fw = dir / "fw.bin";
    const std::vector<uint8_t> image = Image(1, 1000, 5096);
    testsupport::WriteFile(fw, std::string(image.begin(), image.end()));
    // The text needs one byte of room for its end: 16383 bytes fit a 16384-byte page, 16384 do
    // not, and the message names both sizes.
    EXPECT_EQ(K1Refusal(std::string(16383, 'i'), 16384, fw), "");
    EXPECT_EQ(K1Refusal(std::string(16384, 'i'), 16384, fw),
              "K 1: the settings text of 16384 bytes does not fit with its end into the 16384 bytes of the "
              "settings page.");
    EXPECT_NE(K1Refusal(std::string(8192, 'i'), 8192, fw).find("8192 bytes of the settings page"), std::string::npos);
    std::vector<uint8_t> untagged = image;
    untagged[0] = 'X';
    testsupport::WriteFile(fw, std::string(untagged.begin(), untagged.end()));
    EXPECT_NE(K1Refusal("[Setting]\r\n", 16384, fw).find("no SYS tag"), std::string::npos);
    // 30 × 16384 + 1 = 491521 bytes need 31 pages, one more than the 30 K 2 takes.
    testsupport::WriteFile(fw, std::string(30 * 16384 + 1, 'x'));
    EXPECT_NE(K1Refusal("[Setting]\r\n", 16384, fw).find("491521 bytes takes 31 pages"), std::string::npos);
    EXPECT_NE(K1Refusal("[Setting]\r\n", 16384, dir / "none.bin").find("is not a file"), std::string::npos);
}

// A drive's code blocks as the download leaves them: pages at physical numbers through a
// non-identity page map; reads of listed pages fail.
class ScanTest : public ::testing::Test {
protected:
    // AP_Flash is global: it is saved here with the loader signature set and restored by the
    // destructor so other tests see it unchanged.
    ScanTest() {
        saved_ = AP_Flash;
        std::memcpy(AP_Flash.LoaderBlocksSignature, kLoaderBlocksSignature, sizeof kLoaderBlocksSignature);
        g_.channels = 2;
        g_.banks = 2;
        // Four sectors per page give PageBytes() = 2048.
        g_.sectorsPerPage = 4; // 2 KB pages
        // Logical page i lies at physical page 2i+1, so a scan reading logical numbers directly
        // would miss every laid page.
        for (std::size_t i = 0; i < g_.pageMap.size(); ++i)
            g_.pageMap[i] = static_cast<uint16_t>(2 * i + 1);
        g_.flashName = "WBGT512A1";
        g_.programDir = kHome;
        g_.currentPath = Current;
    }
    ~ScanTest() override { AP_Flash = saved_; }
    using Key = std::tuple<int, int, int, int>;
    // Lays one copy at channel c, bank b, block n: signature at logical page 0, settings at 10, K
    // 2 header at 11 (big-endian size in bytes 0–3, start page 12, page count), image from 12;
    // 7096 bytes give count = (7096+2047)/2048 = 4, pages 12–15, padded with 0x5A.
    void Lay(int c, int b, int n, const std::string& ini, const std::vector<uint8_t>& image) {
        const std::size_t pb = g_.PageBytes();
        pages_[{c, b, n, g_.pageMap[0]}] = Page(kLoaderBlocksSignature, pb);
        pages_[{c, b, n, g_.pageMap[10]}] = Page(ini, pb);
        const int count = static_cast<int>((image.size() + pb - 1) / pb);
        std::vector<uint8_t> header(pb, 0x5A);
        header[0] = static_cast<uint8_t>(image.size() >> 24);
        header[1] = static_cast<uint8_t>(image.size() >> 16);
        header[2] = static_cast<uint8_t>(image.size() >> 8);
        header[3] = static_cast<uint8_t>(image.size());
        header[4] = 12;
        header[5] = static_cast<uint8_t>(count);
        pages_[{c, b, n, g_.pageMap[11]}] = header;
        for (int i = 0; i < count; ++i) {
            std::vector<uint8_t> p(pb, 0x5A);
            const std::size_t from = static_cast<std::size_t>(i) * pb;
            std::copy(image.begin() + static_cast<long>(from),
                      image.begin() + static_cast<long>(std::min(image.size(), from + pb)), p.begin());
            pages_[{c, b, n, g_.pageMap[static_cast<std::size_t>(12 + i)]}] = p;
        }
    }
    // Every read is logged in reads_ before its outcome; a page not laid or listed in failing_
    // reads as failed, otherwise the whole page is copied into `out`.
    StoredPageReader Reader() {
        return [this](int c, int b, int n, int page, std::span<uint8_t> out) {
            reads_.push_back({c, b, n, page});
            const auto it = pages_.find({c, b, n, page});
            if (it == pages_.end() || failing_.count({c, b, n, page}) != 0)
                return false;
            std::copy(it->second.begin(), it->second.end(), out.begin());
            return true;
        };
    }
    RestartGeometry g_;
    std::map<Key, std::vector<uint8_t>> pages_;
    std::set<Key> failing_;
    std::vector<Key> reads_;
    AP_Flash_T saved_{};
};

// Block 0's second image page fails, so block 1's copy is taken; `second` differs at byte 7000 to
// show which copy came back, and the one refusal is block 0's.
TEST_F(ScanTest, BadImagePageOfBlockZeroTakesBlockOne) {
    const std::vector<uint8_t> first = Image(1, 3000, 7096);
    std::vector<uint8_t> second = first;
    second[7000] = 0x77;
    Lay(0, 0, 0, kGood, first);
    Lay(0, 0, 1, kGood, second);
    failing_.insert({0, 0, 0, g_.pageMap[13]});
    StoredRestart out;
    ScanStoredBlocks(g_, Reader(), out);
    ASSERT_TRUE(out.iniText.has_value());
    EXPECT_EQ(*out.iniText, kGood);
    ASSERT_TRUE(out.image.has_value());
    EXPECT_EQ(*out.image, second);
    // The scan ended with block 1: nothing of block 2 was read.
    EXPECT_EQ(std::get<2>(reads_.back()), 1);
    EXPECT_EQ(out.refusals.size(), 1u);
}

TEST_F(ScanTest, NothingTakenWhenEveryCopyIsBad) {
    std::string badIni = kGood;
    badIni.replace(badIni.find("/mnt/images"), 11, "/etc/cron.d");
    // Settings refused (/etc/cron.d lies outside kHome) and image page 12 unreadable: block
    // (0,0,0) gives the first two refusals.
    Lay(0, 0, 0, badIni, Image(1, 3000, 7096));
    Lay(1, 1, 3, kGood, Image(3, 3000, 7096)); // its parts run past the image
    failing_.insert({0, 0, 0, g_.pageMap[12]});
    // A page 0 without the signature is passed over without a refusal, so the count stays three.
    pages_[{0, 1, 2, g_.pageMap[0]}] = Page("LDBK BLOCKS V01", g_.PageBytes()); // no signature
    StoredRestart out;
    ScanStoredBlocks(g_, Reader(), out);
    EXPECT_TRUE(out.iniText.has_value()); // block (1, 1, 3)'s settings pass on their own
    EXPECT_FALSE(out.image.has_value());
    ASSERT_EQ(out.refusals.size(), 3u);
    EXPECT_NE(out.refusals[0].find("outside the program folder"), std::string::npos);
    EXPECT_NE(out.refusals[1].find("did not read"), std::string::npos);
    EXPECT_NE(out.refusals[2].find("past the end"), std::string::npos);
    // Every block of every die was looked at: 16 signature reads.
    int signatures = 0;
    for (const Key& k : reads_)
        signatures += std::get<3>(k) == g_.pageMap[0];
    EXPECT_EQ(signatures, 16);
}

TEST_F(ScanTest, SettingsFromALaterBlockRewriteTheImageToo) {
    const std::vector<uint8_t> first = Image(1, 3000, 7096);
    std::vector<uint8_t> second = first;
    second[5000] = 0x11;
    Lay(0, 0, 0, kGood, first);
    // Block 0's settings page fails while its image is whole; the scan still takes the image from
    // block (1,0,0) along with its settings, shown by byte 5000 of `second`.
    failing_.insert({0, 0, 0, g_.pageMap[10]});
    Lay(1, 0, 0, kGood, second);
    StoredRestart out;
    ScanStoredBlocks(g_, Reader(), out);
    ASSERT_TRUE(out.iniText && out.image);
    EXPECT_EQ(*out.image, second);
}

} // namespace
} // namespace mprun
