// The install areas: shipped bytes, the layouts' encoders and decoders, the shipped key list
// against the command table, and the key list walk on lists that break the rules.
#include "quill/install.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quill {
namespace {

// Pins the shipped install areas to literal bytes, then takes them through their decoders and
// encoders and expects the same bytes back. Short areas are compared as text from Hex, so that a
// mismatch can be read. The keyboard area begins with a size word, and its key list follows at
// offset 2, which is why tests skip two bytes before walking it. A list is a run of entries, each
// a length, that many key bytes and a command number, closed by a length of 0.
std::string Hex(std::span<const uint8_t> b) {
  std::string s;
  char buf[4];
  for (uint8_t c : b) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    s += buf;
  }
  return s;
}

// Takes ints so that keys and command numbers can be listed without casts. Each is narrowed to a
// byte, so the values must lie within 0 to 255.
std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
  return std::vector<uint8_t>(v.begin(), v.end());
}

TEST(QuillInstallAreas, ShippedBytesAndIdentifiers) {
  // The identifier is written in two pieces, so it does not stand in this source as one literal.
  // The image test searches executables for it and expects to find the area alone.
  EXPECT_EQ(AreaIdentifier(Area::kMain), std::string("QUILL") + "MAIN");
  EXPECT_EQ(AreaIdentifier(Area::kScreen), std::string("QUILL") + "SCRN");
  EXPECT_EQ(AreaIdentifier(Area::kKeyboard), std::string("QUILL") + "KBD_");

  auto main = ShippedAreaBytes(Area::kMain);
  // The undo count comes first, low byte first: 14 00 is 20. Next is the extension's length, 0, so
  // the three bytes behind it are not text. The last two are the insert and autoindent modes.
  EXPECT_EQ(Hex(main), "14 00 00 43 00 00 01 01 ");
  auto screen = ShippedAreaBytes(Area::kScreen);
  // Sixteen mono attributes, sixteen colour attributes, then the snow flag at offset 32.
  EXPECT_EQ(Hex(screen),
            "07 0F 70 07 70 07 0F 70 0F 0F 0F 01 0F 0F 0F 0F "
            "1F 1B 70 71 70 07 0F 70 0F 0F 0F 0F 0F 0F 0F 0F 00 ");
  auto keyboard = ShippedAreaBytes(Area::kKeyboard);
  ASSERT_EQ(keyboard.size(), kKeyboardSize);
  // The size word, low byte first: 0x0300 is 768.
  EXPECT_EQ(keyboard[0], 0x00);
  EXPECT_EQ(keyboard[1], 0x03);

  // The image in memory holds the same bytes as shipped.
  for (Area a : {Area::kMain, Area::kScreen, Area::kKeyboard}) {
    std::vector<uint8_t> image = ImageAreaBytes(a);
    auto shipped = ShippedAreaBytes(a);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), shipped.begin(), shipped.end()))
        << Hex(image);
  }
}

TEST(QuillInstallAreas, ShippedKeyListIsTheCommandTable) {
  auto keyboard = ShippedAreaBytes(Area::kKeyboard);
  KeyListWalk walk = DecodeKeyList(keyboard.subspan(2));
  ASSERT_TRUE(walk.valid);
  EXPECT_EQ(walk.entries.size(), 117u);
  // The 466 bytes cover the entries without the final 0. The loop below therefore checks that
  // terminator as well as the unused rest of the list.
  EXPECT_EQ(walk.bytes, 466u);
  for (size_t i = walk.bytes; i < kKeyListSize; ++i) ASSERT_EQ(keyboard[2 + i], 0) << i;
  EXPECT_EQ(walk.entries.size(), ShippedBindings().size());

  // Command order, and no entry begins another.
  std::set<int> commands;
  for (size_t i = 0; i < walk.entries.size(); ++i) {
    const KeyListEntry& e = walk.entries[i];
    EXPECT_EQ(e, ShippedBindings()[i]) << i;
    if (i > 0) {
      // Equal numbers are allowed, because a command may have several bindings.
      EXPECT_LE(walk.entries[i - 1].CommandNumber, e.CommandNumber) << i;
    }
    commands.insert(e.CommandNumber);
    // Every ordered pair is tried, so a prefix is found in either direction, and so is a sequence
    // bound twice. If one entry began another, the same keys would be a complete command and the
    // start of a longer one.
    for (size_t j = 0; j < walk.entries.size(); ++j) {
      if (i == j) continue;
      std::string_view a = e.keys(), b = walk.entries[j].keys();
      EXPECT_FALSE(b.substr(0, a.size()) == a) << "entry " << i << " begins entry " << j;
    }
  }
  std::set<int> named;
  for (const CommandInfo& c : Commands()) named.insert(c.Number);
  EXPECT_EQ(Commands().size(), size_t(kCommandCount));
  // Equal sets mean that each named command has at least one binding and no binding leads to an
  // unnamed command.
  EXPECT_EQ(commands, named);

  // Primary and secondary bindings of a sample of the table.
  auto bindings = [&](int command) {
    // Keys are collected in list order, so the order within a row below matters too.
    std::vector<std::string> keys;
    for (const KeyListEntry& e : walk.entries)
      if (e.CommandNumber == command) keys.emplace_back(e.keys());
    return keys;
  };
  // Extended keys start with a 0 byte, so their strings need an explicit length. "\x0B" "5" is
  // split because the 5 is a hex digit and would otherwise be read as part of the escape.
  struct Case {
    int command;
    std::vector<std::string> keys;
  } cases[] = {
      {0, {std::string("\0\x4B", 2), "\x13"}},
      {6, {"\x17"}},
      {10, {std::string("\0\x84", 2), "\x11\x12"}},
      {29, {"\x08", "\x7F"}},
      {46, {"\x0F\x01", std::string("\0\x11\0\x11", 4)}},
      {67, {"\x0B" "5"}},
      {77, {"\x11" "5"}},
      {108, {std::string("\0\x44", 2), std::string("\0\x22", 2)}},
      {153, {"\x0F\x10", std::string("\0\x11\0\x19", 4)}},
      {192, {"\x15"}},
  };
  for (const Case& c : cases) EXPECT_EQ(bindings(c.command), c.keys) << "command " << c.command;
  EXPECT_STREQ(CommandName(67), "Set marker 5");
  EXPECT_STREQ(CommandName(192), "Abort command (1 char)");
  // Command numbers have gaps, and a number without a command gives a null name.
  EXPECT_EQ(CommandName(33), nullptr);
}

TEST(QuillInstallAreas, LayoutsRoundTrip) {
  auto main = ShippedAreaBytes(Area::kMain);
  // The decoder wants a span of fixed extent. Building one from pointer and size requires the size
  // to be exactly kMainSize.
  MainDefaults m = DecodeMainDefaults(std::span<const uint8_t, kMainSize>(main.data(), kMainSize));
  EXPECT_EQ(m.UndoLines, 20);
  EXPECT_EQ(DefaultExtensionText(m), "");
  EXPECT_EQ(m.InsertMode, 1);
  EXPECT_EQ(m.AutoIndentMode, 1);
  auto again = EncodeMainDefaults(m);
  EXPECT_TRUE(std::equal(again.begin(), again.end(), main.begin()));

  // Stored in two's complement, low byte first, -2 becomes FE FF. "TEXT" is cut to the field's
  // three letters, with 3 as its length.
  m.UndoLines = -2;
  SetDefaultExtension(m, "TEXT");
  auto patched = EncodeMainDefaults(m);
  EXPECT_EQ(Hex(patched), "FE FF 03 54 45 58 01 01 ");
  EXPECT_EQ(DefaultExtensionText(DecodeMainDefaults(patched)), "TEX");
  m.DefaultExtension[0] = 200;  // a length past the field reads only the field
  EXPECT_EQ(DefaultExtensionText(m), "TEX");

  auto screen = ShippedAreaBytes(Area::kScreen);
  ScreenDefaults s =
      DecodeScreenDefaults(std::span<const uint8_t, kScreenSize>(screen.data(), kScreenSize));
  EXPECT_EQ(s.ColourAttributes[3], 0x71);
  EXPECT_EQ(s.MonoAttributes[11], 0x01);
  auto s2 = EncodeScreenDefaults(s);
  EXPECT_TRUE(std::equal(s2.begin(), s2.end(), screen.begin()));

  auto keyboard = ShippedAreaBytes(Area::kKeyboard);
  KeyboardDefaults k = DecodeKeyboardDefaults(
      std::span<const uint8_t, kKeyboardSize>(keyboard.data(), kKeyboardSize));
  EXPECT_EQ(k.AreaSize, 768);
  auto k2 = EncodeKeyboardDefaults(k);
  EXPECT_TRUE(std::equal(k2.begin(), k2.end(), keyboard.begin()));
}

TEST(QuillInstallAreas, KeyListWalkStopsAtBrokenEntries) {
  // In the second list, 1, 15h, 192 is one entry and 2, 0Bh, 02h, 52 the next, and the 0 ends it.
  // Entries read before a broken one are kept, hence the count of 1. Five key bytes are refused
  // although all of them are present, and a list that simply runs out is invalid even when its
  // entries are whole.
  struct Case {
    const char* what;
    std::vector<uint8_t> list;
    size_t entries;
    bool valid;
  } cases[] = {
      {"empty list", Bytes({0, 0, 0}), 0, true},
      {"two entries", Bytes({1, 0x15, 192, 2, 0x0B, 0x02, 52, 0}), 2, true},
      {"five key bytes", Bytes({1, 0x15, 192, 5, 1, 2, 3, 4, 5, 9, 0}), 1, false},
      {"entry past the end", Bytes({1, 0x15, 192, 3, 1, 2}), 1, false},
      {"no final 0", Bytes({1, 0x15, 192}), 1, false},
  };
  for (const Case& c : cases) {
    KeyListWalk w = DecodeKeyList(c.list);
    EXPECT_EQ(w.entries.size(), c.entries) << c.what;
    EXPECT_EQ(w.valid, c.valid) << c.what;
  }
}

TEST(QuillInstallAreas, EncodeKeyListFitsOrWritesNothing) {
  std::vector<KeyListEntry> entries(ShippedBindings().begin(), ShippedBindings().end());
  // The filler is neither a list end nor padding, so the comparison below also shows that the
  // encoder clears everything behind the last entry.
  std::vector<uint8_t> out(kKeyListSize, 0xEE);
  ASSERT_TRUE(EncodeKeyList(entries, out));
  auto keyboard = ShippedAreaBytes(Area::kKeyboard);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), keyboard.begin() + 2));

  std::vector<uint8_t> small(466, 0xEE);  // the final 0 does not fit
  EXPECT_FALSE(EncodeKeyList(entries, small));
  // The first byte is untouched, so the encoder must find out that the list does not fit before it
  // writes anything.
  EXPECT_EQ(small[0], 0xEE);
}

}  // namespace
}  // namespace quill
