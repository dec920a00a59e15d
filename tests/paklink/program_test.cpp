// PAKLINK as a whole program on the rig: the keys, the menu bar and its deferred actions, the
// received text, the exit that gives back every hook, and a port whose device is missing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pc/devices.h"
#include "pc/machine.h"
#include "tests/paklink/rig.h"

namespace {

using pc::sim::Session;
using pktest::trimmed;
using pktest::xmt_area;

std::string rules10() {
  std::string r;
  for (int k = 0; k < 10; ++k) r += "─";
  return r;
}

struct Hooks {
  pc::Isr timer = nullptr, serial = nullptr;
};
Hooks g_before, g_after;

Hooks hooks() { return {pc::get_vector(8), pc::get_vector(0x0C)}; }

// PAKLINK with the vectors noted before it starts and after it returns.
int noting_run(int argc, char** argv) {
  g_before = hooks();
  const int code = paklink::run(argc, argv);
  g_after = hooks();
  return code;
}

// The last value written to a port.
int last_write(const Session& s, const char* what) {
  int v = -1;
  for (const auto& e : s.port_log())
    if (e.what == what) v = e.value;
  return v;
}

const char* const kConfig = "HF RTTY BEG:^HB\nHF RTTY XMT:^T1}\nHF RTTY RCV:^R1}\nHF RTTY END:^E1}\n";

TEST(PaklinkProgram, KeysMenusDeferredActionsReceiveAndExit) {
  Session s;
  pktest::write_file(s.drive() / "PAKLINK.CFG", kConfig);
  pktest::write_file(s.drive() / "CALLS.BFR", "CQ CQ DE W1AW\r\nQRZ?\r\nTNX 73\r\nBUF3\r\n");
  std::vector<pc::sim::SpawnRecord> spawned;
  s.on_spawn([&](const pc::sim::SpawnRecord& r) {
    spawned.push_back(r);
    return 0;
  });
  auto sent = std::make_shared<size_t>(0);
  // What the TNC got since the last look.
  auto fresh = [sent](Session& ss) {
    const std::string all = ss.serial_received(1);
    const std::string f = all.substr(*sent);
    *sent = all.size();
    return f;
  };
  pktest::stages(
      s, {[&](Session& ss) {
            // Esc is neither shown nor sent; Ctrl-T and Ctrl-R send nothing before a mode.
            ss.keys("ab<Esc>c<Ctrl-T><Ctrl-R>");
            return true;
          },
          [&](Session& ss) {
            EXPECT_EQ(fresh(ss), "abc");
            EXPECT_EQ(xmt_area(ss), "abc");
            EXPECT_EQ(ss.text(17, 50, 10), "<F10>menus");
            // Modes, Baudot, HF: the strings go out once the menu has closed.
            ss.keys("<Alt-M><Down><Enter><Enter>");
            return true;
          },
          [&](Session& ss) {
            EXPECT_EQ(fresh(ss), "\x03HB 45\r");
            EXPECT_EQ(paklink::presentmode, 1);
            ss.keys("<Ctrl-T><Ctrl-R>");
            return true;
          },
          [&](Session& ss) {
            EXPECT_EQ(fresh(ss), "\x03T1\r\x03R1\r");
            // Load the buffers from the Buffers list; Alt-3 sends buffer 3 at once.
            ss.keys("<Alt-B><Down><Down><Down><Down><Down><Down><Down><Down><Enter>CALLS.BFR<Enter>");
            ss.keys("<Esc><Alt-3>");
            return true;
          },
          [&](Session& ss) {
            EXPECT_EQ(fresh(ss), "BUF3");
            // Trsmt Buffer picks from a list; nothing goes out while it shows.
            ss.keys("<Alt-B><Down><Down><Down><Down><Down><Down><Down><Down><Down><Down><Enter>");
            return true;
          },
          [&](Session& ss) {
            EXPECT_NE(ss.dump().find("Transmit Buffers"), std::string::npos) << ss.dump();
            EXPECT_EQ(fresh(ss), "");
            ss.keys("<Down><Enter>");
            return true;
          },
          [&](Session& ss) {
            EXPECT_EQ(fresh(ss), "QRZ?");
            EXPECT_EQ(ss.dump().find("Transmit Buffers"), std::string::npos);
            // Received text in the receive area and the scroll-back.
            ss.serial_send(1, "DE N0CALL K\r\n", ss.now_ns());
            return true;
          },
          [&](Session& ss) {
            if (trimmed(ss, 16) != "DE N0CALL K" && trimmed(ss, 15) != "DE N0CALL K") return false;
            EXPECT_STREQ(term::ScrollBuffer[term::sbnbr > 0 ? term::sbnbr - 1 : 0], "DE N0CALL K");
            // Alt-R opens the receive file (its name asked), Alt-R again closes it at once.
            ss.keys("<Alt-R>TRAFFIC.RCV<Enter>");
            return true;
          },
          [&](Session& ss) {
            EXPECT_EQ(term::ReceiveFlag, 1);
            ss.keys("<Alt-R>");
            return true;
          },
          [&](Session& ss) {
            EXPECT_EQ(term::ReceiveFlag, 0);
            ss.keys("<Alt-L>");
            return true;
          },
          [&](Session& ss) {
            // Declining the exit keeps every hook.
            ss.keys("<Alt-X>n");
            return true;
          },
          [&](Session& ss) {
            EXPECT_EQ(term::active, 1);
            EXPECT_EQ(pc::get_vector(8), paklink::newtimer);
            EXPECT_EQ(pc::get_vector(0x0C), paklink::SerialISR);
            EXPECT_EQ(ss.dump().find("Exit to DOS"), std::string::npos);
            ss.keys("<F10>");  // the menu bar again on the title last used
            return true;
          },
          [&](Session& ss) {
            EXPECT_NE(ss.dump().find("Trsmt Buffer"), std::string::npos) << ss.dump();
            ss.keys("<Esc><Alt-X>y");
            return true;
          }});
  EXPECT_EQ(s.run(noting_run, {"PAKLINK"}), 1) << s.failure();
  EXPECT_EQ(s.failure(), "");
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(spawned[0].argv, (std::vector<std::string>{"QSOREC.EXE", "QSOREC"}));
  EXPECT_TRUE(std::filesystem::exists(s.drive() / "TRAFFIC.RCV"));
  // The exit gives back the vectors, masks IRQ4 again and drops DTR and RTS.
  EXPECT_EQ(g_after.timer, g_before.timer);
  EXPECT_EQ(g_after.serial, g_before.serial);
  EXPECT_EQ(last_write(s, "OUT 3FC"), 0);
  EXPECT_EQ(last_write(s, "OUT 3F9"), 0);
  EXPECT_EQ(last_write(s, "OUT 21") & 0x10, 0x10);
}

TEST(PaklinkProgram, EachAltKeyOpensItsTitle) {
  struct Case {
    const char* key;
    const char* item;  // an item of the list that must show
  } cases[] = {{"<Alt-F>", "Capture  <C>"}, {"<Alt-B>", "clrRcvWindow"}, {"<Alt-M>", "Baudot"},
               {"<Alt-A>", "Country"},      {"<Alt-S>", "LoadConfig"},   {"<Alt-D>", "PrintFile"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Session s;
    std::string shown, hint;
    pktest::stages(s, {[&](Session& ss) {
                         ss.keys(c.key);
                         return true;
                       },
                       [&](Session& ss) {
                         shown = ss.dump();
                         hint = ss.text(17, 50, 10);
                         ss.keys("<Esc><Alt-X>y");
                         return true;
                       }});
    EXPECT_EQ(s.run(paklink::run, {"PAKLINK"}), 1) << s.failure();
    EXPECT_NE(shown.find(c.item), std::string::npos) << shown;
    EXPECT_EQ(hint, rules10());  // the hint is hidden while the key is handled
  }
}

std::unique_ptr<pc::detail::SerialLine> no_line(int) { return nullptr; }

int run_without_device(int argc, char** argv) {
  pc::detail::set_serial_opener(no_line);
  return paklink::run(argc, argv);
}

TEST(PaklinkProgram, MissingDeviceIsNamedAndEndsWithExitCodeTwo) {
  for (int port : {1, 2}) {
    SCOPED_TRACE(port);
    pc::sim::Config cfg;
    if (port == 2) cfg.env["PC_COM2"] = "/dev/ttyUSB7";
    Session s(cfg);
    pktest::write_file(s.drive() / "PAKLINK.CFG", "PORT=" + std::to_string(port) + "\n");
    std::string shown;
    s.on_idle([&](Session& ss) {
      if (!shown.empty()) return false;
      shown = ss.dump();
      ss.keys("<Enter>");
      return true;
    });
    EXPECT_EQ(s.run(run_without_device, {"PAKLINK"}), 2) << s.failure();
    const std::string want = port == 1 ? "PC_COM1=/dev/ttyS0" : "PC_COM2=/dev/ttyUSB7";
    EXPECT_NE(shown.find(want), std::string::npos) << shown;
    EXPECT_NE(shown.find(port == 1 ? "COM1 cannot be opened" : "COM2 cannot be opened"), std::string::npos);
    EXPECT_NE(shown.find(port == 1 ? "Set PC_COM1 to the TNC's serial device" : "Set PC_COM2 to"), std::string::npos);
    // Nothing was hooked or unmasked, and the message is gone from the screen.
    EXPECT_EQ(last_write(s, "OUT 21"), -1);
    EXPECT_EQ(s.dump().find("cannot be opened"), std::string::npos);
  }
}

}  // namespace
