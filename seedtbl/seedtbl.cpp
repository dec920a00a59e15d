#include "seedtbl/seedtbl.h"

#include <cstring>
#include <string>

namespace seedtbl {

namespace {

constexpr size_t kHeaderSize = 32, kDescSize = 32;
constexpr uint16_t kHeaderLength = uint16_t(kHeaderSize + new_dbase_fields.size() * kDescSize + 1);

constexpr uint16_t RecordLength() {
  unsigned n = 1;  // the deletion flag
  for (const Field_Desc& f : new_dbase_fields) n += f.length;
  return uint16_t(n);
}
static_assert(kHeaderLength == 353);
static_assert(RecordLength() == 90);

void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

int WriteAll(pc::dos::Handle h, const std::vector<uint8_t>& b) {
  size_t put = 0;
  int e = pc::dos::write(h, b.data(), b.size(), put);
  if (e == 0 && put != b.size()) e = pc::dos::kWriteFault;  // the disk is full
  return e;
}

}  // namespace

// Dbase_Header:
//   offset size field      value
//   0      1    memo       03h: dBase III, no memo file
//   1      1    up_year    year modulo 100
//   2      1    up_month   1-12
//   3      1    up_day     1-31
//   4      4    rec_count  0
//   8      2    first_rec  header length, 32 + 10 x 32 + 1
//   10     2    rec_size   record length, 1 + the field lengths
//   12     20   unused     zero
std::vector<uint8_t> EncodeHeader(const pc::dos::Date& today) {
  std::vector<uint8_t> h(kHeaderSize, 0);
  h[0] = 0x03;
  h[1] = uint8_t(today.year % 100);
  h[2] = today.month;
  h[3] = today.day;
  Put32(&h[4], 0);
  Put16(&h[8], kHeaderLength);
  Put16(&h[10], RecordLength());
  return h;
}

// Field_Desc, each:
//   offset size field   value
//   0      11   name    upper case, NUL-padded
//   11     1    type    C, D or N
//   12     4    addr    0
//   16     1    length
//   17     1    dec
//   18     14   unused  zero
std::vector<uint8_t> EncodeFields() {
  std::vector<uint8_t> out;
  for (const Field_Desc& f : new_dbase_fields) {
    uint8_t d[kDescSize] = {};
    std::memcpy(d, f.name, std::strlen(f.name));
    d[11] = uint8_t(f.type);
    Put32(&d[12], 0);
    d[16] = f.length;
    d[17] = f.dec;
    out.insert(out.end(), d, d + kDescSize);
  }
  out.push_back(0x0D);
  return out;
}

int WriteTable(const pc::dos::Date& today) {
  pc::dos::Handle h = -1;
  int e = pc::dos::create(kTableName, h);
  if (e) return e;
  e = WriteAll(h, EncodeHeader(today));
  if (!e) e = WriteAll(h, EncodeFields());
  int closed = pc::dos::close(h);
  if (!e) e = closed;
  // A table cut short would be taken for a whole one by the converter and by any reader.
  if (e) pc::dos::erase(kTableName);
  return e;
}

int run(int, char**) {
  if (WriteTable(pc::dos::get_date()) != 0) {
    pc::dos::write_stdout(std::string("Cannot write ") + kTableName + "\r\n");
    return 255;
  }
  pc::dos::exec_replace(kConverter, {kConverter, "LOGBOOK", "-i", "DATETIME"});
  return 255;  // the converter could not be started
}

}  // namespace seedtbl
