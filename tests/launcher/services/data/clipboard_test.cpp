// The clipboard blocks CLIPWRITE builds, and the bounded readers of GET "clipboard" on data that
// ends right at a no-access page, where any read past the block faults.
#include "launcher/services/data/clipboard.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstring>

#include "launcher/services/data/clipboard_contents.h"

namespace {

// Bytes placed so that their end touches a page that cannot be read.
struct GuardedBytes {
    uint8_t* base = nullptr;
    size_t page = 0;
    GuardedBytes() {
        // The readers under test are given a size and must stay inside it, so the fixture takes
        // the real page size from the system, since protection applies to whole pages only.
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page = info.dwPageSize;
        base = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        // The second page stays committed but every access to it faults. A reader that goes one
        // byte too far therefore crashes the test instead of quietly reading a neighbour's memory.
        VirtualProtect(base + page, page, PAGE_NOACCESS, &old);
    }
    // MEM_RELEASE wants the address VirtualAlloc returned and a size of 0, and frees both pages at
    // once.
    ~GuardedBytes() { VirtualFree(base, 0, MEM_RELEASE); }
    // Right-aligns the bytes so that the last one sits at offset page - 1. The size must not
    // exceed one page. Each call writes over the same page, so an earlier result holds good only
    // until the next call. With size 0 the result is the first address of the no-access page
    // itself.
    const void* place(const void* bytes, size_t size) {
        uint8_t* at = base + page - size;
        std::memcpy(at, bytes, size);
        return at;
    }
    // The length comes from the view and not from a terminator, so a block with a NUL in its
    // middle is placed whole.
    const void* place(std::string_view text) { return place(text.data(), text.size()); }
};

// Builds a block with just the two fragment offsets, which the caller may set to wrong values. Ten
// padded digits keep the header the same length for each value used here: -5 prints as -000000005,
// also ten characters.
std::string html_block(long long start, long long end, std::string_view body) {
    char header[128];
    std::snprintf(header, sizeof header, "Version:0.9\r\nStartFragment:%010lld\r\nEndFragment:%010lld\r\n", start, end);
    return std::string(header) + std::string(body);
}

}  // namespace

TEST(ClipboardBlocks, HtmlDocumentCarriesTheOffsetsOfItsFragment) {
    const std::string doc = html_clipboard_document("0123456789");
    EXPECT_EQ(doc,
              "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000179\r\nStartFragment:0000000137\r\n"
              "EndFragment:0000000147\r\n<html><body><!--StartFragment-->0123456789<!--EndFragment--></body></html>");
    // The header takes 105 bytes. The html and body tags (12) and the start marker (20) put the
    // fragment at 137, ten digits end it at 147, and 32 bytes of closing text give 179. The checks
    // below look these places up in the text itself.
    EXPECT_EQ(doc.size(), 179u);
    EXPECT_EQ(doc.substr(137, 10), "0123456789");
    EXPECT_EQ(doc.find("<html>"), 105u);
}

TEST(ClipboardBlocks, DropFilesIsAWideHeaderAndADoubleNulList) {
    const auto block = drop_files_block({"C:\\a", "D:\\\xC3\xA9"});
    // Each path is four wide units and a NUL, since the two UTF-8 bytes at the end of the second
    // become one unit. With the closing NUL that makes 11 units, or 22 bytes after the 20 of the
    // header.
    ASSERT_EQ(block.size(), 20u + (5 + 5 + 1) * 2);
    DROPFILES header;
    std::memcpy(&header, block.data(), sizeof header);
    EXPECT_EQ(header.pFiles, 20u);
    EXPECT_EQ(header.pt.x, 0);
    EXPECT_EQ(header.fNC, FALSE);
    EXPECT_EQ(header.fWide, TRUE);
    // The length is given on both sides, because a wstring built from a bare pointer would stop at
    // the first NUL and compare only the first path.
    const std::wstring list(reinterpret_cast<const wchar_t*>(block.data() + 20), 11);
    EXPECT_EQ(list, std::wstring(L"C:\\a\0D:\\\u00e9\0\0", 11));
}

TEST(ClipboardBlocks, DibSizeIsComputedWideAndCapped) {
    // Four bytes a pixel after a 40-byte header: 40 + 3 * 2 * 4 = 64 for the next case. A zero
    // dimension leaves the header alone.
    EXPECT_EQ(dib_block_size(1, 1), 44u);
    EXPECT_EQ(dib_block_size(3, 2), 64u);
    EXPECT_EQ(dib_block_size(0, 5), 40u);
    // The largest size tried that still passes, 268402728 bytes. One more row gives 268435496,
    // which is refused.
    EXPECT_EQ(dib_block_size(8192, 8191), 40u + 8192ull * 8191 * 4);
    EXPECT_EQ(dib_block_size(8192, 8192), std::nullopt) << "above the cap";
    EXPECT_EQ(dib_block_size(65536, 65536), std::nullopt) << "wraps to 40 in 32 bits";
    // The pixel count still fits 64 bits here, but four times that count does not.
    EXPECT_EQ(dib_block_size(0xFFFFFFFFu, 0xFFFFFFFFu), std::nullopt);
}

TEST(ClipboardReaders, TextStopsAtItsNulOrAtTheEndOfTheBlock) {
    GuardedBytes guard;
    const wchar_t whole[] = {L'a', L'b', L'c'};
    EXPECT_EQ(block_text(guard.place(whole, sizeof whole), sizeof whole), "abc");
    const wchar_t cut[] = {L'a', L'b', 0, L'c'};
    // The NUL at index 2 ends the text even though the size covers another unit after it.
    EXPECT_EQ(block_text(guard.place(cut, sizeof cut), sizeof cut), "ab");
    // An odd size: the last byte is not half a unit to read.
    const uint8_t odd[] = {'x', 0, 'y', 0, 'z'};
    EXPECT_EQ(block_text(guard.place(odd, sizeof odd), sizeof odd), "xy");
    // The pointer is already on the no-access page, so the reader must look at the size before it
    // touches anything.
    EXPECT_EQ(block_text(guard.place("", 0), 0), "");
}

TEST(ClipboardReaders, HtmlFragmentWithinTheBlockOnly) {
    GuardedBytes guard;
    const std::string body = "<b>fragment</b>";
    // Measured with zeros as offsets: 13 + 26 + 24 = 63 bytes. The body then runs from 63 to 78 in
    // the blocks below.
    const long long head = static_cast<long long>(html_block(0, 0, "").size());   // fixed-width offsets
    const long long n = static_cast<long long>(body.size());
    struct Case {
        std::string block;
        std::optional<std::string> fragment;
    };
    // The last literal is split because a hex escape takes in every hex digit that follows, and
    // the letter a is one. Its two bytes come back as four, U+FFFD and the letter.
    const Case cases[] = {
        {html_block(head, head + n, body), body},                 // no NUL: the block's end bounds it
        {html_block(head + 3, head, body), std::nullopt},         // reversed
        {html_block(head, head, body), std::nullopt},             // empty
        {html_block(-5, head, body), std::nullopt},               // negative
        {html_block(head, head + n + 1, body), std::nullopt},     // past the end
        {html_block(head, 4294967296 + head, body), std::nullopt},   // would wrap in 32 bits
        {"Version:0.9\r\nStartFragment:1\r\n<b>", std::nullopt},  // no end
        {html_block(head, head + 2, "\xFF" "a"), "\xEF\xBF\xBD" "a"},   // not UTF-8: repaired
    };
    for (const Case& c : cases) {
        EXPECT_EQ(block_html_fragment(guard.place(c.block), c.block.size()), c.fragment) << c.block;
    }
    // A NUL ends the text: offsets past it are past the end.
    std::string nul = html_block(head, head + n, body);
    // The text now ends at 65 while the end offset still says 78, so the whole fragment is refused
    // and not shortened.
    nul[head + 2] = '\0';
    EXPECT_EQ(block_html_fragment(guard.place(nul), nul.size()), std::nullopt);
}

TEST(ClipboardReaders, DropListMustStartInsideAndEndWithinTheBlock) {
    GuardedBytes guard;
    const auto block = drop_files_block({"C:\\a", "C:\\b"});
    EXPECT_TRUE(drop_list_intact(guard.place(block.data(), block.size()), block.size()));
    // The final NUL cut off: the list runs to the block's end.
    EXPECT_FALSE(drop_list_intact(guard.place(block.data(), block.size() - 2), block.size() - 2));
    // One byte less than the header, so not even pFiles may be read.
    EXPECT_FALSE(drop_list_intact(guard.place(block.data(), 19), 19));
    auto bad = block;
    DROPFILES header;
    std::memcpy(&header, bad.data(), sizeof header);
    // Only the header changes and the list stays good, so the offset alone must cause the refusal.
    // 0 and 12 point into the header, the block size leaves no room for a list, and 0xFFFFFFF0
    // wraps in 32 bits once 16 is added.
    for (DWORD offset : {DWORD{0}, DWORD{12}, static_cast<DWORD>(bad.size()), DWORD{0xFFFFFFF0}}) {
        header.pFiles = offset;
        std::memcpy(bad.data(), &header, sizeof header);
        EXPECT_FALSE(drop_list_intact(guard.place(bad.data(), bad.size()), bad.size())) << offset;
    }
    // No files at all, and an 8-bit list.
    const auto empty = drop_files_block({});
    EXPECT_TRUE(drop_list_intact(guard.place(empty.data(), empty.size()), empty.size()));
    std::vector<uint8_t> ansi(20);
    // Zeroed, so fWide is FALSE and the list counts in single bytes.
    DROPFILES narrow{};
    narrow.pFiles = 20;
    std::memcpy(ansi.data(), &narrow, sizeof narrow);
    for (char ch : std::string("C:\\x\0C:\\y\0\0", 11)) ansi.push_back(static_cast<uint8_t>(ch));
    EXPECT_TRUE(drop_list_intact(guard.place(ansi.data(), ansi.size()), ansi.size()));
    // One byte is enough to cut the final NUL here, where the wide list above needed two.
    EXPECT_FALSE(drop_list_intact(guard.place(ansi.data(), ansi.size() - 1), ansi.size() - 1));
}
