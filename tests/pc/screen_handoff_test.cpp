// The screen a live program hands to the child it spawns: its bytes (a table of good and bad
// snapshots), the child taking it from a descriptor, and the parent handing it over for real.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "pc/bios.h"
#include "pc/screen_handoff.h"
#include "tests/pc/dos_fixture.h"

namespace pc::detail {
namespace {

// Builds a full snapshot in which each cell differs from the others (cell 0 is 0x1E41, cell 1 is
// 0x1E48), so a shifted or swapped cell fails a comparison. The cursor sits at 24,79, the last
// position the decoder accepts. Bit 0x2000 of the cursor type means hidden, so cursor_visible has
// to agree with it.
ScreenState sample(uint8_t mode) {
  ScreenState s{};
  s.mode = mode;
  for (unsigned i = 0; i < 80 * 25; ++i) s.cells[i] = uint16_t((i * 7 + 0x1E41) & 0xFFFF);
  s.row0 = 24;
  s.col0 = 79;
  s.cursor_type = 0x2607;  // hidden
  s.cursor_visible = false;
  return s;
}

// Compares field by field, so padding bytes inside the struct cannot make equal screens differ.
bool same(const ScreenState& a, const ScreenState& b) {
  return a.mode == b.mode && a.row0 == b.row0 && a.col0 == b.col0 &&
         a.cursor_type == b.cursor_type && a.cursor_visible == b.cursor_visible &&
         std::memcmp(a.cells, b.cells, sizeof a.cells) == 0;
}

TEST(ScreenHandoff, LayoutIsLittleEndianAsTabled) {
  ScreenState s = sample(7);
  s.cells[0] = 0x7041;
  s.cells[80 * 25 - 1] = 0x0F5A;
  auto b = encode_screen_handoff(s);
  // A 10-byte header and 2000 cells of two bytes each: 10 + 80 * 25 * 2 = 4010.
  ASSERT_EQ(b.size(), 4010u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "PSCR");
  EXPECT_EQ(b[4], 7);
  EXPECT_EQ(b[5], 24);
  EXPECT_EQ(b[6], 79);
  EXPECT_EQ(b[7], 0);
  // The cursor type 0x2607 goes out low byte first, as 07 then 26.
  EXPECT_EQ(b[8], 0x07);
  EXPECT_EQ(b[9], 0x26);
  EXPECT_EQ(b[10], 0x41);
  EXPECT_EQ(b[11], 0x70);
  // The last cell is number 1999, so it starts at 10 + 1999 * 2 = 4008.
  EXPECT_EQ(b[4008], 0x5A);
  EXPECT_EQ(b[4009], 0x0F);
}

TEST(ScreenHandoff, DecodeTable) {
  struct Case {
    const char* what;
    uint8_t mode;
    // Each edit starts from a valid encoding and spoils one thing, so a refusal can be put down to
    // that change.
    std::function<void(std::string&)> edit;  // on the encoded bytes
    bool good;
  } cases[] = {
      {"mode 3", 3, [](std::string&) {}, true},
      {"mode 7", 7, [](std::string&) {}, true},
      {"mode 2", 2, [](std::string&) {}, true},
      {"visible cursor at home", 3, [](std::string& b) { b[5] = b[6] = 0, b[9] = 0x06; }, true},
      {"empty", 3, [](std::string& b) { b.clear(); }, false},
      {"short by one", 3, [](std::string& b) { b.pop_back(); }, false},
      {"header only", 3, [](std::string& b) { b.resize(10); }, false},
      {"long by one", 3, [](std::string& b) { b.push_back(0); }, false},
      {"wrong tag", 3, [](std::string& b) { b[0] = 'X'; }, false},
      {"mode 0", 3, [](std::string& b) { b[4] = 0; }, false},
      {"mode 1", 3, [](std::string& b) { b[4] = 1; }, false},
      {"mode 4", 3, [](std::string& b) { b[4] = 4; }, false},
      {"mode FFh", 3, [](std::string& b) { b[4] = char(0xFF); }, false},
      {"cursor row 25", 3, [](std::string& b) { b[5] = 25; }, false},
      {"cursor row FFh", 3, [](std::string& b) { b[5] = char(0xFF); }, false},
      {"cursor column 80", 3, [](std::string& b) { b[6] = 80; }, false},
      {"reserved byte set", 3, [](std::string& b) { b[7] = 1; }, false},
  };
  for (const Case& c : cases) {
    const ScreenState in = sample(c.mode);
    auto enc = encode_screen_handoff(in);
    std::string bytes(enc.begin(), enc.end());
    c.edit(bytes);
    ScreenState out{};
    const bool ok =
        decode_screen_handoff(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
    EXPECT_EQ(ok, c.good) << c.what;
    if (ok && c.good) {
      // The expected screen is rebuilt from the edited bytes, so a good row that moves the cursor
      // needs no separate check. For "visible cursor at home" the type becomes 0x0607, bit 0x2000
      // is clear and the cursor counts as visible.
      ScreenState want = in;
      want.row0 = uint8_t(bytes[5]);
      want.col0 = uint8_t(bytes[6]);
      // Each byte is made unsigned before widening; where char is signed, a value of 80h or more
      // would otherwise spread its sign into the high byte.
      want.cursor_type = uint16_t(uint8_t(bytes[8]) | uint8_t(bytes[9]) << 8);
      want.cursor_visible = !(want.cursor_type & 0x2000);
      EXPECT_TRUE(same(out, want)) << c.what;
    }
  }
  ScreenState out{};
  // A correct size does not excuse a null pointer.
  EXPECT_FALSE(decode_screen_handoff(nullptr, kScreenHandoffSize, out));
}

// F_GETFD only queries the descriptor and fails when the number is not open, so the check leaves
// it unchanged.
bool fd_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A memory file with `bytes`, sealed against change when `seal`.
int memory_file(const std::string& bytes, bool seal) {
  // Without MFD_ALLOW_SEALING the later F_ADD_SEALS call would be refused.
  const int fd = ::memfd_create("test-screen", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) return -1;
  // Sealing comes after the write, because F_SEAL_WRITE blocks further writes. The file offset is
  // still at the end of the data here, so a reader cannot simply read on from it.
  if (seal && ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) != 0) return -1;
  return fd;
}

std::string encoded(const ScreenState& s) {
  auto b = encode_screen_handoff(s);
  return std::string(b.begin(), b.end());
}

TEST(ScreenHandoff, ChildTakesOnlyASealedGoodScreen) {
  // Starts from a known blank screen in mode 3; the sample uses mode 7, so a screen taken by
  // mistake shows in the mode.
  pc::bios::set_mode(3);
  ScreenState s = sample(7);
  s.row0 = 10;
  s.col0 = 20;
  s.cursor_type = 0x0B0C;
  s.cursor_visible = true;

  // Not a descriptor number: nothing is touched.
  for (const char* text : {(const char*)nullptr, "", "abc", "3x", "-1", " 5", "99999999999"}) {
    EXPECT_FALSE(take_parent_screen(text)) << (text ? text : "(unset)");
  }
  EXPECT_EQ(pc::bios::get_mode(), 3);

  // Descriptors that are not a sealed memory file are someone else's: left open.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const int unsealed = memory_file(encoded(s), false);
  ASSERT_GE(unsealed, 0);
  // The unsealed file holds a perfectly good screen, so only the missing seals can be the reason
  // for refusing it.
  for (int fd : {pipe_fds[0], unsealed}) {
    EXPECT_FALSE(take_parent_screen(std::to_string(fd).c_str())) << fd;
    EXPECT_TRUE(fd_open(fd)) << fd;
  }
  EXPECT_EQ(pc::bios::get_mode(), 3);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  ::close(unsealed);

  // A sealed file with bad bytes: closed, the screen stays as it was.
  std::string bad = encoded(s);
  bad[4] = 4;
  const int bad_fd = memory_file(bad, true);
  ASSERT_GE(bad_fd, 0);
  EXPECT_FALSE(take_parent_screen(std::to_string(bad_fd).c_str()));
  // Once the file proves to be sealed the descriptor is consumed even though its contents are
  // refused, unlike the two above.
  EXPECT_FALSE(fd_open(bad_fd));
  EXPECT_EQ(pc::bios::get_mode(), 3);
  // Still a space in attribute 07h; the sample's first cell, 0x1E41, would show here if cells were
  // copied before the mode was checked.
  EXPECT_EQ(pc::vram::get(0), 0x0720);

  // The good one: mode, cells, cursor and shape taken, the descriptor closed.
  const int good = memory_file(encoded(s), true);
  ASSERT_GE(good, 0);
  EXPECT_TRUE(take_parent_screen(std::to_string(good).c_str()));
  EXPECT_FALSE(fd_open(good));
  ScreenState now{};
  screen_snapshot(now);
  EXPECT_TRUE(same(now, s)) << "mode " << int(now.mode) << " cursor " << int(now.row0) << ","
                            << int(now.col0) << " type " << std::hex << now.cursor_type
                            << " cell 0 " << now.cells[0];
}

}  // namespace
}  // namespace pc::detail

namespace pc::dos {
namespace {

using namespace dostest;

// The directory iterator holds a descriptor of its own, which is counted too, so the result is
// meaningful only against another call's.
size_t open_descriptors() {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(DosTest, SpawnedChildInheritsTheScreenSealed) {
  // A number set in the DOS environment never reaches the child: ours replaces it.
  start({{"PC_PARENT_SCREEN", "0"}});
  pc::bios::set_mode(7);
  // Row 3, column 10 is cell 250: character 50h in attribute 70h.
  pc::vram::put(3 * 80 + 10, 0x7050);
  pc::bios::set_cursor(10, 20);
  pc::detail::ScreenState want{};
  pc::detail::screen_snapshot(want);
  // Counted just before the spawn, so that the final comparison covers only what handing over the
  // screen leaves open.
  const size_t before = open_descriptors();

  // The child's tools reach the screen through the inherited number, so it must stay open across
  // exec. WRITABLE appears only if the append succeeds, and the closing exit 0 keeps the expected
  // failure out of the exit status.
  const std::string script =
      "env | grep -c '^PC_PARENT_SCREEN=' >COUNT;"
      "cat /proc/self/fd/$PC_PARENT_SCREEN >SCREEN;"
      "printf x >>/proc/self/fd/$PC_PARENT_SCREEN 2>/dev/null && echo yes >WRITABLE;"
      "exit 0";
  EXPECT_EQ(spawn_wait("/bin/sh", {"sh", "-c", script}), 0);
  // A count of 1 shows that the preset variable was replaced, not joined by a second one.
  EXPECT_EQ(get("COUNT"), "1\n");
  EXPECT_FALSE(fs::exists(root_ / "WRITABLE")) << "the child could write the parent's screen";
  const std::string bytes = get("SCREEN");
  pc::detail::ScreenState got{};
  ASSERT_TRUE(pc::detail::decode_screen_handoff(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                bytes.size(), got))
      << bytes.size() << " bytes: " << shown(bytes.substr(0, 16));
  EXPECT_EQ(got.mode, 7);
  EXPECT_EQ(got.cells[3 * 80 + 10], 0x7050);
  EXPECT_EQ(got.row0, 10);
  EXPECT_EQ(got.col0, 20);
  EXPECT_EQ(std::memcmp(got.cells, want.cells, sizeof got.cells), 0);
  EXPECT_EQ(open_descriptors(), before) << "the parent kept the descriptor";
}

}  // namespace
}  // namespace pc::dos
