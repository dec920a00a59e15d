// The station's configuration files: each is exactly what its program's own save writes from
// the defaults with the station's program names (so every key is there to edit), and each
// program reads those names back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ditdah/cwconfig.h"
#include "pc/dos.h"
#include "terminal/colors.h"
#include "tests/ditdah/terminal_rig.h"
#include "tests/paklink/rig.h"

namespace {

const std::string kStation = STATION_DATA_DIR;

struct Names {
  std::string logprog, logbook, ntsprog, editor;
};
Names names_in_force() { return {term::logprog, term::logbook, term::ntsprog, term::editor}; }

void expect_station_names(const Names& n) {
  EXPECT_EQ(n.logprog, "LOGBOOK.EXE");
  EXPECT_EQ(n.logbook, "LOGBOOK");
  EXPECT_EQ(n.ntsprog, "TRAFMSG.EXE");
  EXPECT_EQ(n.editor, "QUILL.EXE");
}

void set_station_names() {
  std::snprintf(term::logprog, sizeof term::logprog, "%s", "LOGBOOK.EXE");
  std::snprintf(term::logbook, sizeof term::logbook, "%s", "LOGBOOK");
}

TEST(StationConfig, PaklinkCfgIsTheDefaultsWithTheStationsPrograms) {
  const std::string shipped = pktest::read_file(kStation + "/PAKLINK.CFG");
  ASSERT_FALSE(shipped.empty());
  pc::sim::Session s;
  pktest::write_file(s.drive() / "PAKLINK.CFG", shipped);
  Names read;
  std::string saved;
  pktest::run_body(s, [&] {
    paklink::LoadTNCconfig();
    read = names_in_force();
    paklink::config_reset();
    term::colors_reset();
    set_station_names();
    paklink::SaveTNCconfig();
  });
  expect_station_names(read);
  EXPECT_EQ(pktest::read_file(s.drive() / "PAKLINK.CFG"), shipped);
}

TEST(StationConfig, DitdahCfgIsTheDefaultsWithTheStationsPrograms) {
  const std::string shipped = ditdah::rig::read_file(kStation + "/DITDAH.CFG");
  ASSERT_FALSE(shipped.empty());
  pc::sim::Session s;
  ditdah::rig::write_file(s.drive() / "DITDAH.CFG", shipped);
  Names read;
  ditdah::rig::run_terminal(s, [&] {
    ditdah::GetCWDefinition();
    read = names_in_force();
  });
  // The Morse terminal's own defaults already name the station's programs.
  ditdah::rig::run_terminal(s, [&] {
    std::FILE* f = pc::dos::fopen("SAVED.CFG", "w");
    ASSERT_NE(f, nullptr);
    ditdah::write_config(f);
    std::fclose(f);
  });
  expect_station_names(read);
  EXPECT_EQ(ditdah::rig::read_file(s.drive() / "SAVED.CFG"), shipped);
}

}  // namespace
