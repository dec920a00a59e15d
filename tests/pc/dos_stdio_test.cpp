// Text-mode streams and the line readers.
#include "tests/pc/dos_fixture.h"

namespace pc::dos {
namespace {

using namespace dostest;

class DosStdio : public DosTest {
 protected:
  // Every line read_line gives, each followed by '|'.
  std::string lines_of(const char* name, const char* mode, size_t max) {
    std::FILE* f = fopen(name, mode);
    if (!f) return "(no file)";
    std::string r, line;
    while (read_line(f, line, max)) r += line + "|";
    std::fclose(f);
    return r;
  }
};

TEST_F(DosStdio, TextModeReadTable) {
  struct Case {
    std::string bytes;
    const char* lines;
  } cases[] = {
      {"A\r\nB\r\n", "A|B|"},
      {"A\nB\n", "A|B|"},
      {"A\r\nB", "A|B|"},                    // a last line without an end
      {"A\r\nB\x1A" "C\r\nD", "A|B|"},      // Ctrl-Z ends the file
      {"\x1A" "A", ""},
      {"A\rB\r\n", "A\rB|"},                  // a lone CR stays
      {"A\r\r\nB", "A\r|B|"},
      {"A\r", "A\r|"},
      {"\r\n\r\n", "||"},
      {"", ""},
  };
  for (const Case& c : cases) {
    put("T.TXT", c.bytes);
    EXPECT_EQ(lines_of("T.TXT", "r", 255), c.lines) << "bytes \"" << shown(c.bytes) << "\"";
  }
  put("T.TXT", "A\r\nB\x1A");
  EXPECT_EQ(lines_of("T.TXT", "rb", 255), "A\r|B\x1A|");
}

TEST_F(DosStdio, CrLfAcrossTheReadBuffer) {
  // The CR of a CR LF falls at the end of one raw block and its LF at the start of the next.
  for (size_t len : {4094u, 4095u, 4096u, 8191u}) {
    std::string bytes(len, 'x');
    bytes += "\r\nEND\r\n";
    put("BIG.TXT", bytes);
    std::FILE* f = fopen("BIG.TXT", "rt");
    ASSERT_NE(f, nullptr);
    std::string all;
    int c;
    while ((c = std::getc(f)) != EOF) all += char(c);
    std::fclose(f);
    EXPECT_EQ(all, std::string(len, 'x') + "\nEND\n") << "length " << len;
  }
}

TEST_F(DosStdio, TextModeWritesCrLf) {
  std::FILE* f = fopen("OUT.TXT", "w");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "%s\n%d\n", "W1AW", 73);
  std::fputs("no end", f);
  std::fclose(f);
  EXPECT_EQ(get("OUT.TXT"), "W1AW\r\n73\r\nno end");
  f = fopen("out.txt", "a");
  ASSERT_NE(f, nullptr);
  std::fputs("\nmore\n", f);
  std::fclose(f);
  EXPECT_EQ(get("OUT.TXT"), "W1AW\r\n73\r\nno end\r\nmore\r\n");
  // Text appended to a file with an end mark comes before the mark's place, so a reader sees it.
  put("CAP.TXT", "A\r\n\x1A");
  f = fopen("CAP.TXT", "a");
  ASSERT_NE(f, nullptr);
  std::fputs("B\n", f);
  std::fclose(f);
  EXPECT_EQ(get("CAP.TXT"), "A\r\nB\r\n");
  EXPECT_EQ(lines_of("CAP.TXT", "r", 255), "A|B|");
  put("CAP.BIN", "A\x1A");  // binary appending keeps every byte
  f = fopen("CAP.BIN", "ab");
  ASSERT_NE(f, nullptr);
  std::fputs("B", f);
  std::fclose(f);
  EXPECT_EQ(get("CAP.BIN"), "A\x1A" "B");
  f = fopen("BIN.DAT", "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("a\nb", f);
  std::fclose(f);
  EXPECT_EQ(get("BIN.DAT"), "a\nb");
  // Round trip through fscanf, as the configuration readers use it.
  f = fopen("OUT.TXT", "r");
  ASSERT_NE(f, nullptr);
  char word[81] = {};
  ASSERT_EQ(std::fscanf(f, "%80[^\n]%*c", word), 1);
  EXPECT_STREQ(word, "W1AW");
  std::fclose(f);
  EXPECT_EQ(fopen("NOPE\\X.TXT", "w"), nullptr);
  EXPECT_EQ(fopen("MISSING.TXT", "r"), nullptr);
}

TEST_F(DosStdio, StreamsLeftOpenAreFlushedAtTheEndOfTheRun) {
  // A program ended from outside (a signal, pc::exit) never closes its log; its text is kept.
  std::FILE* log = fopen("CAP.LOG", "a");
  std::FILE* bin = fopen("RAW.BIN", "wb");
  std::FILE* closed = fopen("DONE.TXT", "w");
  ASSERT_TRUE(log && bin && closed);
  std::fputs("line 1\nline 2\n", log);
  std::fputs("raw", bin);
  std::fputs("done\n", closed);
  std::fclose(closed);
  EXPECT_EQ(get("CAP.LOG"), "");  // still in the stream's buffer
  pc::dos::detail::end_run();
  EXPECT_EQ(get("CAP.LOG"), "line 1\r\nline 2\r\n");
  EXPECT_EQ(get("RAW.BIN"), "raw");
  EXPECT_EQ(get("DONE.TXT"), "done\r\n");
}

TEST_F(DosStdio, ReadLineCutsLongLines) {
  put("L.TXT", "abcdef\r\nabc\r\nabcdefg");
  EXPECT_EQ(lines_of("L.TXT", "r", 3), "abc|def|abc|abc|def|g|");
}

TEST_F(DosStdio, FgetlineForm) {
  // The examples: A, B, CR, LF, C gives AB, then C; a file ending in CR LF gives one more,
  // empty, line at its end.
  put("F.TXT", "AB\r\nC");
  std::FILE* f = fopen("F.TXT", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(get_line(f), "AB");
  EXPECT_FALSE(std::feof(f));
  EXPECT_EQ(get_line(f), "C");
  EXPECT_TRUE(std::feof(f));
  std::fclose(f);

  put("F.TXT", "AB\r\n");
  f = fopen("F.TXT", "r");
  EXPECT_EQ(get_line(f), "AB");
  EXPECT_FALSE(std::feof(f));
  EXPECT_EQ(get_line(f), "");
  EXPECT_TRUE(std::feof(f));
  std::fclose(f);

  // A carriage return ends the text in place; the rest of its line is dropped.
  put("F.TXT", "BLUE\rjunk\nNEXT");
  f = fopen("F.TXT", "r");
  EXPECT_EQ(get_line(f), "BLUE");
  EXPECT_EQ(get_line(f), "NEXT");
  std::fclose(f);

  put("F.TXT", std::string(300, 'y') + "\n");
  f = fopen("F.TXT", "r");
  EXPECT_EQ(get_line(f), std::string(255, 'y'));
  EXPECT_EQ(get_line(f), std::string(45, 'y'));
  std::fclose(f);
}

TEST_F(DosStdio, ScanLineForm) {
  // A longer line gives its first 80 characters, loses the 81st, and the rest is the next
  // line; an empty line is an empty line (never a reader stuck on it).
  std::string first(80, 'a');
  put("S.TXT", first + "X" + "rest\r\n\r\nlast");
  std::FILE* f = fopen("S.TXT", "r");
  ASSERT_NE(f, nullptr);
  std::string line = "unchanged";
  std::string got;
  while (scan_line(f, line)) got += line + "|";
  EXPECT_EQ(got, first + "|rest||last|");
  EXPECT_EQ(line, "last");  // the end leaves the buffer as it was
  EXPECT_TRUE(std::feof(f));
  std::fclose(f);
}

}  // namespace
}  // namespace pc::dos
