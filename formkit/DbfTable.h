// DbfTable: dBase table files, the ten work areas with their commands, and the print device.
// The file layout is set out at the top of DbfFile.cpp; the work-area commands are in
// DbfCommands.cpp, the print device in DbfPrint.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "formkit/ToolCore.h"
#include "pc/dos.h"

namespace formkit {

// One field; also the caller's input to CreateDbf (normalised there in place). 16 bytes, as
// callers keep arrays of them.
struct FieldInfo {
  PString<10> name;
  char type = 'C';
  uint8_t length = 0;
  uint8_t decimals = 0;
  uint16_t offset = 0;  // in the record buffer; the first field is at 1
};
static_assert(sizeof(FieldInfo) == 16);

// Work-area states.
enum : uint8_t { kClosed = 0, kClean = 1, kRewritten = 2, kAppended = 3 };

struct WorkArea {
  std::string name;  // full DOS name, upper case, at most 64 characters: for display and texts
  std::string path;  // the same name uncut: what is opened
  pc::dos::Handle file = -1;
  uint32_t position = UINT32_MAX;  // where the file stands, when known: saves a seek per record
  uint8_t header[32] = {};
  bool memo = false;
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  uint8_t fieldCount = 0;
  std::vector<FieldInfo> fields;
  uint8_t state = kClosed;
  std::string date;  // MM/DD/YY found at open or create
  std::vector<uint8_t> buffer;
  int32_t count = 0;
  int32_t recno = 0;
  bool eof = false;
  bool bof = false;
  bool inUse = false;
  void* recordVariable = nullptr;
  uint16_t variableSize = 0;
  FilterFunc filter = nullptr;
  RelationFunc relation = nullptr;
  std::string alias;  // at most 10 characters
};

inline std::array<WorkArea, 11> WorkAreas;  // areas 1..10; [0] unused
inline WorkArea& CurrentWorkArea() { return WorkAreas[CurrentArea]; }

inline bool FlushSwitch = false;
inline bool SpinnerSwitch = false;
inline uint8_t TableFileMode = pc::dos::kReadWrite;

// ---- Pure codecs (no file access) ---------------------------------------------------------------
// The parts of a table file's header that the toolkit reads.
struct DbfHeaderInfo {
  uint8_t version = 0;
  bool memo = false;
  std::string date;  // MM/DD/YY
  uint32_t count = 0;
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  std::vector<FieldInfo> fields;
  std::string badName;  // for error 211
  char badType = 0;
};
// Decodes the first `n` bytes of a table file. Returns 0, 210 (not a table, or a header that
// does not agree with its fields) or 211 (bad field type, badName/badType set).
int DecodeDbfHeader(const uint8_t* p, size_t n, DbfHeaderInfo& out);
// Normalises the fields in place and writes header + 0Dh (header length bytes) into `out`;
// returns 0, 211 or 220 (more than 128 fields or none).
int EncodeDbfHeader(FieldInfo* fields, int count, uint8_t year, uint8_t month, uint8_t day,
                    std::vector<uint8_t>& out);
// Sizes of the members of a record variable.
uint16_t MemberSize(const FieldInfo& f);
uint16_t RecordVarSizeOf(const std::vector<FieldInfo>& fields);
// Record buffer <-> record variable, by the current DateFormat and Century.
void DecodeRecord(const std::vector<FieldInfo>& fields, const uint8_t* buffer, uint8_t* var);
void EncodeRecord(const std::vector<FieldInfo>& fields, const uint8_t* var, uint8_t* buffer);
void ClearVariable(const std::vector<FieldInfo>& fields, uint8_t* var);
// Number text of an N field: right-aligned in `length` columns, '*' fill when it cannot fit.
std::string NumberText(double v, uint8_t length, uint8_t decimals);
std::string IntegerText(int64_t v, uint8_t length);
double ReadNumber(std::string_view text);  // blank or not a number gives 0

// ---- File layer -------------------------------------------------------------------------------
void OpenDbf(WorkArea& w);
void CreateDbf(WorkArea& w, std::string_view fileName, uint8_t fieldCount, FieldInfo* fields);
void CloseDbf(WorkArea& w);
void GetDbfRecord(WorkArea& w, int32_t n);
void PutDbfRecord(WorkArea& w, int32_t n);
void AppendDbfRecord(WorkArea& w);
void WriteDeleteFlag(WorkArea& w, int32_t n);
void UpdateDbfHeader(WorkArea& w);
void FlushAppend(WorkArea& w);
void FlushFile(pc::dos::Handle h);

// On the current area.
uint16_t RecordVarSize();
void RecordToVars();
void VarsToRecord();
void ClearRecord();
uint8_t FieldCount();
std::string Field(int n);
int FieldNo(std::string_view name);
char FieldType(int n);
uint8_t FieldLen(int n);
uint8_t FieldDec(int n);
void* FieldAddress(int n);
// True (with error 215) when the current area has NO table open.
bool CheckInUse(std::string_view routine);

// ---- Work areas and commands ------------------------------------------------------------------
void USE(std::string_view text, void* variable, uint16_t size);
void Select(uint8_t n);
uint8_t SelectedArea();
void GoTop();
void GoBottom();
void SKIP(int32_t n);
void GO(int32_t n);
bool DbEof();
bool DbBof();
int32_t RecNo();
int32_t RecCount();
void DeleteRec();
void RecallRec();
void Append();
void Replace();
void Pack();
std::string DbfName();
std::string AliasName();
std::string LUpdate();
void SafetyOff();
void TalkOn();
void TalkOff();
void CloseDatabases();
bool RecVisible();
void AfterMove();

// For the index unit (TableHooks).
void RawSkip();
bool AreaEof();
void RawTop();
void RawGo(int32_t& n);
void SpinnerHook();

void DbfInit();
void DbfExitProc();

// ---- Print device -----------------------------------------------------------------------------
struct TextDevice {
  enum Mode : uint8_t { kClosedMode, kOutput } mode = kClosedMode;
  uint8_t buffer[128] = {};
  uint16_t fill = 0;
  int (*open)(TextDevice&) = nullptr;
  int (*output)(TextDevice&) = nullptr;
  int (*flush)(TextDevice&) = nullptr;
  int (*close)(TextDevice&) = nullptr;
  std::string name;
};
struct TextFile {
  std::FILE* f = nullptr;
  std::string name;  // at most 255 characters
};

inline TextDevice PrintDevice;
inline bool ConsoleOn = false;
inline bool PrinterOn = false;
inline bool AlternateOn = false;
inline bool AlternateOpen = false;
inline TextFile AlternateFile;
inline uint16_t PrinterNumber = 0;
inline uint8_t PrinterState = 0;  // 0 ready, 160 device error, 159 paper out

void PrintDeviceInit(TextDevice& d);
int PrintDeviceOpen(TextDevice& d);
int PrintDeviceOutput(TextDevice& d);
int PrintDeviceFlush(TextDevice& d);
int PrintDeviceClose(TextDevice& d);
// Write and Writeln on the device: characters are buffered, a full buffer and each line end
// go out through the output procedure.
void DeviceWrite(TextDevice& d, std::string_view s);
void DeviceWriteLn(TextDevice& d, std::string_view s = {});
uint8_t PrinterStatus(uint16_t printer);
void WaitForPrinter();
uint8_t GetVideoMode();
uint16_t VideoSegment();
void SpinStep();

}  // namespace formkit
