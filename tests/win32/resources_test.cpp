// Vostrelin.exe's resources read back through the Win32 API: the icon group and its images, the
// version block.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "assets/assets.hpp"

namespace {

// Icons are looked up under the neutral language and the version block under Japanese; the tests
// require each to exist in exactly that one language.
constexpr WORD kNeutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
constexpr WORD kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);  // 1041

// Reads two bytes as a little-endian value: bytes 0x34, 0x12 give 0x1234. The caller must make
// sure both bytes are in range.
std::uint16_t u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
// The low half comes first: bytes 78 56 34 12 give 0x12345678.
std::uint32_t u32(const std::uint8_t* p) {
    return u16(p) | static_cast<std::uint32_t>(u16(p + 2)) << 16;
}

class ProgramResources : public ::testing::Test {
  protected:
    // Loads the program once for the whole suite. Loading it as a data file and resource image
    // reads its resources without running any of its code.
    static void SetUpTestSuite() {
        path_ = VOSTRELIN_PROGRAM;
        std::replace(path_.begin(), path_.end(), '/', '\\');
        module_ = LoadLibraryExA(path_.c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    }
    static void TearDownTestSuite() {
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
    }
    // Checked before every test, so a missing or unreadable program fails each test with its path
    // instead of passing a null module to the lookups.
    void SetUp() override { ASSERT_NE(module_, nullptr) << "cannot open " << path_ << " as data"; }

    // The bytes of one resource in one language; empty when there is none.
    static std::span<const std::uint8_t> resource(LPCWSTR type, WORD id, WORD language) {
        // Lookups for other languages fall through to an empty span, so the callers' size checks
        // fail rather than read from a null pointer.
        HRSRC found = FindResourceExW(module_, type, MAKEINTRESOURCEW(id), language);
        if (!found) return {};
        // The span points into the mapped module and is only valid until TearDownTestSuite frees
        // it.
        const void* data = LockResource(LoadResource(module_, found));
        return {static_cast<const std::uint8_t*>(data), SizeofResource(module_, found)};
    }

    // Gathers every language the resource exists in, in the order they are enumerated; if there
    // are none, the vector stays empty. Comparing it to a one-element vector makes an extra
    // translation fail the test.
    static std::vector<WORD> languages(LPCWSTR type, WORD id) {
        std::vector<WORD> found;
        EnumResourceLanguagesW(module_, type, MAKEINTRESOURCEW(id), add_language,
                               reinterpret_cast<LONG_PTR>(&found));
        return found;
    }
    // The list argument is the vector's address, passed through as a LONG_PTR. Returning TRUE
    // keeps the enumeration going.
    static BOOL CALLBACK add_language(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR list) {
        reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
        return TRUE;
    }

    static inline std::string path_;
    static inline HMODULE module_ = nullptr;
};

// ---- the icon ---------------------------------------------------------------------------

struct IconImage {
    // colours is the palette count, bits is bits per pixel, and id is the image's RT_ICON number.
    int width, height, colours, bits;
    WORD id;
};

// assets/vostrelin.ico's images in order, each under its own resource number.
constexpr IconImage kIconImages[] = {
    {32, 32, 2, 1, 30001},
    {32, 32, 16, 4, 30002},
    {16, 16, 16, 4, 30003},
};

TEST_F(ProgramResources, IconGroupOneIsLanguageNeutralAndListsTheThreeImagesByNumber) {
    EXPECT_EQ(languages(RT_GROUP_ICON, 1), std::vector<WORD>{kNeutral});
    std::span<const std::uint8_t> group = resource(RT_GROUP_ICON, 1, kNeutral);
    // A 6-byte header, then one 14-byte entry per image: 6 + 14 × 3 = 48 bytes.
    ASSERT_EQ(group.size(), 6u + 14u * std::size(kIconImages));
    EXPECT_EQ(u16(&group[0]), 0);  // reserved
    EXPECT_EQ(u16(&group[2]), 1);  // icons, not cursors
    ASSERT_EQ(u16(&group[4]), std::size(kIconImages));
    for (std::size_t i = 0; i < std::size(kIconImages); ++i) {
        const IconImage& want = kIconImages[i];
        // Entry i starts at 6 + 14i, so image 30003 starts at 34. Byte 3 is reserved; the byte
        // count is at 8 and the image's number at 12.
        const std::uint8_t* entry = &group[6 + 14 * i];
        SCOPED_TRACE("image " + std::to_string(want.id));
        EXPECT_EQ(entry[0], want.width);
        EXPECT_EQ(entry[1], want.height);
        EXPECT_EQ(entry[2], want.colours);
        EXPECT_EQ(u16(entry + 4), 1);  // planes
        EXPECT_EQ(u16(entry + 6), want.bits);
        // The byte count in the group must equal the real size of the RT_ICON resource it names.
        EXPECT_EQ(u32(entry + 8), resource(RT_ICON, want.id, kNeutral).size());
        EXPECT_EQ(u16(entry + 12), want.id);
    }
}

TEST_F(ProgramResources, EachIconImageIsTheIconFilesImageWithItsSizeAndColours) {
    std::span<const std::uint8_t> file = assets::icon_file();
    // In the .ico file each directory entry is 16 bytes, because its last four bytes hold a file
    // offset where the group has a 2-byte number: 6 + 16 × 3 = 54.
    ASSERT_GE(file.size(), 6u + 16u * std::size(kIconImages));
    for (std::size_t i = 0; i < std::size(kIconImages); ++i) {
        const IconImage& want = kIconImages[i];
        SCOPED_TRACE("image " + std::to_string(want.id));
        EXPECT_EQ(languages(RT_ICON, want.id), std::vector<WORD>{kNeutral});
        std::span<const std::uint8_t> image = resource(RT_ICON, want.id, kNeutral);
        ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER));

        const std::uint8_t* entry = &file[6 + 16 * i];
        std::uint32_t size = u32(entry + 8), offset = u32(entry + 12);
        // Keeps the compared range inside the file before iterators are formed from it.
        ASSERT_LE(offset + size, file.size());
        // The four-iterator form of std::equal also fails when the lengths differ.
        EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin() + offset,
                               file.begin() + offset + size))
            << "the resource differs from the icon file's image";

        BITMAPINFOHEADER header;
        std::memcpy(&header, image.data(), sizeof header);
        EXPECT_EQ(header.biWidth, want.width);
        // For a 32-pixel icon the header says 64.
        EXPECT_EQ(header.biHeight, 2 * want.height);  // colour rows, then the mask's
        EXPECT_EQ(header.biBitCount, want.bits);
        // 1 << 1 = 2 and 1 << 4 = 16 give the palette counts in the table.
        EXPECT_EQ(1 << header.biBitCount, want.colours);
    }
}

// ---- the version block ------------------------------------------------------------------

// One node of a version resource: key, value bytes, and the nodes it holds, in file order.
struct Node {
    std::wstring key;
    WORD type = 0;
    std::span<const std::uint8_t> value;
    std::vector<Node> children;

    // Reads the value as UTF-16 and cuts it at the first NUL. An odd trailing byte is dropped by
    // the halving.
    std::wstring text() const {
        std::wstring s(reinterpret_cast<const wchar_t*>(value.data()), value.size() / 2);
        return s.substr(0, s.find(L'\0'));
    }
};

// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
std::size_t align4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

// A node is laid out as its length, value length, type, a NUL-ended UTF-16 key, padding, the
// value, padding, then its children. Every length is clamped to the bytes given, so a bad length
// cannot read past them. The caller must supply at least 6 bytes.
Node parse(std::span<const std::uint8_t> bytes) {
    Node node;
    std::size_t length = std::min<std::size_t>(u16(&bytes[0]), bytes.size());
    std::size_t value_length = u16(&bytes[2]);
    node.type = u16(&bytes[4]);
    std::size_t at = 6;
    // Stops at the key's NUL or where fewer than two bytes of the node remain.
    while (at + 1 < length && u16(&bytes[at]) != 0) {
        node.key += static_cast<wchar_t>(u16(&bytes[at]));
        at += 2;
    }
    // Skips the NUL and pads. For "VS_VERSION_INFO" (15 characters): 6 + 30 = 36, plus 2 is 38,
    // aligned to 40.
    at = align4(at + 2);
    // Text values count characters, binary values count bytes.
    std::size_t value_bytes = node.type == 1 ? value_length * 2 : value_length;
    // If the value would overrun the node, it is cut at the node's end.
    node.value =
        bytes.subspan(std::min(at, length), std::min(value_bytes, length - std::min(at, length)));
    at = align4(at + value_bytes);
    // A child is read only while its 6-byte header fits. A zero length stops the loop, because an
    // aligned position would never advance.
    while (at + 6 <= length) {
        std::size_t child = u16(&bytes[at]);
        if (child == 0) break;
        node.children.push_back(parse(bytes.subspan(at, std::min(child, length - at))));
        at = align4(at + child);
    }
    return node;
}

TEST_F(ProgramResources, VersionBlockOneIsJapaneseWithVersionOneForAWindowsApplication) {
    EXPECT_EQ(languages(RT_VERSION, 1), std::vector<WORD>{kJapanese});
    std::span<const std::uint8_t> block = resource(RT_VERSION, 1, kJapanese);
    // More than 6 bytes are needed for parse to read the root's header.
    ASSERT_GT(block.size(), 6u);
    Node root = parse(block);
    EXPECT_EQ(root.key, L"VS_VERSION_INFO");
    // The root's value is the fixed block of 52 bytes.
    ASSERT_EQ(root.value.size(), sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, root.value.data(), sizeof fixed);
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    // The high word is the major version and the low word the minor: 0x00010000 is 1.0.
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010000u);  // 1.0
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00000000u);  // .0.0
    EXPECT_EQ(fixed.dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0x00000000u);
    EXPECT_EQ(fixed.dwFileFlagsMask, 0u);
    EXPECT_EQ(fixed.dwFileFlags, 0u);
    EXPECT_EQ(fixed.dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed.dwFileSubtype, 0u);
}

TEST_F(ProgramResources, VersionStringsComeInOneJapaneseTableInTheirOrderWithTheTranslation) {
    Node root = parse(resource(RT_VERSION, 1, kJapanese));
    ASSERT_EQ(root.children.size(), 2u);
    const Node& strings = root.children[0];
    const Node& translations = root.children[1];
    EXPECT_EQ(strings.key, L"StringFileInfo");
    ASSERT_EQ(strings.children.size(), 1u);
    // The key is the language 0411 followed by the code page 04B0 in hex. 0x04B0 is 1200, the code
    // page in the Translation pair checked below.
    EXPECT_EQ(strings.children[0].key, L"041104B0");

    std::vector<std::pair<std::wstring, std::wstring>> found;
    for (const Node& value : strings.children[0].children)
        found.emplace_back(value.key, value.text());
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"CompanyName", L"Vostrelin project"},
        {L"LegalCopyright", L"Copyright (C) 2026 Vostrelin project"},
        {L"ProductName", L"Vostrelin"},
        {L"FileVersion", L"1.00"},
        {L"ProductVersion", L"1.00"},
        {L"InternalName", L"Vostrelin"},
        {L"OriginalFilename", L"Vostrelin.exe"},
    };
    EXPECT_EQ(found, expected);

    EXPECT_EQ(translations.key, L"VarFileInfo");
    ASSERT_EQ(translations.children.size(), 1u);
    EXPECT_EQ(translations.children[0].key, L"Translation");
    // The value is one language and code page pair of two 16-bit words.
    ASSERT_EQ(translations.children[0].value.size(), 4u);
    EXPECT_EQ(u16(&translations.children[0].value[0]), 0x0411);
    EXPECT_EQ(u16(&translations.children[0].value[2]), 1200);
}

// What Explorer and the file's properties show goes through the system's own reader.
TEST_F(ProgramResources, SystemVersionReaderFindsTheProductNameUnderTheTranslation) {
    // Each byte becomes one wide character, which leaves an ASCII path unchanged.
    std::wstring path(path_.begin(), path_.end());
    DWORD handle = 0;
    // A size of 0 means the system found no version information.
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<std::uint8_t> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(
        VerQueryValueW(data.data(), L"\\StringFileInfo\\041104B0\\ProductName", &value, &length));
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value)), L"Vostrelin");
    // The table has no FileDescription, so the system's lookup for it must fail.
    EXPECT_FALSE(VerQueryValueW(data.data(), L"\\StringFileInfo\\041104B0\\FileDescription", &value,
                                &length));
}

}  // namespace
