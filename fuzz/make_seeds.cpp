// Writes the fuzz targets' seed corpora (fuzz/corpus/<target>/) with the readers' own writers,
// in the layouts the tests use: run it from the top of the tree after a change to a file format.
//   build/fuzz/fuzz_make_seeds fuzz/corpus
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "cbt/cbt.h"
#include "ditdah/cwconfig.h"
#include "formkit/DbfTable.h"
#include "formkit/IndexFiles.h"
#include "formkit/ToolCore.h"
#include "fuzz/ditdah_start.h"
#include "fuzz/rig.h"
#include "isam/isam.h"
#include "pc/dos.h"
#include "quill/install.h"

namespace fs = std::filesystem;

namespace {

// Set once by main before the seed functions run; put builds the target folders under it.
fs::path g_out;

// A file that is missing or cannot be opened gives an empty string and no error, so its part of
// the seed is then empty.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folder is made on demand and a seed of the same name is overwritten. Binary mode keeps line
// ends and zero bytes as they are.
void put(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(g_out / target);
  std::ofstream(g_out / target / name, std::ios::binary) << bytes;
}

std::string join(const std::vector<std::string>& parts) {
  std::string s;
  // The separator goes between parts, not before the first or after the last, so fuzzrig::split
  // with the same count gets the same parts back.
  for (size_t i = 0; i < parts.size(); ++i) s += (i ? std::string(fuzzrig::kSeparator) : "") + parts[i];
  return s;
}

// Runs `body` on a fresh PC and hands back the named files it left on C:.
std::vector<std::string> made(std::function<void()> body, const std::vector<std::string>& names) {
  pc::sim::Session s;
  fuzzrig::body() = std::move(body);
  // The lambda captures nothing and reaches the work through the shared slot fuzzrig::body(), as
  // fuzzrig::run does. The files are read afterwards, while s and its drive still exist.
  s.run([](int, char**) { fuzzrig::body()(); return 0; }, {"SEEDS"});
  std::vector<std::string> out;
  for (const std::string& n : names) out.push_back(slurp(s.drive('C') / n));
  return out;
}

void isam_seeds() {
  auto files = made(
      [] {
        isam::isamreset();
        cbt::cbreset();
        // Comes before icreate_db, which would otherwise set up a pool itself with isaminit(5,
        // 512).
        isam::isaminit(8, 2048);
        const char* specs[] = {"CALL", "COUNT,I", "DATA,B:4", "NOTE", nullptr};
        isam::isam_db* db = isam::icreate_db("LOG", 0, specs);
        const char* by_call[] = {"CALL", nullptr};
        const char* by_note[] = {"NOTE", "CALL", nullptr};
        isam::imkindex(db, "CALLSIGN", by_call);
        isam::imkindex(db, "NOTE", by_note);
        // W1AW stands first and last, which gives the CALLSIGN index two equal keys. The NOTE
        // field is empty for i = 0, 2 and 4.
        const char* calls[] = {"W1AW", "K1ABC", "N0CALL", "DL1XYZ", "W1AW"};
        for (int i = 0; i < 5; ++i) {
          int32_t count = i * 7;
          const char data[4] = {char(i), 0, 1, 2};
          const char* rec[] = {calls[i], reinterpret_cast<const char*>(&count), data, i % 2 ? "qsl" : "", nullptr};
          isam::iaddrec(db, nullptr, rec);
        }
        isam::iclose_db(db);
        isam::isamexit();
      },
      {"LOG.DB", "LOG.IDX"});
  put("isam_db", "log5", join({files[0], files[1], "W1AW"}));
  // The same index file serves again as a plain B-tree seed, without its data file.
  put("cbt_index", "log5-idx", join({files[1], "W1AW"}));
}

void cbt_seeds() {
  auto files = made(
      [] {
        cbt::cbreset();
        cbt::cbinit(6, 512);
        // Blocks of 64 bytes are small against 40 entries.
        cbt::btree_handle* t = cbt::cbcreate("T.IDX", nullptr, 64);
        for (int i = 0; i < 40; ++i) {
          // Numbers repeat after 17, so KEY0 to KEY5 are inserted three times and KEY6 to KEY16
          // twice. KEY5, the key put in the seed, carries the items 5, 22 and 39.
          const std::string k = "KEY" + std::to_string(i % 17);
          cbt::cbinsert(t, k.data(), int16_t(k.size()), i, 1);
        }
        cbt::cbclose(t);
        cbt::cbexit();
      },
      {"T.IDX"});
  put("cbt_index", "small-blocks", join({files[0], "KEY5"}));
}

#pragma pack(push, 1)
// Laid over the record buffer handed to USE, so order and packing must match T.DBF's record: the
// deletion byte, then the single field KEY of 6 characters.
struct KeyRec {
  uint8_t deleted;
  formkit::PString<6> key;
};
#pragma pack(pop)
// Global because the key function given to Index_On takes no argument and can see the current
// record only here.
KeyRec g_rec;
std::string key_of_rec() { return g_rec.key.str(); }

formkit::FieldInfo field(const char* name, char type, uint8_t len, uint8_t dec = 0) {
  formkit::FieldInfo f;
  f.name.assign(name);
  f.type = type;
  f.length = len;
  f.decimals = dec;
  return f;
}

void formkit_seeds() {
  auto table = made(
      [] {
        using namespace formkit;
        StartToolkitUnits();
        FieldInfo f[] = {field("CALL", 'C', 12), field("DATE", 'D', 8), field("OK", 'L', 1),
                         field("COUNT", 'N', 6), field("FREQ", 'N', 9, 3)};
        WorkArea w;
        CreateDbf(w, "OUT.DBF", 5, f);
        // Sized from the field list while w is still open.
        std::vector<uint8_t> var(RecordVarSizeOf(w.fields));
        CloseDbf(w);
        USE("OUT", var.data(), uint16_t(var.size()));
        for (int i = 0; i < 3; ++i) Append();
        // Deletes the middle record, so the seed has a deleted record between two live ones.
        GO(2);
        DeleteRec();
        CloseDatabases();
      },
      {"OUT.DBF"});
  put("formkit_dbf", "three-records", table[0]);
  auto index = made(
      [] {
        using namespace formkit;
        StartToolkitUnits();
        FieldInfo f[] = {field("KEY", 'C', 6)};
        WorkArea w;
        CreateDbf(w, "T.DBF", 1, f);
        USE("T", &g_rec, sizeof g_rec);
        // Out of order and with C twice, each padded to the field's width of 6.
        for (const char* k : {"M     ", "C     ", "T     ", "A     ", "E     ", "C     ", "Z     ", "B     "}) {
          g_rec.key.assign(k);
          Append();
        }
        // Built after the appends, from records already in the table.
        Index_On(key_of_rec, "T");
        CloseIndexes();
        CloseDatabases();
      },
      {"T.IND"});
  put("formkit_ind", "eight-keys", join({index[0], "E"}));
}

void ditdah_seeds() {
  auto cfg = made(
      [] {
        fuzzrig::start_ditdah();
        if (std::FILE* f = pc::dos::fopen("DITDAH.CFG", "w")) {
          // Written straight after start-up, so the file holds the settings the program starts
          // with.
          ditdah::write_config(f);
          std::fclose(f);
        }
        fuzzrig::stop_ditdah();
      },
      {"DITDAH.CFG"});
  put("ditdah_cfg", "defaults", join({cfg[0], "-5", "CQ CQ DE W1AW\r\nQRZ?\r\n"}));
  put("ditdah_cfg", "lines",
      join({";comment\nCPU=FAST\nWPM=25\nFARNSWORTH=12\nWEIGHT=3.3\nXMTCOMP=-12\nPTTDELON=0.50\n"
            "BUFFERFILE=T.BFR\nFREQ=1200\nSTATUS_FG=YELLOW\nEDITOR=C:\\QUILL.EXE\n",
            "2", "TEST\n5NN TU\n"}));
}

void quill_seeds() {
  std::string areas;
  // The order must stay main, screen, keyboard: load_areas in the install target cuts its input by
  // fixed sizes in that order, with no separators.
  for (quill::Area a : {quill::Area::kMain, quill::Area::kScreen, quill::Area::kKeyboard}) {
    auto b = quill::ShippedAreaBytes(a);
    areas.append(b.begin(), b.end());
  }
  put("quill_install", "shipped", areas);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds <corpus folder>\n");
    return 2;
  }
  g_out = argv[1];
  isam_seeds();
  cbt_seeds();
  formkit_seeds();
  ditdah_seeds();
  quill_seeds();
  return 0;
}
