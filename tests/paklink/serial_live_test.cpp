// PAKLINK's receive ring on the live machine: the handler runs on the interrupt thread while
// the main loop drains the ring, slower than the pty delivers, so the ring fills, holds the
// line back and takes it again many times over.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "paklink/config.h"
#include "paklink/serial.h"
#include "pc/devices.h"
#include "pc/machine.h"

namespace {

namespace fs = std::filesystem;

TEST(PaklinkSerialLive, AStreamPastAFullRingArrivesWholeAndInOrder) {
  int probe = posix_openpt(O_RDWR | O_NOCTTY);
  if (probe < 0) GTEST_SKIP() << "no pseudo-terminals here";
  close(probe);
  const fs::path dir = fs::temp_directory_path() / ("pkserial." + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string link = (dir / "com1").string();
  setenv("PC_COM1", "pty", 1);
  setenv("PC_COM1_LINK", link.c_str(), 1);
  setenv("PC_SPEAKER", "none", 1);
  pc::detail::devices_start();
  paklink::config_reset();
  paklink::serial_reset();
  paklink::BAUD = 115200;
  ASSERT_TRUE(paklink::InstallSerialISR());

  std::string sent(200000, '\0');
  std::mt19937 rng(7);
  for (char& c : sent) c = char(rng() & 0xFF);
  std::thread peer([&] {
    int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return;
    size_t at = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (at < sent.size() && std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 10) > 0 && (p.revents & POLLOUT)) {
        const ssize_t n = write(fd, sent.data() + at, std::min<size_t>(sent.size() - at, 4096));
        if (n > 0) at += size_t(n);
      }
    }
    // Held open until everything is read: a closed peer is a hang-up.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    close(fd);
  });
  std::string got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (got.size() < sent.size() && std::chrono::steady_clock::now() < until) {
    const int ch = paklink::RcvChar();
    if (ch < 0) {
      std::this_thread::yield();
      continue;
    }
    got.push_back(char(ch));
    // Now and then the main loop lags far behind: the ring fills and holds the line back.
    if (got.size() % 3000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  peer.join();
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent) << "received bytes lost or out of order";
  EXPECT_EQ(paklink::rx_dropped.load(), 0u);
  paklink::DeInstallSerialISR();
  pc::detail::device_teardown();
  pc::detail::device_reset_models();
  unsetenv("PC_COM1");
  unsetenv("PC_COM1_LINK");
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
